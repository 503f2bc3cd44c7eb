#pragma once

#include <QString>

namespace vantor {

class IMessageBox;
class IRegistry;
class TUACAccess;

// The text shown by a second copy of the station.
inline const QString kAlreadyRunningText = QStringLiteral("VantorCoins.exe is already running !");

// The start-up steps of the program's modules, in their order. A module that
// cannot start is reported in `box`; false when the station cannot go on.
bool StartModules(IMessageBox& box);

// On Windows Vista and later, the registry-access server with administrator
// rights (the error box is shown on failure); false ends the start.
bool EnsureElevatedAccess(TUACAccess& access);

// Undoes a lockdown that an earlier run left in place (a crash, a kill), from
// its state file; nothing when there is none.
void RestoreLeftLockdown(IRegistry& registry);

// Runs the restore of a left lockdown (switch --restore-desktop): 0 when done or nothing was left, 1 when the
// station runs (its lock is its own) or the restore was incomplete.
int RunRestoreDesktop(int argc, char** argv);

// Whether a person can answer a message box on this display (not so on the
// offscreen and minimal platforms).
bool InteractiveDisplay();

// A second copy: the text on the error output, and in a plain box when a
// person can answer it.
void NotifyAlreadyRunning(IMessageBox& box);

} // namespace vantor
