#pragma once

#include "lockdown/keyrules.h"

#include <QByteArray>
#include <QStringList>

#include <memory>

namespace vantor {

// Blocks key combinations and mouse input desktop-wide while it lives;
// destroying it lifts every block. A combination that cannot be blocked is
// reported and the others still hold: a lock never ends the program.
class IKeyLock
{
public:
    virtual ~IKeyLock() = default;
    // System settings the lock is about to change, to be kept for a restore
    // after a crash (empty when it changes none). Called before Apply.
    virtual QByteArray SavedState() { return {}; }
    virtual void Apply(const TWinLockSettings& settings) = 0;
    // The combinations that could not be blocked, by name.
    virtual QStringList Failures() const { return {}; }
};

// The lock of this session (X11 grabs, Windows hooks, or none).
std::unique_ptr<IKeyLock> CreateKeyLock();
// Puts back system settings kept by SavedState of a lock that did not end normally.
void RestoreKeyLockState(const QByteArray& saved);

} // namespace vantor
