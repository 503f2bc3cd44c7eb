#pragma once

#include <string_view>

// The Windows version table, free of Qt so that the Windows cores share it.
namespace vantor {

// Platform identifiers of the Windows version query.
constexpr int kPlatformWin32Windows = 1; // Windows 9x
constexpr int kPlatformWin32NT = 2;
// -1 unknown, 0 Windows 95, 1 98, 2 98 SE, 3 Me, 4 NT 4, 5 2000, 6 XP, 7 Vista.
// `csd` is the service-pack text of the version query.
int WindowsVersionCodeFor(int platform, int major, int minor, std::string_view csd);

} // namespace vantor
