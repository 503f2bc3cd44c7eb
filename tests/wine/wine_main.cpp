// Test main of the Wine programs. A program started with --claim-child=NAME is
// the second copy of the single-instance test: it claims NAME and exits with
// the outcome + 10. With --version-code it exits with the Windows version code
// of what the system reports + 10.
#include "core/helpers_core_win.h"
#include "core/singleinstance_core_win.h"
#include "core/versioncode.h"

#include <gtest/gtest.h>

#include <string_view>

int main(int argc, char** argv)
{
    constexpr std::string_view kChild = "--claim-child=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--version-code") {
            const auto version = vantor::win::QueryOsVersion();
            return version ? vantor::WindowsVersionCodeFor(version->Platform, version->Major, version->Minor,
                                                           version->ServicePack) +
                                 10
                           : 0;
        }
        if (arg.substr(0, kChild.size()) == kChild) {
            const std::string_view name = arg.substr(kChild.size());
            vantor::win::NamedMutex mutex(std::wstring(name.begin(), name.end()));
            return static_cast<int>(mutex.Claim()) + 10;
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
