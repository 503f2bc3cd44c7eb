#pragma once

#include "printing/spoolerwatch.h"

namespace vantor::test {

// A spooler watch that the test drives: Post hands an event over exactly as a
// backend thread does.
class TFakePrintersMonitor final : public TPBPrintersMonitor
{
public:
    void SetActive(bool active) override
    {
        if (failActivation)
            throw std::runtime_error("activation failed");
        FActive = active;
    }
    bool Active() const override { return FActive; }

    void Post(TJobEventKind kind, const TPBJobInformation& info) { PostEvent(kind, info); }

    bool failActivation = false;

private:
    bool FActive = false;
};

} // namespace vantor::test
