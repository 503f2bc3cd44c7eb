#include "lockdown/keyrules.h"

namespace vantor {

bool BlockKey(const TWinLockSettings& s, std::uint32_t vkCode, std::uint32_t flags, const TKeyModifiers& mods)
{
    // The hook reports Alt through its own flag; the key state covers a
    // left-over Alt of an injected event.
    const bool alt = (flags & kFlagAltDown) != 0 || mods.alt;
    switch (vkCode) {
    case vk::Tab:
        return s.noAltTab && alt;
    case vk::Escape:
        return (s.noAltEsc && alt) || (s.noCtrlEsc && mods.ctrl);
    case vk::F4:
        return s.noAltF4 && alt;
    case vk::Return:
        return s.noAltReturn && alt;
    case vk::LWin:
    case vk::RWin:
        return s.noWinkeys;
    case vk::Apps:
        return s.noAppkey;
    default:
        // Ctrl+Alt+Del never reaches a hook; everything else passes.
        return false;
    }
}

bool BlockMouse(const TWinLockSettings& s, std::uint32_t message)
{
    switch (message) {
    case mousemsg::RButtonDown:
    case mousemsg::RButtonUp:
    case mousemsg::RButtonDblClk:
        return s.noRButton;
    default:
        return false;
    }
}

TWinLockSettings StationWinLockSettings()
{
    // In the order the lock is configured; the right button is set twice there too.
    TWinLockSettings s;
    s.asFrontApp = false;
    s.noCtrlAltDel = false;
    s.noStartbutton = true;
    s.noAltTab = true;
    s.noAltEsc = true;
    s.noAltF4 = true;
    s.noCtrlEsc = true;
    s.noRButton = true;
    s.noWinkeys = true;
    s.noAppkey = true;
    s.noRButton = true;
    s.noTaskbar = false;
    s.noTaskLinks = true;
    s.noTaskTray = true;
    s.noAltReturn = true;
    s.noAccessibilityShortcuts = true;
    s.noDesktop = true;
    s.ReplaceStartmenu = false;
    return s;
}

} // namespace vantor
