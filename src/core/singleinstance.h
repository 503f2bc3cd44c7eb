#pragma once

#include <QString>

#include <memory>

namespace vantor {

// Keeps a second copy of the station from running on the same desktop.
class ISingleInstance
{
public:
    virtual ~ISingleInstance() = default;
    // True when this process is the only copy; false when another one runs.
    virtual bool Acquire() = 0;
    // Gives the claim up (also done on destruction).
    virtual void Release() = 0;
};

// A named mutex on Windows; on Linux a lock file in the runtime folder that a
// crashed copy does not leave stuck.
std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString& name);

} // namespace vantor
