/*
 * Windows backend of the spooler watch. Win32Source opens one printer, asks for job change
 * notifications with the fields of JobOptions, and reads each batch through the shared parser.
 * SpoolerWatch starts one thread per printer. Each thread waits on its source's change handle,
 * feeds each batch to its own PrinterJobTable and hands the resulting events to the sink. Two
 * manual-reset events shared by all threads control them: the run event lets them read and the
 * stop event ends them. ListPrinters and ListJobs answer the same questions outside a watch.
 */
#include "printing/spoolerwatch_core_win.h"

#include <windows.h>
#include <winspool.h>

#include <cstddef>
#include <thread>

namespace vantor::win {

namespace {

// The mirrors read the spooler's own buffers.
static_assert(sizeof(spooler::NotifyInfoData) == sizeof(PRINTER_NOTIFY_INFO_DATA));
// Any mismatch of layout, offset or constant value stops the build, rather than leaving the
// spooler's buffers misread at run time.
static_assert(offsetof(spooler::NotifyInfoData, NotifyData) ==
              offsetof(PRINTER_NOTIFY_INFO_DATA, NotifyData));
static_assert(offsetof(spooler::NotifyInfo, aData) == offsetof(PRINTER_NOTIFY_INFO, aData));
static_assert(offsetof(DEVMODEW, dmCopies) == spooler::kDevModeCopiesOffset);
static_assert(offsetof(DEVMODEW, dmColor) == spooler::kDevModeColorOffset);
static_assert(JOB_NOTIFY_FIELD_MACHINE_NAME == spooler::kFieldMachineName &&
              JOB_NOTIFY_FIELD_DOCUMENT == spooler::kFieldDocument &&
              JOB_NOTIFY_FIELD_DEVMODE == spooler::kFieldDevMode &&
              JOB_NOTIFY_FIELD_STATUS == spooler::kFieldStatus &&
              JOB_NOTIFY_FIELD_TOTAL_PAGES == spooler::kFieldTotalPages &&
              JOB_NOTIFY_FIELD_PAGES_PRINTED == spooler::kFieldPagesPrinted);
static_assert(PRINTER_CHANGE_ADD_JOB == spooler::kChangeAddJob &&
              PRINTER_CHANGE_SET_JOB == spooler::kChangeSetJob &&
              PRINTER_CHANGE_DELETE_JOB == spooler::kChangeDeleteJob &&
              PRINTER_CHANGE_WRITE_JOB == spooler::kChangeWriteJob);
static_assert(JOB_STATUS_PRINTED == spooler::kStatusPrinted &&
              JOB_STATUS_DELETING == spooler::kStatusDeleting &&
              JOB_STATUS_PAUSED == spooler::kStatusPaused && JOB_STATUS_PAPEROUT == spooler::kStatusPaperOut);

// wchar_t is 16 bits on Windows, so each unit copies over unchanged; a null pointer gives an empty
// string.
std::u16string FromWide(const wchar_t* text)
{
    if (!text)
        return std::u16string();
    std::u16string result;
    for (; *text; ++text)
        result.push_back(static_cast<char16_t>(*text));
    return result;
}

std::wstring ToWide(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

// A JOB_INFO_2W carries every value at once, unlike a notification. Colour and copies stay absent
// only when there is no DEVMODE.
spooler::JobValues ValuesOf(const JOB_INFO_2W& job)
{
    spooler::JobValues values;
    values.MachineName = FromWide(job.pMachineName);
    values.Document = FromWide(job.pDocument);
    values.Status = job.Status;
    values.TotalPages = static_cast<int>(job.TotalPages);
    values.PagesPrinted = static_cast<int>(job.PagesPrinted);
    // The size passed covers the public part and the driver's private bytes that follow it.
    if (job.pDevMode)
        spooler::ReadDevMode(job.pDevMode, job.pDevMode->dmSize + job.pDevMode->dmDriverExtra, values);
    return values;
}

std::optional<spooler::JobValues> GetJobValues(HANDLE printer, std::uint32_t jobId)
{
    DWORD needed = 0;
    // The first call, with no buffer, only learns the size; needed stays 0 when the job cannot be
    // read, such as one already gone.
    GetJobW(printer, jobId, 2, nullptr, 0, &needed);
    if (needed == 0)
        return std::nullopt;
    std::vector<std::byte> buffer(needed);
    if (!GetJobW(printer, jobId, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed))
        return std::nullopt;
    return ValuesOf(*reinterpret_cast<const JOB_INFO_2W*>(buffer.data()));
}

std::vector<spooler::JobUpdate> EnumJobValues(HANDLE printer, unsigned long* error)
{
    std::vector<spooler::JobUpdate> jobs;
    DWORD needed = 0;
    DWORD count = 0;
    std::vector<std::byte> buffer;
    // The list may grow between the two calls: ask again with the new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // The first attempt runs with an empty buffer, and 0xFFFFFFFF as the count asks for all
        // jobs. After four tries or any other error, an empty list comes back, and the error is
        // stored when a place for it was given.
        if (EnumJobsW(printer, 0, 0xFFFFFFFF, 2, reinterpret_cast<BYTE*>(buffer.data()),
                      static_cast<DWORD>(buffer.size()), &needed, &count)) {
            const auto* items = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
            for (DWORD i = 0; i < count; ++i)
                jobs.push_back(spooler::JobUpdate{items[i].JobId, ValuesOf(items[i])});
            return jobs;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        buffer.resize(needed);
    }
    if (error)
        *error = GetLastError();
    return jobs;
}

} // namespace

std::vector<std::u16string> ListPrinters(unsigned long* error)
{
    std::vector<std::u16string> names;
    // Local printers and printer connections, listed by their PRINTER_INFO_2 names, with the same
    // grow-and-retry loop as EnumJobValues.
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    std::vector<std::byte> buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (EnumPrintersW(flags, nullptr, 2, reinterpret_cast<BYTE*>(buffer.data()),
                          static_cast<DWORD>(buffer.size()), &needed, &count)) {
            const auto* items = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
            for (DWORD i = 0; i < count; ++i)
                names.push_back(FromWide(items[i].pPrinterName));
            return names;
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
        buffer.resize(needed);
    }
    if (error)
        *error = GetLastError();
    return names;
}

std::vector<spooler::JobUpdate> ListJobs(const std::u16string& printer, unsigned long* error)
{
    // Uses a handle of its own, closed before returning, apart from any watch.
    std::wstring name = ToWide(printer);
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr)) {
        if (error)
            *error = GetLastError();
        return {};
    }
    std::vector<spooler::JobUpdate> jobs = EnumJobValues(handle, error);
    ClosePrinter(handle);
    return jobs;
}

namespace {

// Static storage keeps the options valid for every caller that takes their address, both at setup
// and at each read.
PRINTER_NOTIFY_OPTIONS* JobOptions()
{
    // The job fields of the event record, and the status for the classification.
    static WORD fields[] = {JOB_NOTIFY_FIELD_MACHINE_NAME, JOB_NOTIFY_FIELD_DOCUMENT,
                            JOB_NOTIFY_FIELD_DEVMODE,      JOB_NOTIFY_FIELD_STATUS,
                            JOB_NOTIFY_FIELD_TOTAL_PAGES,  JOB_NOTIFY_FIELD_PAGES_PRINTED};
    static PRINTER_NOTIFY_OPTIONS_TYPE type = {JOB_NOTIFY_TYPE, 0, 0, 0, sizeof fields / sizeof fields[0],
                                               fields};
    // Version 2 with the single job type above.
    static PRINTER_NOTIFY_OPTIONS options = {2, 0, 1, &type};
    return &options;
}

class Win32Source final : public PrinterSource
{
public:
    explicit Win32Source(const std::u16string& printer) : FName(ToWide(printer)) {}
    ~Win32Source() override
    {
        if (FChange != INVALID_HANDLE_VALUE)
            FindClosePrinterChangeNotification(FChange);
        if (FPrinter)
            ClosePrinter(FPrinter);
    }
    Win32Source(const Win32Source&) = delete;
    Win32Source& operator=(const Win32Source&) = delete;

    // Returns the change handle, which is signalled when the spooler has job changes, or nullptr
    // with error set. If the printer opened but notifications did not, the printer handle stays
    // open until the destructor. A zero last error becomes ERROR_NOT_SUPPORTED, so a failure is
    // never reported as 0.
    void* Open(unsigned long& error) override
    {
        if (!OpenPrinterW(FName.data(), &FPrinter, nullptr)) {
            FPrinter = nullptr;
            error = GetLastError();
            return nullptr;
        }
        FChange = FindFirstPrinterChangeNotification(FPrinter, PRINTER_CHANGE_JOB, 0, JobOptions());
        if (FChange == INVALID_HANDLE_VALUE) {
            error = GetLastError() ? GetLastError() : ERROR_NOT_SUPPORTED;
            return nullptr;
        }
        return FChange;
    }

    bool Next(std::uint32_t& change, spooler::ParsedNotify& notify) override
    {
        DWORD flags = 0;
        PRINTER_NOTIFY_INFO* info = nullptr;
        if (!FindNextPrinterChangeNotification(FChange, &flags, JobOptions(),
                                               reinterpret_cast<void**>(&info)))
            return false;
        change = flags;
        // Parsing copies every string out of the buffer, so the buffer can be freed right after.
        notify = spooler::ParseNotifyInfo(reinterpret_cast<const spooler::NotifyInfo*>(info));
        if (info)
            FreePrinterNotifyInfo(info);
        return true;
    }

    // Uses the printer handle that Open left, for the table's one lookup per job.
    std::optional<spooler::JobValues> ReadJob(std::uint32_t jobId) override
    {
        return GetJobValues(FPrinter, jobId);
    }
    std::vector<spooler::JobUpdate> ListJobs() override { return EnumJobValues(FPrinter, nullptr); }

private:
    std::wstring FName;
    HANDLE FPrinter = nullptr;
    HANDLE FChange = INVALID_HANDLE_VALUE;
};

} // namespace

std::unique_ptr<PrinterSource> CreateSpoolerSource(const std::u16string& printer)
{
    return std::make_unique<Win32Source>(printer);
}

// One printer: its source, its job table and its thread.
class SpoolerWatch::Thread
{
public:
    Thread(std::u16string printer, std::unique_ptr<PrinterSource> source, HANDLE run, HANDLE stop,
           PrinterEventSink& sink)
        : FName(std::move(printer)), FSource(std::move(source)), FRun(run), FStop(stop), FSink(sink)
    {
    }

    ~Thread()
    {
        if (FThread.joinable())
            FThread.join();
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Asks for the notifications and starts the thread; 0 or the Win32 error.
    unsigned long Start()
    {
        unsigned long error = 0;
        // Start returns 0 only on success: a failed Open that reports no error gives
        // ERROR_NOT_SUPPORTED.
        FChange = FSource->Open(error);
        if (!FChange)
            return error ? error : ERROR_NOT_SUPPORTED;
        // The thread starts only once the change handle exists, and it uses this object until the
        // destructor joins it.
        FThread = std::thread([this] { Run(); });
        return 0;
    }

private:
    // Waits for `handle` or the stop event; false on stop.
    bool WaitFor(HANDLE handle) const
    {
        const HANDLE handles[2] = {FStop, handle};
        // Stop comes first in the array, so when both handles are signalled the wait reports the
        // stop and the thread ends instead of reading.
        return WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1;
    }

    void Run()
    {
        // The table lives on this thread; its lookup asks this printer's source about a job whose
        // values are incomplete.
        spooler::PrinterJobTable table([this](std::uint32_t jobId) { return FSource->ReadJob(jobId); });
        // Suspended, the thread waits for the run event (never SuspendThread,
        // which may stop it holding the heap lock); a change that came
        // meanwhile is read once it runs again.
        while (WaitFor(FRun) && WaitFor(FChange) && WaitFor(FRun)) {
            std::uint32_t change = 0;
            spooler::ParsedNotify notify;
            // A handle that cannot be read stays signalled: end rather than spin.
            if (!FSource->Next(change, notify))
                break;
            // Lost notifications: list the printer's jobs so that none goes uncharged.
            const std::vector<spooler::JobEvent> events =
                notify.Discarded ? table.Refresh(FSource->ListJobs()) : table.Apply(change, notify);
            // Events reach the sink on this thread, in the order the table produced them.
            for (const spooler::JobEvent& event : events)
                FSink(PrinterJobEvent{event.Kind, event.JobId, FName, event.Values});
        }
    }

    std::u16string FName;
    std::unique_ptr<PrinterSource> FSource;
    HANDLE FRun;
    HANDLE FStop;
    PrinterEventSink& FSink;
    HANDLE FChange = nullptr;
    std::thread FThread;
};

SpoolerWatch::SpoolerWatch(PrinterEventSink sink)
    : SpoolerWatch(std::move(sink), ListPrinters(), CreateSpoolerSource)
{
}

SpoolerWatch::SpoolerWatch(PrinterEventSink sink, const std::vector<std::u16string>& printers,
                           const PrinterSourceFactory& sources)
    : FSink(std::move(sink))
{
    // Both events are manual-reset and start unsignalled. The threads wait until SetActive(true),
    // and a stop, once set, is seen by every thread.
    FRun = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    FStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (const std::u16string& name : printers) {
        WatchedPrinter printer{name, false, 0};
        auto thread = std::make_unique<Thread>(name, sources(name), FRun, FStop, FSink);
        // A printer whose source cannot be opened is still listed, with its error and Watching
        // false, but keeps no thread.
        printer.Error = thread->Start();
        printer.Watching = printer.Error == 0;
        if (printer.Watching)
            FThreads.push_back(std::move(thread));
        FPrinters.push_back(printer);
    }
}

SpoolerWatch::~SpoolerWatch()
{
    // Stop is set before the join so that the threads leave their waits. The handles they wait on
    // are closed only after every thread has ended.
    SetEvent(FStop);
    FThreads.clear(); // joins each thread
    CloseHandle(FRun);
    CloseHandle(FStop);
}

void SpoolerWatch::SetActive(bool active)
{
    if (active)
        SetEvent(FRun);
    else
        ResetEvent(FRun);
}

bool SpoolerWatch::Active() const
{
    // A zero-timeout wait tests a manual-reset event without resetting it.
    return WaitForSingleObject(FRun, 0) == WAIT_OBJECT_0;
}

} // namespace vantor::win
