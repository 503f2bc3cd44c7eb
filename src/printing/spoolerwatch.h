#pragma once

#include "printing/jobinformation.h"

#include <QObject>

#include <deque>
#include <memory>

namespace vantor {

// The spooler watch: watches the print queues that the system lists when it is
// created and raises job events on the main thread, one call per event and in
// the order the backend saw them. Backends (one per platform) watch on
// background threads of their own and hand each event over with PostEvent.
class TPBPrintersMonitor
{
public:
    enum class TJobEventKind { NewJob, JobComplete, JobChange };

    TPBPrintersMonitor();
    virtual ~TPBPrintersMonitor();
    TPBPrintersMonitor(const TPBPrintersMonitor&) = delete;
    TPBPrintersMonitor& operator=(const TPBPrintersMonitor&) = delete;

    // True lets the watch run; false suspends it (events already seen are still delivered).
    virtual void SetActive(bool active) = 0;
    virtual bool Active() const = 0;

    TPBJobEvent OnNewJob;
    TPBJobEvent OnJobComplete;
    TPBJobEvent OnJobChange;

protected:
    // Any thread: queues an event for the main thread.
    void PostEvent(TJobEventKind kind, const TPBJobInformation& info);

private:
    void Deliver(TJobEventKind kind, const TPBJobInformation& info);

    // Lives on the thread that created the watch (the main thread); queued calls land there.
    std::unique_ptr<QObject> FContext;
    std::deque<std::pair<TJobEventKind, TPBJobInformation>> FPending;
    bool FDelivering = false;
    std::shared_ptr<bool> FAlive;
};

// The spooler watch of this system. Throws std::runtime_error when there is none
// or it cannot be set up.
std::unique_ptr<TPBPrintersMonitor> CreatePrintersMonitor();

} // namespace vantor
