#pragma once

#include "lockdown/desktop.h"

#include <memory>

namespace vantor {

// The Explorer shell: desktop icon view, taskbar, Start buttons, folder windows.
std::unique_ptr<IShellDesktop> CreateWinDesktop();

} // namespace vantor
