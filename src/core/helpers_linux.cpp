// Linux side of the helpers: XDG folders, host name and look-ups.
#include "core/helpers.h"
#include "core/helpers_platform.h"

#include <QNetworkInterface>
#include <QStandardPaths>
#include <QSysInfo>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vantor {

namespace {

// Strips trailing slashes but keeps a lone "/" as it is.
QString WithoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QStringList CommonAppDataFolders()
{
    // The system-wide data folders of XDG_DATA_DIRS, in order; Qt lists the
    // user's own data folder first.
    const QString user = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QStringList all = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    QStringList folders;
    for (const QString& folder : all) {
        // The user's folder and empty entries are skipped. Trailing slashes are removed before
        // removeDuplicates, so "/usr/share/" and "/usr/share" count as one folder.
        if (folder != user && !folder.isEmpty())
            folders.append(WithoutTrailingSlash(folder));
    }
    folders.removeDuplicates();
    // The fixed fallback keeps the list from ever being empty.
    if (folders.isEmpty())
        folders.append(QStringLiteral("/usr/local/share"));
    return folders;
}

QString AppDataFolder()
{
    // The roaming folder maps to the XDG config location, and the local folder to the XDG data
    // location.
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString LocalAppDataFolder()
{
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

namespace detail {

QString DocumentsFolder()
{
    return WithoutTrailingSlash(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

} // namespace detail

QString GetLocalComputerName()
{
    // The first label of the host name, at most 15 characters like a NetBIOS name.
    const QString host = QSysInfo::machineHostName();
    // For example, "till-04.shop.lan" becomes "till-04", and a longer first label is cut to 15
    // characters.
    return host.section(QLatin1Char('.'), 0, 0).left(15);
}

QString HostToIP(const QString& host)
{
    if (host.isEmpty())
        return QString();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The host name is passed in the local 8-bit encoding. Only the first IPv4 result is
    // converted.
    if (getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found) != 0 || !found)
        return QString();
    QString result;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        result = QString::fromLatin1(text);
    freeaddrinfo(found);
    return result;
}

QString IPToHost(const QString& ip)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Anything but a dotted IPv4 address gives an empty result.
    if (inet_pton(AF_INET, ip.toLatin1().constData(), &address.sin_addr) != 1)
        return QString();
    char name[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail rather than echo the numeric form.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr,
                    0, NI_NAMEREQD) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

bool IsInternetConnected()
{
    // Like the Windows check: any network connection counts, not only one to the Internet.
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        // Loopback interfaces are skipped, and so are interfaces that are down or not running.
        if (flags.testFlag(QNetworkInterface::IsLoopBack) || !flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::IsRunning))
            continue;
        for (const QNetworkAddressEntry& entry : i.addressEntries()) {
            // Link-local addresses do not count, so a self-assigned address alone does not report
            // a connection.
            if (!entry.ip().isLoopback() && !entry.ip().isLinkLocal())
                return true;
        }
    }
    return false;
}

int WindowsVersionCode()
{
    return -1;
}

} // namespace vantor
