#pragma once

#include "lockdown/desktop.h"

#include <memory>

namespace vantor {

// The X11 desktop (EWMH), on a connection of its own; none when the display cannot be opened.
std::unique_ptr<IShellDesktop> CreateX11Desktop();

} // namespace vantor
