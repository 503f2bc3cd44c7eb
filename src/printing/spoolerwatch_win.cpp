// Windows spooler watch: the core's events become job records on the main thread.
#include "printing/spoolerwatch_win.h"

#include "printing/spoolerrecord.h"
#include "printing/spoolerwatch_core_win.h"

#include <stdexcept>

namespace vantor {

namespace {

// JobChange, and any value that is not one of the two named cases, reaches the final return and
// maps to JobChange.
TPBPrintersMonitor::TJobEventKind KindOf(spooler::EventKind kind)
{
    switch (kind) {
    case spooler::EventKind::NewJob:
        return TPBPrintersMonitor::TJobEventKind::NewJob;
    case spooler::EventKind::JobComplete:
        return TPBPrintersMonitor::TJobEventKind::JobComplete;
    case spooler::EventKind::JobChange:
        break;
    }
    return TPBPrintersMonitor::TJobEventKind::JobChange;
}

class TWinPrintersMonitor final : public TPBPrintersMonitor
{
public:
    TWinPrintersMonitor()
        : FWatch([this](const win::PrinterJobEvent& event) {
              // This sink runs on the core's watching threads, so PostEvent is called from them,
              // once per event, with a record built by SpoolerJobRecord.
              PostEvent(KindOf(event.Kind), SpoolerJobRecord(event.JobId, event.Printer, event.Values));
          })
    {
    }

    void SetActive(bool active) override { FWatch.SetActive(active); }
    bool Active() const override { return FWatch.Active(); }

    const win::SpoolerWatch& Watch() const { return FWatch; }

private:
    // Destroyed before the base: its threads are joined while PostEvent still works.
    win::SpoolerWatch FWatch;
};

} // namespace

std::unique_ptr<TPBPrintersMonitor> CreateWinPrintersMonitor()
{
    auto monitor = std::make_unique<TWinPrintersMonitor>();
    const auto& printers = monitor->Watch().Printers();
    // An empty printer list counts as watching, so front() below is reached only when there is at
    // least one printer. Then only the first printer's error goes into the message, even when the
    // others failed with different errors.
    bool watching = printers.empty();
    for (const win::WatchedPrinter& printer : printers)
        watching = watching || printer.Watching;
    if (!watching)
        throw std::runtime_error("the printers' change notifications cannot be watched (error " +
                                 std::to_string(printers.front().Error) + ")");
    return monitor;
}

} // namespace vantor
