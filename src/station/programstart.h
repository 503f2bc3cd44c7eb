#pragma once

#include <QString>

namespace vantor {

class IMessageBox;

// The text shown by a second copy of the station.
inline const QString kAlreadyRunningText = QStringLiteral("VantorCoins.exe is already running !");

// The start-up steps of the program's modules, in their order. A module that
// cannot start is reported in `box`; false when the station cannot go on.
bool StartModules(IMessageBox& box);

// Whether a person can answer a message box on this display (not so on the
// offscreen and minimal platforms).
bool InteractiveDisplay();

// A second copy: the text on the error output, and in a plain box when a
// person can answer it.
void NotifyAlreadyRunning(IMessageBox& box);

} // namespace vantor
