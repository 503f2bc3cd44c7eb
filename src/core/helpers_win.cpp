// Windows side of the helpers: shell folders, computer name, Winsock look-ups.
#include "core/helpers_win.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "core/helpers_platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <shlobj.h>
#include <windows.h>
#include <wininet.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace vantor {

namespace {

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

// Shell folders come with backslashes; the helpers hand out "/" paths.
QString ToPath(const std::string& native)
{
    QString path = FromAnsi(QByteArray::fromStdString(native));
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.size() > 3 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Starts Winsock for one look-up and always cleans up after it.
class WinsockSession
{
public:
    WinsockSession() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
    ~WinsockSession()
    {
        if (ok_)
            WSACleanup();
    }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool ok() const { return ok_; }

private:
    WSADATA data_{};
    bool ok_ = false;
};

std::string LookUpIPv4(const std::string& host)
{
    WinsockSession session;
    if (!session.ok() || host.empty())
        return std::string();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::string();
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::string result;
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        result = text;
    freeaddrinfo(found);
    return result;
}

std::string LookUpName(const std::string& ip)
{
    WinsockSession session;
    if (!session.ok())
        return std::string();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
        return std::string();
    char name[NI_MAXHOST] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr,
                    0, NI_NAMEREQD) != 0)
        return std::string();
    return name;
}

} // namespace

std::string GetSpecialFolder(int csidl)
{
    char buffer[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE))
        return std::string();
    return std::string(buffer, strnlen(buffer, MAX_PATH));
}

std::string GetFolderPathCurrent(int csidl)
{
    char buffer[MAX_PATH + 1] = {};
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return std::string();
    return std::string(buffer, strnlen(buffer, MAX_PATH));
}

QStringList CommonAppDataFolders()
{
    return {ToPath(GetSpecialFolder(CSIDL_COMMON_APPDATA))};
}

QString AppDataFolder()
{
    return ToPath(GetSpecialFolder(CSIDL_APPDATA));
}

QString LocalAppDataFolder()
{
    const std::string special = GetSpecialFolder(CSIDL_LOCAL_APPDATA);
    if (TrimCopy(special).empty())
        return ToPath(GetFolderPathCurrent(CSIDL_LOCAL_APPDATA));
    return ToPath(special);
}

namespace detail {

QString DocumentsFolder()
{
    return ToPath(GetSpecialFolder(CSIDL_PERSONAL));
}

} // namespace detail

QString GetLocalComputerName()
{
    char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof buffer;
    if (!GetComputerNameA(buffer, &size))
        return QString();
    return FromAnsi(QByteArray(buffer, static_cast<int>(size)));
}

QString HostToIP(const QString& host)
{
    return QString::fromStdString(LookUpIPv4(ToAnsi(host).toStdString()));
}

QString IPToHost(const QString& ip)
{
    return FromAnsi(QByteArray::fromStdString(LookUpName(ToAnsi(ip).toStdString())));
}

bool IsInternetConnected()
{
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

int WindowsVersionCode()
{
#ifdef _MSC_VER
#pragma warning(push)
#pragma warning(disable : 4996) // GetVersionExA is deprecated but reports what the table needs
#endif
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return -1;
#ifdef _MSC_VER
#pragma warning(pop)
#endif
    return WindowsVersionCodeFor(static_cast<int>(info.dwPlatformId), static_cast<int>(info.dwMajorVersion),
                                 static_cast<int>(info.dwMinorVersion), info.szCSDVersion);
}

} // namespace vantor
