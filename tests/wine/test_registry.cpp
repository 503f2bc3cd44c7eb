// The registry core against Wine's registry.
#include "core/registry_core_win.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace vantor::win;

namespace {

class WineRegistry : public ::testing::Test
{
protected:
    // A key of each test's own: CTest runs the tests side by side in one prefix.
    const std::string kKey = std::string("Software\\Zavorin\\VantorWineTest\\") +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";

    void SetUp() override
    {
        RegRemoveKey(RegRoot::CurrentUser, kKey);
        RegRemoveKey(RegRoot::LocalMachine, kKey);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(WineRegistry, WritesEveryKindInBothHivesAndReadsItBack)
{
    struct Case
    {
        RegRoot root;
        const char* name;
    } cases[] = {{RegRoot::CurrentUser, "HKCU"}, {RegRoot::LocalMachine, "HKLM"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The key is missing: the writers create it and its parents.
        ASSERT_FALSE(RegRead(c.root, kKey, "NoDrives"));
        EXPECT_EQ(RegWriteDWord(c.root, kKey, "NoDrives", 0x03FFFFFFu), ERROR_SUCCESS);
        EXPECT_EQ(RegWriteText(c.root, kKey, "Desktop", "C:\\Users\\Public\\Desktop", false), ERROR_SUCCESS);
        EXPECT_EQ(RegWriteText(c.root, kKey, "Folder", "%USERPROFILE%\\Desktop", true), ERROR_SUCCESS);

        const auto number = RegRead(c.root, kKey, "NoDrives");
        ASSERT_TRUE(number);
        EXPECT_EQ(number->Type, RegType::DWord);
        EXPECT_EQ(number->Number, 0x03FFFFFFu);
        const auto text = RegRead(c.root, kKey, "Desktop");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->Type, RegType::String);
        EXPECT_EQ(text->Text, "C:\\Users\\Public\\Desktop");
        const auto expand = RegRead(c.root, kKey, "Folder");
        ASSERT_TRUE(expand);
        EXPECT_EQ(expand->Type, RegType::ExpandString);
        // Stored as written, not expanded.
        EXPECT_EQ(expand->Text, "%USERPROFILE%\\Desktop");

        // A second write replaces the value, also with another kind.
        EXPECT_EQ(RegWriteDWord(c.root, kKey, "Desktop", 0), ERROR_SUCCESS);
        EXPECT_EQ(RegRead(c.root, kKey, "Desktop")->Type, RegType::DWord);
        EXPECT_FALSE(RegRead(c.root, kKey, "Absent"));
    }
}

TEST_F(WineRegistry, KeyPathsWorkWithAndWithoutTheTrailingBackslash)
{
    EXPECT_EQ(RegWriteDWord(RegRoot::CurrentUser, kKey + "Deep\\Er\\", "Value", 7), ERROR_SUCCESS);
    const auto read = RegRead(RegRoot::CurrentUser, kKey + "Deep\\Er", "Value");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Number, 7u);

    // Checked with the plain API: the key really is where the name says.
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (kKey + "Deep\\Er").c_str(), 0, KEY_READ, &handle),
              ERROR_SUCCESS);
    RegCloseKey(handle);
}

TEST_F(WineRegistry, TextsKeepTheirEightBitCharacters)
{
    // Code page 1252: the e with grave accent is 0xE8.
    const std::string text = "Citt\xE0 e caff\xE8";
    EXPECT_EQ(RegWriteText(RegRoot::CurrentUser, kKey, "Text", text, false), ERROR_SUCCESS);
    EXPECT_EQ(RegRead(RegRoot::CurrentUser, kKey, "Text")->Text, text);
    EXPECT_EQ(RegWriteText(RegRoot::CurrentUser, kKey, "Empty", "", false), ERROR_SUCCESS);
    const auto empty = RegRead(RegRoot::CurrentUser, kKey, "Empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->Type, RegType::String);
    EXPECT_EQ(empty->Text, "");
}

TEST_F(WineRegistry, TheAutorunValueLandsInTheUsersRunKey)
{
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
    const std::string program = "\"C:\\Program Files\\Vantor\\VantorCoins.exe\"";
    EXPECT_EQ(RegWriteText(RegRoot::CurrentUser, run, "VantorCoinsWineTest", program, false), ERROR_SUCCESS);
    char data[MAX_PATH] = {};
    DWORD size = sizeof data;
    EXPECT_EQ(RegGetValueA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           "VantorCoinsWineTest", RRF_RT_REG_SZ, nullptr, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(data), program);
    // Autorun off writes the empty text, which Windows skips at logon.
    EXPECT_EQ(RegWriteText(RegRoot::CurrentUser, run, "VantorCoinsWineTest", "", false), ERROR_SUCCESS);
    EXPECT_EQ(RegRead(RegRoot::CurrentUser, run, "VantorCoinsWineTest")->Text, "");
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                            KEY_SET_VALUE, &handle),
              ERROR_SUCCESS);
    RegDeleteValueA(handle, "VantorCoinsWineTest");
    RegCloseKey(handle);
}

TEST_F(WineRegistry, AKeyThatCannotBeCreatedIsReportedNotSkippedSilently)
{
    // A key name longer than the registry allows (255) is refused, and the
    // error comes back to the caller.
    EXPECT_NE(RegWriteDWord(RegRoot::CurrentUser, std::string(300, 'k') + "\\", "Value", 1), ERROR_SUCCESS);
}

} // namespace
