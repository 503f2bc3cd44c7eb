#pragma once

#include <QString>

#include <memory>

namespace vantor {

// What a claim of the only running copy found.
enum class TInstanceClaim {
    Acquired,       // this process is the only copy
    AlreadyRunning, // another copy holds the claim
    Failed          // the system refused the claim; no other copy is known (ErrorText)
};

// Keeps a second copy of the station from running on the same desktop.
class ISingleInstance
{
public:
    virtual ~ISingleInstance() = default;
    virtual TInstanceClaim Acquire() = 0;
    // Gives the claim up (also done on destruction).
    virtual void Release() = 0;
    // Why the last claim failed; empty otherwise.
    virtual QString ErrorText() const = 0;
};

// A named mutex on Windows; on Linux a lock file in the runtime folder that a
// crashed copy does not leave stuck.
std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString& name);

} // namespace vantor
