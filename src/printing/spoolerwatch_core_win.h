#pragma once

#include "printing/spoolernotify.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Qt-free Windows spooler watch: one thread per printer on the printer change
// notifications.
namespace vantor::win {

struct PrinterJobEvent
{
    spooler::EventKind Kind = spooler::EventKind::JobChange;
    std::uint32_t JobId = 0;
    std::u16string Printer;
    spooler::JobValues Values;
};

// Called on the watching threads.
using PrinterEventSink = std::function<void(const PrinterJobEvent& event)>;

// The printers the system lists now (EnumPrinters, PRINTER_INFO_2, local and
// connected ones). `error` receives the Win32 error when the listing fails.
std::vector<std::u16string> ListPrinters(unsigned long* error = nullptr);

// The jobs of a printer as the spooler lists them now (EnumJobs, JOB_INFO_2).
// `error` receives the Win32 error when the printer cannot be read.
std::vector<spooler::JobUpdate> ListJobs(const std::u16string& printer, unsigned long* error = nullptr);

// The spooler calls of one watched printer. Win32's is the real one; a test
// may put its own in place to drive the watching threads.
class PrinterSource
{
public:
    virtual ~PrinterSource() = default;
    // Asks for the printer's job notifications: the handle that is signalled
    // on a change, or nullptr with the Win32 error in `error`.
    virtual void* Open(unsigned long& error) = 0;
    // After the handle was signalled: the change flags and the jobs of the
    // notification. False when it cannot be read.
    virtual bool Next(std::uint32_t& change, spooler::ParsedNotify& notify) = 0;
    // One job now (GetJob); nothing when it is gone.
    virtual std::optional<spooler::JobValues> ReadJob(std::uint32_t jobId) = 0;
    // Every job now (EnumJobs).
    virtual std::vector<spooler::JobUpdate> ListJobs() = 0;
};

using PrinterSourceFactory = std::function<std::unique_ptr<PrinterSource>(const std::u16string& printer)>;

// The Win32 spooler's source for one printer.
std::unique_ptr<PrinterSource> CreateSpoolerSource(const std::u16string& printer);

struct WatchedPrinter
{
    std::u16string Name;
    bool Watching = false;
    unsigned long Error = 0; // why it is not watched
};

class SpoolerWatch
{
public:
    // Lists the printers and starts watching each of them, suspended.
    explicit SpoolerWatch(PrinterEventSink sink);
    // Watches `printers` through the sources that `sources` makes.
    SpoolerWatch(PrinterEventSink sink, const std::vector<std::u16string>& printers,
                 const PrinterSourceFactory& sources);
    // Stops every thread and waits for it.
    ~SpoolerWatch();
    SpoolerWatch(const SpoolerWatch&) = delete;
    SpoolerWatch& operator=(const SpoolerWatch&) = delete;

    void SetActive(bool active);
    bool Active() const;
    const std::vector<WatchedPrinter>& Printers() const { return FPrinters; }

private:
    class Thread;

    std::vector<WatchedPrinter> FPrinters;
    PrinterEventSink FSink;
    std::vector<std::unique_ptr<Thread>> FThreads;
    void* FRun = nullptr;  // manual-reset event, set while active
    void* FStop = nullptr; // manual-reset event, set at the end
};

} // namespace vantor::win
