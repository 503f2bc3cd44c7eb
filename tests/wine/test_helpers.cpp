// Shell folders, computer name, look-ups and the version query under Wine.
#include "core/helpers_core_win.h"
#include "core/versioncode.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <cstdio>

using namespace vantor;
using namespace vantor::win;

namespace {

bool IsFolder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WineHelpers, ShellFoldersAreExistingAbsolutePaths)
{
    struct Case
    {
        int csidl;
        const char* name;
    } cases[] = {{CSIDL_APPDATA, "AppData"},
                 {CSIDL_COMMON_APPDATA, "CommonAppData"},
                 {CSIDL_LOCAL_APPDATA, "LocalAppData"},
                 {CSIDL_PERSONAL, "Documents"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string special = GetSpecialFolder(c.csidl);
        std::printf("%s: %s\n", c.name, special.c_str());
        ASSERT_GE(special.size(), 3u);
        EXPECT_EQ(special.substr(1, 2), ":\\");
        EXPECT_NE(special.back(), '\\');
        EXPECT_TRUE(IsFolder(special));
        EXPECT_EQ(GetFolderPathCurrent(c.csidl), special);
    }
    // The per-user and the all-users folders differ.
    EXPECT_NE(GetSpecialFolder(CSIDL_APPDATA), GetSpecialFolder(CSIDL_COMMON_APPDATA));
    EXPECT_EQ(GetSpecialFolder(-5), "");
}

TEST(WineHelpers, ComputerNameIsTheNetBiosName)
{
    const std::string name = ComputerName();
    std::printf("computer name: %s\n", name.c_str());
    ASSERT_FALSE(name.empty());
    EXPECT_LE(name.size(), static_cast<size_t>(MAX_COMPUTERNAME_LENGTH));
    char expected[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof expected;
    ASSERT_TRUE(GetComputerNameA(expected, &size));
    EXPECT_EQ(name, std::string(expected, size));
}

TEST(WineHelpers, HostLookUpsGoThroughWinsock)
{
    struct Case
    {
        std::string host;
        std::string ip;
    } forward[] = {
        {"localhost", "127.0.0.1"}, {"127.0.0.5", "127.0.0.5"}, {"", ""}, {"no-such-host.invalid", ""}};
    for (const Case& c : forward) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(LookUpIPv4(c.host), c.ip);
    }
    // Back from an address: loopback has a name; a malformed address has none.
    EXPECT_FALSE(LookUpName("127.0.0.1").empty());
    EXPECT_EQ(LookUpName("300.1.2.3"), "");
    EXPECT_EQ(LookUpName("not an address"), "");
    EXPECT_EQ(LookUpName(""), "");
}

TEST(WineHelpers, VersionCodeFollowsWhatWineReports)
{
    const auto version = QueryOsVersion();
    ASSERT_TRUE(version);
    std::printf("Wine reports Windows %d.%d, platform %d, service pack \"%s\"\n", version->Major,
                version->Minor, version->Platform, version->ServicePack.c_str());
    EXPECT_EQ(version->Platform, kPlatformWin32NT);
    const int code =
        WindowsVersionCodeFor(version->Platform, version->Major, version->Minor, version->ServicePack);
    // 5.2 (a 64-bit XP prefix), 6.1 and later all count as unknown.
    if ((version->Major == 5 && version->Minor == 2) || version->Major > 6 ||
        (version->Major == 6 && version->Minor > 0)) {
        EXPECT_EQ(code, -1);
    }
    // The XP and Vista rows through the pure table with what those systems report.
    EXPECT_EQ(WindowsVersionCodeFor(kPlatformWin32NT, 5, 1, "Service Pack 3"), 6);
    EXPECT_EQ(WindowsVersionCodeFor(kPlatformWin32NT, 6, 0, ""), 7);
}

TEST(WineHelpers, InternetCheckAnswersWithoutFailing)
{
    // The prefix has no network settings of its own: only the call is checked.
    std::printf("InternetGetConnectedState: %s\n", InternetConnected() ? "connected" : "not connected");
    SUCCEED();
}

} // namespace
