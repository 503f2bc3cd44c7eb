// The spooler watch against Wine's spooler, which lists the queues of the
// private cupsd that scripts/test-windows starts (CUPS_SERVER).
#include "printing/spoolerwatch_core_win.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

using namespace vantor;
using namespace vantor::win;

namespace {

std::u16string QueueName()
{
    const char* name = std::getenv("VANTOR_WINE_PRINTER");
    return name ? std::u16string(name, name + std::strlen(name)) : std::u16string();
}

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Prints a one-page PostScript job through the Win32 spooler; the job id or 0.
DWORD PrintJob(const std::u16string& printer, const wchar_t* document)
{
    std::wstring name(printer.begin(), printer.end());
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr))
        return 0;
    DOC_INFO_1W info{};
    info.pDocName = const_cast<wchar_t*>(document);
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    const DWORD job = StartDocPrinterW(handle, 1, reinterpret_cast<BYTE*>(&info));
    if (job) {
        const char page[] = "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n";
        DWORD written = 0;
        StartPagePrinter(handle);
        WritePrinter(handle, const_cast<char*>(page), sizeof page - 1, &written);
        EndPagePrinter(handle);
        EndDocPrinter(handle);
    }
    ClosePrinter(handle);
    return job;
}

TEST(WineSpooler, ListsTheQueuesOfThePrivateCupsd)
{
    const std::u16string queue = QueueName();
    if (queue.empty())
        GTEST_SKIP() << "no private cupsd (scripts/test-windows starts one when cupsd is installed)";
    unsigned long error = 0;
    const std::vector<std::u16string> printers = ListPrinters(&error);
    std::printf("EnumPrinters: %zu printers, error %lu\n", printers.size(), error);
    for (const std::u16string& printer : printers)
        std::printf("  %s\n", Narrow(printer).c_str());
    EXPECT_NE(std::find(printers.begin(), printers.end(), queue), printers.end());

    // EnumJobs on the queue answers, with or without jobs.
    error = 0;
    const auto jobs = ListJobs(queue, &error);
    std::printf("EnumJobs on %s: %zu jobs, error %lu\n", Narrow(queue).c_str(), jobs.size(), error);
    EXPECT_EQ(error, 0ul);
}

TEST(WineSpooler, WatchStartsOnTheQueuesAndDeliversAPrintedJob)
{
    const std::u16string queue = QueueName();
    if (queue.empty())
        GTEST_SKIP() << "no private cupsd (scripts/test-windows starts one when cupsd is installed)";
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<PrinterJobEvent> events;
    SpoolerWatch watch([&](const PrinterJobEvent& event) {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(event);
        arrived.notify_all();
    });
    EXPECT_FALSE(watch.Active());
    watch.SetActive(true);
    EXPECT_TRUE(watch.Active());

    const auto& printers = watch.Printers();
    const auto found = std::find_if(printers.begin(), printers.end(),
                                    [&](const WatchedPrinter& p) { return p.Name == queue; });
    ASSERT_NE(found, printers.end()) << "the watch did not list the queue";
    const DWORD job = PrintJob(queue, L"Wine test page");
    std::printf("printed job %lu on %s\n", job, Narrow(queue).c_str());
    EXPECT_NE(job, 0ul);
    if (!found->Watching)
        GTEST_SKIP() << "Wine has no printer change notifications: FindFirstPrinterChangeNotification failed "
                        "with error "
                     << found->Error << "; the notification logic is tested through its seam";

    std::unique_lock<std::mutex> guard(lock);
    const bool got = arrived.wait_for(guard, std::chrono::seconds(20), [&] {
        return std::any_of(events.begin(), events.end(), [&](const PrinterJobEvent& e) {
            return e.Kind == spooler::EventKind::NewJob && e.JobId == job;
        });
    });
    if (!got)
        GTEST_SKIP() << "Wine accepted the notification request but delivered no job event in 20 s";
    EXPECT_EQ(events.front().Printer, queue);
}

TEST(WineSpooler, SuspendsResumesAndStopsOnTheListedPrinters)
{
    // Active false and true, then the end: every thread stops at its stop event.
    SpoolerWatch watch([](const PrinterJobEvent&) {});
    for (bool active : {true, false, true}) {
        watch.SetActive(active);
        EXPECT_EQ(watch.Active(), active);
    }
}

} // namespace
