/*
 * Blocks keys and mouse buttons with low-level hooks that run on a thread of their own, and locks
 * parts of the shell and the accessibility shortcuts while a TWinLock is started. Start copies the
 * settings into globals the callbacks read, starts the hook thread and waits for it to install the
 * hooks, then records failures and changes the shell and accessibility settings. Stop ends the
 * thread, which unhooks, and puts the shell parts and saved accessibility settings back. Every two
 * seconds the thread sends tagged canary events and reinstalls the hooks when the callbacks stop
 * seeing them. All hook state is process-wide, so two started locks would share it.
 */
#include "lockdown/winlock_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cstring>

namespace vantor::win {

namespace {

// Marks the lock's own test events.
constexpr ULONG_PTR kCanaryTag = 0x56434C4B;
// An unassigned virtual key: a canary that slips through harms nobody.
constexpr WORD kCanaryKey = 0xE8;
// Period of the canary timer; the loss margin in HookThread is four times this.
constexpr DWORD kCanaryPeriodMs = 2000;
// Least time since the last send before its canary is checked.
constexpr DWORD kCanaryWaitMs = 1000;

// The hook callbacks have no context argument: the one lock of the process.
TWinLockSettings gSettings;
// Tick count when a canary last reached each callback; 0 means none yet.
std::atomic<DWORD> gKeyCanarySeen{0};
std::atomic<DWORD> gMouseCanarySeen{0};
// Set on the hook thread, read by Start and the queries.
std::atomic<HHOOK> gKeyboardHook{nullptr};
std::atomic<HHOOK> gMouseHook{nullptr};
// The hook thread's handle and id, used by Stop for WM_QUIT and the wait; gReady is the event the
// thread sets once the hooks are in.
HANDLE gThread = nullptr;
DWORD gThreadId = 0;
HANDLE gReady = nullptr;

LRESULT CALLBACK KeyboardProc(int code, WPARAM wParam, LPARAM lParam)
{
    // Short: a decision and a return, nothing that can wait.
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        // The canary is swallowed, so it reaches no application.
        if (info->dwExtraInfo == kCanaryTag && info->vkCode == kCanaryKey) {
            gKeyCanarySeen = GetTickCount();
            return 1;
        }
        TKeyModifiers mods;
        // Bit 0x8000 of GetAsyncKeyState is set while the key is down.
        mods.ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
        mods.alt = (GetAsyncKeyState(VK_MENU) & 0x8000) != 0;
        mods.shift = (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0;
        if (BlockKey(gSettings, info->vkCode, info->flags, mods))
            return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK MouseProc(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
        // Any tagged mouse event counts as the canary, since the canary move carries only the tag.
        if (info->dwExtraInfo == kCanaryTag) {
            gMouseCanarySeen = GetTickCount();
            return 1;
        }
        if (BlockMouse(gSettings, static_cast<std::uint32_t>(wParam)))
            return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void InstallHooks()
{
    const HMODULE module = GetModuleHandleA(nullptr);
    // Old hooks are removed first, so a reinstall never leaves two hooks calling the callbacks.
    if (gKeyboardHook)
        UnhookWindowsHookEx(gKeyboardHook);
    if (gMouseHook)
        UnhookWindowsHookEx(gMouseHook);
    gKeyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardProc, module, 0);
    // The mouse hook exists only when right-button blocking is asked for, and SendCanaries and the
    // loss check follow the same rule.
    gMouseHook = gSettings.noRButton ? SetWindowsHookExA(WH_MOUSE_LL, MouseProc, module, 0) : nullptr;
}

void SendCanaries()
{
    INPUT inputs[2];
    ZeroMemory(inputs, sizeof inputs);
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = kCanaryKey;
    // A key-up of the unassigned key, tagged so KeyboardProc can tell it apart.
    inputs[0].ki.dwFlags = KEYEVENTF_KEYUP;
    inputs[0].ki.dwExtraInfo = kCanaryTag;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_MOVE; // a move by nothing
    inputs[1].mi.dwExtraInfo = kCanaryTag;
    // The mouse canary goes out only while the mouse hook exists; otherwise only the first input
    // is sent.
    SendInput(gMouseHook ? 2 : 1, inputs, sizeof(INPUT));
}

// Windows drops a hook whose callback ran past LowLevelHooksTimeout, without
// a word: a canary event that the hook no longer sees tells, and the hooks go in again.
DWORD WINAPI HookThread(LPVOID)
{
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue, before anyone posts to it
    InstallHooks();
    // Set after InstallHooks, so Start's checks see the hook handles.
    SetEvent(gReady);
    // A thread timer: with no window, WM_TIMER arrives in this thread's queue every two seconds.
    const UINT_PTR timer = SetTimer(nullptr, 0, kCanaryPeriodMs, nullptr);
    DWORD sentAt = 0;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER) {
            const DWORD now = GetTickCount();
            // The first tick only sends, since sentAt is still 0.
            if (sentAt != 0 && now - sentAt >= kCanaryWaitMs) {
                // Unsigned subtraction: with sentAt 10000, a canary seen at 10005 gives 5 and
                // counts as kept, while one last seen at 8000, before that send, wraps to about
                // 4.29 billion and counts as lost against the 8000 ms margin.
                const bool keyLost = gKeyCanarySeen.load() - sentAt > kCanaryPeriodMs * 4;
                const bool mouseLost = gMouseHook && gMouseCanarySeen.load() - sentAt > kCanaryPeriodMs * 4;
                if (keyLost || mouseLost)
                    InstallHooks();
            }
            sentAt = now;
            SendCanaries();
        }
        DispatchMessageA(&msg);
    }
    // WM_QUIT from Stop ends the loop, and the hooks are removed on this thread, which installed
    // them.
    KillTimer(nullptr, timer);
    if (gKeyboardHook)
        UnhookWindowsHookEx(gKeyboardHook);
    if (gMouseHook)
        UnhookWindowsHookEx(gMouseHook);
    gKeyboardHook = nullptr;
    gMouseHook = nullptr;
    return 0;
}

HWND TrayChild(const char* className)
{
    // The first child of the taskbar window with the given class.
    return FindWindowExA(FindWindowA("Shell_TrayWnd", nullptr), nullptr, className, nullptr);
}

void SetShellParts(const TWinLockSettings& s, bool locked)
{
    // Only the parts whose flag is set are touched, so Stop, passing the same settings, re-enables
    // just what Start disabled.
    if (s.noStartbutton)
        EnableWindow(TrayChild("Button"), !locked);
    if (s.noTaskLinks)
        EnableWindow(TrayChild("ReBarWindow32"), !locked);
    if (s.noTaskTray)
        EnableWindow(TrayChild("TrayNotifyWnd"), !locked);
    if (s.noDesktop)
        EnableWindow(FindWindowA("Progman", nullptr), !locked);
}

struct TAccessibility
{
    // The three structures are read and written as one block, which SaveAccessibility copies byte
    // for byte.
    STICKYKEYS sticky;
    TOGGLEKEYS toggle;
    FILTERKEYS filter;
};

bool ReadAccessibility(TAccessibility& a)
{
    ZeroMemory(&a, sizeof a);
    a.sticky.cbSize = sizeof a.sticky;
    a.toggle.cbSize = sizeof a.toggle;
    a.filter.cbSize = sizeof a.filter;
    // All three reads must succeed; the first failure ends the chain and gives false.
    return SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof a.sticky, &a.sticky, 0) &&
           SystemParametersInfoA(SPI_GETTOGGLEKEYS, sizeof a.toggle, &a.toggle, 0) &&
           SystemParametersInfoA(SPI_GETFILTERKEYS, sizeof a.filter, &a.filter, 0);
}

void WriteAccessibility(TAccessibility a)
{
    SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof a.sticky, &a.sticky, 0);
    SystemParametersInfoA(SPI_SETTOGGLEKEYS, sizeof a.toggle, &a.toggle, 0);
    SystemParametersInfoA(SPI_SETFILTERKEYS, sizeof a.filter, &a.filter, 0);
}

} // namespace

std::string SaveAccessibility()
{
    TAccessibility a;
    if (!ReadAccessibility(a))
        return std::string();
    // The raw bytes of the three structures; empty when any read failed.
    return std::string(reinterpret_cast<const char*>(&a), sizeof a);
}

void RestoreAccessibility(const std::string& saved)
{
    // Any other size, an empty string included, is ignored, so a failed save restores nothing.
    if (saved.size() != sizeof(TAccessibility))
        return;
    TAccessibility a;
    std::memcpy(&a, saved.data(), sizeof a);
    WriteAccessibility(a);
}

TWinLock::TWinLock() = default;

TWinLock::~TWinLock()
{
    Stop();
}

void TWinLock::Start(const TWinLockSettings& settings)
{
    FSettings = settings;
    // The globals are set before the thread starts, so the first callback already sees these
    // settings.
    gSettings = settings;
    FStarted = true;
    gKeyCanarySeen = 0;
    gMouseCanarySeen = 0;
    // A manual-reset event that starts unsignalled. The wait below gives up after five seconds,
    // and the checks that follow report whatever hooks are in place by then.
    gReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    gThread = CreateThread(nullptr, 0, HookThread, nullptr, 0, &gThreadId);
    if (gThread && gReady)
        WaitForSingleObject(gReady, 5000);
    if (!gKeyboardHook)
        FFailures.push_back("keyboard hook");
    if (settings.noRButton && !gMouseHook)
        FFailures.push_back("right button");
    SetShellParts(settings, true);
    if (settings.noAccessibilityShortcuts) {
        // The untouched settings are kept for Stop before the hotkey flags are cleared.
        FSavedAccessibility = SaveAccessibility();
        TAccessibility a;
        if (ReadAccessibility(a)) {
            // Only the shortcut keys go; a feature the user switched on stays on.
            if (!(a.sticky.dwFlags & SKF_STICKYKEYSON))
                a.sticky.dwFlags &= ~(SKF_HOTKEYACTIVE | SKF_CONFIRMHOTKEY);
            if (!(a.toggle.dwFlags & TKF_TOGGLEKEYSON))
                a.toggle.dwFlags &= ~(TKF_HOTKEYACTIVE | TKF_CONFIRMHOTKEY);
            if (!(a.filter.dwFlags & FKF_FILTERKEYSON))
                a.filter.dwFlags &= ~(FKF_HOTKEYACTIVE | FKF_CONFIRMHOTKEY);
            WriteAccessibility(a);
        } else {
            FFailures.push_back("accessibility shortcuts");
        }
    }
}

bool TWinLock::HooksInstalled() const
{
    // The mouse hook counts only when right-button blocking was asked for.
    return gKeyboardHook.load() && (!FSettings.noRButton || gMouseHook.load());
}

bool TWinLock::CanarySeen() const
{
    // True once any keyboard canary has come back since Start.
    return gKeyCanarySeen.load() != 0;
}

void TWinLock::Stop()
{
    // A second Stop, or one without Start, does nothing, which lets the destructor call it
    // unconditionally.
    if (!FStarted)
        return;
    FStarted = false;
    if (gThread) {
        // WM_QUIT ends the hook thread's loop, which unhooks before the thread exits; the wait is
        // bounded at five seconds.
        PostThreadMessageA(gThreadId, WM_QUIT, 0, 0);
        WaitForSingleObject(gThread, 5000);
        CloseHandle(gThread);
        gThread = nullptr;
    }
    if (gReady) {
        CloseHandle(gReady);
        gReady = nullptr;
    }
    // The shell parts and accessibility settings are put back only after the hook thread is gone.
    SetShellParts(FSettings, false);
    if (!FSavedAccessibility.empty())
        RestoreAccessibility(FSavedAccessibility);
}

} // namespace vantor::win
