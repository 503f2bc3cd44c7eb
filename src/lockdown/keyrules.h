#pragma once

// The key lock's settings and its decision for one keyboard or mouse event.
// Plain C++ with no system header, so the Windows hook and the tests share it.
#include <cstdint>

namespace vantor {

// What the key lock is told, one flag per published property of the lock.
struct TWinLockSettings
{
    bool asFrontApp = false;
    bool noCtrlAltDel = false;
    bool noStartbutton = false;
    bool noAltTab = false;
    bool noAltEsc = false;
    bool noAltF4 = false;
    bool noCtrlEsc = false;
    bool noRButton = false;
    bool noWinkeys = false;
    bool noAppkey = false;
    bool noTaskbar = false;
    bool noTaskLinks = false;
    bool noTaskTray = false;
    bool noAltReturn = false;
    bool noAccessibilityShortcuts = false;
    bool noDesktop = false;
    bool ReplaceStartmenu = false;
};

// Virtual-key codes and low-level hook flags of Windows, by value.
namespace vk {
constexpr std::uint32_t Tab = 0x09;
constexpr std::uint32_t Return = 0x0D;
constexpr std::uint32_t Escape = 0x1B;
constexpr std::uint32_t Delete = 0x2E;
constexpr std::uint32_t LWin = 0x5B;
constexpr std::uint32_t RWin = 0x5C;
constexpr std::uint32_t Apps = 0x5D;
constexpr std::uint32_t F4 = 0x73;
constexpr std::uint32_t A = 0x41;
} // namespace vk
constexpr std::uint32_t kFlagAltDown = 0x20; // LLKHF_ALTDOWN
constexpr std::uint32_t kFlagUp = 0x80;      // LLKHF_UP

// Modifier keys held at the time of the event (from the key state).
struct TKeyModifiers
{
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
};

// True when the key event is swallowed. Key-up events of a blocked key are
// swallowed too, so no half press reaches the shell.
bool BlockKey(const TWinLockSettings& settings, std::uint32_t vkCode, std::uint32_t flags,
              const TKeyModifiers& mods);

// Mouse messages of the low-level hook, by value.
namespace mousemsg {
constexpr std::uint32_t LButtonDown = 0x0201;
constexpr std::uint32_t RButtonDown = 0x0204;
constexpr std::uint32_t RButtonUp = 0x0205;
constexpr std::uint32_t RButtonDblClk = 0x0206;
} // namespace mousemsg

bool BlockMouse(const TWinLockSettings& settings, std::uint32_t message);

// The settings the login window gives the lock.
TWinLockSettings StationWinLockSettings();

} // namespace vantor
