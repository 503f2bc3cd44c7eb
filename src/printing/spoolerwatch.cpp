#include "printing/spoolerwatch.h"

namespace vantor {

TPBPrintersMonitor::TPBPrintersMonitor()
    : FContext(std::make_unique<QObject>()), FAlive(std::make_shared<bool>(true))
{
}

TPBPrintersMonitor::~TPBPrintersMonitor()
{
    *FAlive = false;
}

void TPBPrintersMonitor::PostEvent(TJobEventKind kind, const TPBJobInformation& info)
{
    // Queued calls whose context object is gone are dropped by Qt, so events
    // still on their way when the watch is destroyed go nowhere.
    QMetaObject::invokeMethod(
        FContext.get(), [this, kind, info] { Deliver(kind, info); }, Qt::QueuedConnection);
}

void TPBPrintersMonitor::Deliver(TJobEventKind kind, const TPBJobInformation& info)
{
    FPending.emplace_back(kind, info);
    // Handlers wait for the server with the event loop running. Without this
    // guard the next event (often the same job's completion) would be handled
    // inside that wait, before the handler that came first has finished.
    if (FDelivering)
        return;
    FDelivering = true;
    const std::shared_ptr<bool> alive = FAlive;
    while (!FPending.empty()) {
        const auto [eventKind, record] = FPending.front();
        FPending.pop_front();
        const TPBJobEvent& handler = eventKind == TJobEventKind::NewJob        ? OnNewJob
                                     : eventKind == TJobEventKind::JobComplete ? OnJobComplete
                                                                               : OnJobChange;
        if (handler) {
            const TPBJobEvent call = handler;
            call(record);
        }
        if (!*alive)
            return; // the handler destroyed the watch
    }
    FDelivering = false;
}

} // namespace vantor
