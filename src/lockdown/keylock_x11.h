#pragma once

#include "lockdown/keylock.h"

#include <memory>

namespace vantor {

// Passive grabs on the root window of the X11 display; none when it cannot be opened.
std::unique_ptr<IKeyLock> CreateX11KeyLock();

} // namespace vantor
