/*
 * Builds the Windows key lock and restores the accessibility state it saved.
 */
#pragma once

#include "lockdown/keylock.h"

#include <memory>

namespace vantor {

std::unique_ptr<IKeyLock> CreateWinKeyLock();
void RestoreWinKeyLockState(const QByteArray& saved);

} // namespace vantor
