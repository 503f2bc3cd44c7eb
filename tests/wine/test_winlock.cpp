// The key lock's decision table (cross-built) and its hooks under Wine.
#include "lockdown/keyrules.h"
#include "lockdown/winlock_win.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace vantor;

namespace {

TEST(WineKeyRules, StationSettingsDecideLikeTheTable)
{
    const TWinLockSettings s = StationWinLockSettings();
    const TKeyModifiers none, ctrl{true, false, false}, alt{false, true, false}, ctrlAlt{true, true, false};
    struct Case
    {
        const char* what;
        std::uint32_t vk;
        std::uint32_t flags;
        TKeyModifiers mods;
        bool blocked;
    };
    const Case cases[] = {
        {"Alt+Tab by hook flag", vk::Tab, kFlagAltDown, none, true},
        {"Alt+Tab by key state", vk::Tab, 0, alt, true},
        {"Alt+Tab key-up", vk::Tab, kFlagAltDown | kFlagUp, none, true},
        {"plain Tab", vk::Tab, 0, none, false},
        {"Ctrl+Tab", vk::Tab, 0, ctrl, false},
        {"Alt+Esc", vk::Escape, kFlagAltDown, none, true},
        {"Ctrl+Esc", vk::Escape, 0, ctrl, true},
        {"plain Esc", vk::Escape, 0, none, false},
        {"Alt+F4", vk::F4, kFlagAltDown, none, true},
        {"plain F4", vk::F4, 0, none, false},
        {"Alt+Return", vk::Return, kFlagAltDown, none, true},
        {"plain Return", vk::Return, 0, none, false},
        {"left Windows key", vk::LWin, 0, none, true},
        {"right Windows key", vk::RWin, 0, none, true},
        {"Menu key", vk::Apps, 0, none, true},
        {"plain a", vk::A, 0, none, false},
        {"Alt+a", vk::A, kFlagAltDown, none, false},
        {"Ctrl+Alt+Del", vk::Delete, kFlagAltDown, ctrlAlt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockKey(s, c.vk, c.flags, c.mods), c.blocked) << c.what;

    EXPECT_TRUE(BlockMouse(s, mousemsg::RButtonDown));
    EXPECT_TRUE(BlockMouse(s, mousemsg::RButtonUp));
    EXPECT_TRUE(BlockMouse(s, mousemsg::RButtonDblClk));
    EXPECT_FALSE(BlockMouse(s, mousemsg::LButtonDown));

    // Nothing asked, nothing blocked.
    const TWinLockSettings off;
    EXPECT_FALSE(BlockKey(off, vk::Tab, kFlagAltDown, none));
    EXPECT_FALSE(BlockKey(off, vk::LWin, 0, none));
    EXPECT_FALSE(BlockMouse(off, mousemsg::RButtonDown));
}

TEST(WineKeyLock, HooksInstalledOnTheirThreadSeeInputAndGoAtTheEnd)
{
    TWinLockSettings settings = StationWinLockSettings();
    settings.noAccessibilityShortcuts = false; // the prefix's settings stay as they are
    {
        win::TWinLock lock;
        lock.Start(settings);
        EXPECT_TRUE(lock.Failures().empty()) << lock.Failures().front();
        ASSERT_TRUE(lock.HooksInstalled());
        // The hook thread sends its canary every two seconds; the hook sees it.
        bool seen = false;
        for (int i = 0; i < 80 && !seen; ++i) {
            Sleep(100);
            seen = lock.CanarySeen();
        }
        if (!seen)
            GTEST_SKIP() << "Wine delivers no injected input to low-level hooks here";
        EXPECT_TRUE(lock.HooksInstalled());
    }
    // A new lock after the first is gone: the hooks come back and go again.
    win::TWinLock again;
    EXPECT_FALSE(again.HooksInstalled());
    again.Start(settings);
    EXPECT_TRUE(again.HooksInstalled());
}

TEST(WineKeyLock, AccessibilityShortcutsRestoredExactly)
{
    const std::string before = win::SaveAccessibility();
    if (before.empty())
        GTEST_SKIP() << "Wine has no accessibility settings here";
    {
        win::TWinLock lock;
        TWinLockSettings settings;
        settings.noAccessibilityShortcuts = true;
        lock.Start(settings);
    }
    EXPECT_EQ(win::SaveAccessibility(), before);
}

} // namespace
