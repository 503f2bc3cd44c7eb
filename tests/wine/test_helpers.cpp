// Shell folders, computer name, look-ups and the version query under Wine.
#include "core/helpers_core_win.h"
#include "core/versioncode.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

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

// Runs a copy of this program named `name` with the Windows version that Wine
// reports to it set to `version`; its version code, or -100 when it cannot run.
int VersionCodeAs(const std::wstring& name, const char* version)
{
    wchar_t self[MAX_PATH] = {};
    wchar_t temp[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    GetTempPathW(MAX_PATH, temp);
    std::wstring copy = std::wstring(temp) + name;
    if (!CopyFileW(self, copy.c_str(), FALSE))
        return -100;
    const std::string key = "Software\\Wine\\AppDefaults\\" + std::string(name.begin(), name.end());
    RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Version", REG_SZ, version,
                    static_cast<DWORD>(strlen(version) + 1));
    std::wstring command = L"\"" + copy + L"\" --version-code";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    int code = -100;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        DWORD exitCode = 0;
        GetExitCodeProcess(process.hProcess, &exitCode);
        code = static_cast<int>(exitCode) - 10;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    DeleteFileW(copy.c_str());
    return code;
}

TEST(WineHelpers, VersionCodeUnderTheVersionsWineCanReport)
{
    // Wine reports XP as 5.1; its 64-bit XP is Server 2003's 5.2, unknown like 7.
    const struct
    {
        const wchar_t* name;
        const char* version;
        int code;
    } cases[] = {{L"vantor_version_xp64.exe", "winxp64", -1},
                 {L"vantor_version_xp.exe", "winxp", 6},
                 {L"vantor_version_vista.exe", "vista", 7},
                 {L"vantor_version_win7.exe", "win7", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(VersionCodeAs(c.name, c.version), c.code);
    }
}

TEST(WineHelpers, InternetCheckAnswersWithoutFailing)
{
    // The prefix has no network settings of its own: only the call is checked.
    std::printf("InternetGetConnectedState: %s\n", InternetConnected() ? "connected" : "not connected");
    SUCCEED();
}

} // namespace
