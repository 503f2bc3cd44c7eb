#pragma once

#include <string>

// Windows shell folders by CSIDL number, in the system's 8-bit code page.
namespace vantor {

// SHGetSpecialFolderPathA without creating the folder; empty when it fails.
std::string GetSpecialFolder(int csidl);
// SHGetFolderPathA with SHGFP_TYPE_CURRENT; empty when it fails.
std::string GetFolderPathCurrent(int csidl);

} // namespace vantor
