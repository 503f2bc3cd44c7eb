// Windows side of the helpers: converts the core's 8-bit texts for the station.
#include "core/ansi.h"
#include "core/helpers.h"
#include "core/helpers_core_win.h"
#include "core/helpers_platform.h"

#include <shlobj.h>

namespace vantor {

namespace {

// Trims bytes up to and including the space from both ends. It is used only to test whether a
// shell path is blank.
std::string TrimCopy(const std::string& s)
{
    size_t b = 0;
    size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

QString FromNative(const std::string& text)
{
    return FromAnsi(QByteArray::fromStdString(text));
}

// Shell folders come with backslashes; the helpers hand out "/" paths.
QString ToPath(const std::string& native)
{
    QString path = FromNative(native);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The length guard keeps a drive root such as "C:/" intact. For example, "C:/Users/x/" becomes
    // "C:/Users/x".
    while (path.size() > 3 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

QStringList CommonAppDataFolders()
{
    return {ToPath(win::GetSpecialFolder(CSIDL_COMMON_APPDATA))};
}

QString AppDataFolder()
{
    return ToPath(win::GetSpecialFolder(CSIDL_APPDATA));
}

QString LocalAppDataFolder()
{
    const std::string special = win::GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    // A blank result from the shell-folder call falls back to the current folder path for the same
    // CSIDL.
    if (TrimCopy(special).empty())
        return ToPath(win::GetFolderPathCurrent(CSIDL_LOCAL_APPDATA));
    return ToPath(special);
}

namespace detail {

QString DocumentsFolder()
{
    return ToPath(win::GetSpecialFolder(CSIDL_PERSONAL));
}

} // namespace detail

QString GetLocalComputerName()
{
    return FromNative(win::ComputerName());
}

QString HostToIP(const QString& host)
{
    // The result is a dotted address in ASCII, so it needs no code-page conversion.
    return QString::fromStdString(win::LookUpIPv4(ToAnsi(host).toStdString()));
}

QString IPToHost(const QString& ip)
{
    return FromNative(win::LookUpName(ToAnsi(ip).toStdString()));
}

bool IsInternetConnected()
{
    return win::InternetConnected();
}

int WindowsVersionCode()
{
    const auto version = win::QueryOsVersion();
    if (!version)
        return -1;
    // A failed OS query gives -1, the same as on other systems. Otherwise the four fields are
    // handed to WindowsVersionCodeFor.
    return WindowsVersionCodeFor(version->Platform, version->Major, version->Minor, version->ServicePack);
}

} // namespace vantor
