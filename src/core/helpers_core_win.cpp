/*
 * Wraps the Win32 calls behind the helpers in plain 8-bit std::string functions: shell folder
 * paths, the computer name, IPv4 look-ups in both directions, the connection state and the OS
 * version. Each look-up starts and ends its own Winsock session through a scoped guard, so callers
 * need no start-up call and no call order. Every function reports failure by an empty string,
 * false or an empty optional rather than an error code.
 */
#include "core/helpers_core_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h has to come before windows.h
#include <shlobj.h>
#include <windows.h>
#include <wininet.h>

#include <cstring>

namespace vantor::win {

namespace {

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
    // Copying is deleted so that each successful WSAStartup is matched by exactly one WSACleanup.
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool ok() const { return ok_; }

private:
    WSADATA data_{};
    bool ok_ = false;
};

} // namespace

std::string GetSpecialFolder(int csidl)
{
    // The zeroed extra byte and the strnlen cap at MAX_PATH keep the string within the buffer even
    // if the API fills it completely.
    char buffer[MAX_PATH + 1] = {};
    // The FALSE argument means a missing folder is reported as a failure rather than created.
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

std::string ComputerName()
{
    char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof buffer;
    if (!GetComputerNameA(buffer, &size))
        return std::string();
    return std::string(buffer, size);
}

std::string LookUpIPv4(const std::string& host)
{
    WinsockSession session;
    // An empty host returns empty without calling getaddrinfo.
    if (!session.ok() || host.empty())
        return std::string();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // With AF_INET, every result is IPv4. SOCK_STREAM keeps getaddrinfo from repeating each
    // address once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::string();
    char text[INET_ADDRSTRLEN] = {};
    // Only the first result is used. The cast holds because the family was fixed to AF_INET.
    const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::string result;
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        result = text;
    // The list is freed on both the success and the conversion-failure path.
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
    // Anything but a valid dotted IPv4 address, including an empty text, ends here with an empty
    // result.
    if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1)
        return std::string();
    char name[NI_MAXHOST] = {};
    // With NI_NAMEREQD, an address without a name fails instead of coming back as its own numeric
    // text.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr,
                    0, NI_NAMEREQD) != 0)
        return std::string();
    return name;
}

bool InternetConnected()
{
    DWORD flags = 0;
    // Only the return value counts; the connection-type flags are ignored.
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

std::optional<OsVersion> QueryOsVersion()
{
#ifdef _MSC_VER
#pragma warning(push)
#pragma warning(disable : 4996) // GetVersionExA is deprecated but reports what the table needs
#endif
    OSVERSIONINFOA info{};
    // The structure size has to be filled in before the call.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return std::nullopt;
#ifdef _MSC_VER
#pragma warning(pop)
#endif
    OsVersion version;
    version.Platform = static_cast<int>(info.dwPlatformId);
    version.Major = static_cast<int>(info.dwMajorVersion);
    version.Minor = static_cast<int>(info.dwMinorVersion);
    version.ServicePack.assign(info.szCSDVersion, strnlen(info.szCSDVersion, sizeof info.szCSDVersion));
    return version;
}

} // namespace vantor::win
