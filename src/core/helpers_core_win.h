#pragma once

#include <optional>
#include <string>

// Qt-free Win32 side of the helpers. Texts are 8-bit, in the system code page.
namespace vantor::win {

// SHGetSpecialFolderPathA without creating the folder; empty when it fails.
std::string GetSpecialFolder(int csidl);
// SHGetFolderPathA with SHGFP_TYPE_CURRENT; empty when it fails.
std::string GetFolderPathCurrent(int csidl);
// The NetBIOS computer name; empty when it fails.
std::string ComputerName();
// First IPv4 address of a host in dotted form; empty on any failure.
std::string LookUpIPv4(const std::string& host);
// Host name of a dotted IPv4 address; empty on any failure.
std::string LookUpName(const std::string& ip);
bool InternetConnected();

struct OsVersion
{
    int Platform = 0;
    int Major = 0;
    int Minor = 0;
    std::string ServicePack; // szCSDVersion
};
// GetVersionExA with the 148-byte OSVERSIONINFOA; nothing when it fails.
std::optional<OsVersion> QueryOsVersion();

} // namespace vantor::win
