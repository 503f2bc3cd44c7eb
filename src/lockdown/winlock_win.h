#pragma once

// The Windows key lock: low-level keyboard and mouse hooks on a thread of
// their own, the shell parts of the lock, and the accessibility shortcut
// settings. Win32 and the standard library only.
#include "lockdown/keyrules.h"

#include <string>
#include <vector>

namespace vantor::win {

// The accessibility shortcut settings as found (an opaque byte string).
std::string SaveAccessibility();
void RestoreAccessibility(const std::string& saved);

class TWinLock
{
public:
    TWinLock();
    ~TWinLock(); // lifts every block and puts the settings back
    TWinLock(const TWinLock&) = delete;
    TWinLock& operator=(const TWinLock&) = delete;

    void Start(const TWinLockSettings& settings);
    // The parts that could not be set, by name.
    std::vector<std::string> Failures() const { return FFailures; }
    // The low-level hooks are in place on the lock's thread (the mouse hook
    // too when the right button is blocked).
    bool HooksInstalled() const;
    // The keyboard hook has seen one of the lock's own canary events since
    // Start: it really receives input.
    bool CanarySeen() const;

private:
    void Stop();

    TWinLockSettings FSettings;
    std::string FSavedAccessibility;
    bool FStarted = false;
    std::vector<std::string> FFailures;
};

} // namespace vantor::win
