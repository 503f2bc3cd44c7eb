// The watching threads of the spooler watch under Wine, with real threads and
// kernel events, driven through the source seam: Wine's spooler has no change
// notifications, so the notifications come from the test.
#include "notify_builder.h"

#include "printing/spoolerwatch_core_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

using namespace vantor;
using namespace vantor::win;
using spooler::EventKind;
using test::NotifyBuilder;

namespace {

// What the fake sources read, shared with the test.
struct Script
{
    std::mutex lock;
    std::map<std::u16string, std::deque<std::pair<std::uint32_t, spooler::ParsedNotify>>> queued;
    std::map<std::u16string, HANDLE> changes;
    std::map<std::u16string, std::vector<spooler::JobUpdate>> listed;
    std::map<std::u16string, unsigned long> openErrors;
    bool failReads = false;
    int reads = 0;

    void Push(const std::u16string& printer, std::uint32_t change, const spooler::ParsedNotify& notify)
    {
        std::lock_guard<std::mutex> guard(lock);
        queued[printer].emplace_back(change, notify);
        SetEvent(changes.at(printer));
    }
};

class FakeSource final : public PrinterSource
{
public:
    FakeSource(Script& script, std::u16string printer) : FScript(script), FPrinter(std::move(printer)) {}
    ~FakeSource() override
    {
        if (FChange)
            CloseHandle(FChange);
    }
    FakeSource(const FakeSource&) = delete;
    FakeSource& operator=(const FakeSource&) = delete;

    void* Open(unsigned long& error) override
    {
        std::lock_guard<std::mutex> guard(FScript.lock);
        if (FScript.openErrors.count(FPrinter)) {
            error = FScript.openErrors[FPrinter];
            return nullptr;
        }
        FChange = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        FScript.changes[FPrinter] = FChange;
        return FChange;
    }

    bool Next(std::uint32_t& change, spooler::ParsedNotify& notify) override
    {
        std::lock_guard<std::mutex> guard(FScript.lock);
        ++FScript.reads;
        if (FScript.failReads) {
            SetEvent(FChange); // like a broken handle: still signalled
            return false;
        }
        auto& queue = FScript.queued[FPrinter];
        if (queue.empty())
            return true;
        change = queue.front().first;
        notify = queue.front().second;
        queue.pop_front();
        if (!queue.empty())
            SetEvent(FChange);
        return true;
    }

    std::optional<spooler::JobValues> ReadJob(std::uint32_t) override { return std::nullopt; }

    std::vector<spooler::JobUpdate> ListJobs() override
    {
        std::lock_guard<std::mutex> guard(FScript.lock);
        return FScript.listed[FPrinter];
    }

private:
    Script& FScript;
    std::u16string FPrinter;
    HANDLE FChange = nullptr;
};

class WineSpoolerThreads : public ::testing::Test
{
protected:
    std::unique_ptr<SpoolerWatch> Watch(const std::vector<std::u16string>& printers)
    {
        return std::make_unique<SpoolerWatch>(
            [this](const PrinterJobEvent& event) {
                std::lock_guard<std::mutex> guard(lock);
                events.push_back(event);
                arrived.notify_all();
            },
            printers,
            [this](const std::u16string& printer) { return std::make_unique<FakeSource>(script, printer); });
    }

    // Waits until `count` events have arrived; false after `ms`.
    bool WaitEvents(std::size_t count, int ms = 10000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::milliseconds(ms), [&] { return events.size() >= count; });
    }

    std::vector<PrinterJobEvent> Events()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events;
    }

    Script script;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<PrinterJobEvent> events;
};

TEST_F(WineSpoolerThreads, TwoComputersOnOnePrinterKeepTheirOwnValues)
{
    auto watch = Watch({u"Laser", u"Colore"});
    watch->SetActive(true);
    using spooler::kChangeAddJob, spooler::kChangeSetJob, spooler::kChangeDeleteJob;
    script.Push(u"Laser", kChangeAddJob,
                NotifyBuilder().Job(11, u"\\\\PC01", u"Tesi.pdf", spooler::kStatusSpooling, 3, 0, 2).Parse());
    script.Push(u"Laser", kChangeAddJob,
                NotifyBuilder()
                    .Text(12, spooler::kFieldMachineName, u"\\\\PC02")
                    .Number(12, spooler::kFieldStatus, spooler::kStatusSpooling)
                    .Parse());
    script.Push(u"Colore", kChangeAddJob,
                NotifyBuilder().Job(11, u"\\\\PC03", u"Foto.jpg", spooler::kStatusSpooling, 1, 0).Parse());
    ASSERT_TRUE(WaitEvents(3));
    // Only pages: the rest of each record is the job's own.
    script.Push(u"Laser", kChangeSetJob,
                NotifyBuilder()
                    .Number(12, spooler::kFieldStatus, spooler::kStatusPrinted)
                    .Number(12, spooler::kFieldTotalPages, 1)
                    .Number(12, spooler::kFieldPagesPrinted, 1)
                    .Parse());
    script.Push(u"Laser", kChangeDeleteJob,
                NotifyBuilder().Number(11, spooler::kFieldPagesPrinted, 3).Parse());
    ASSERT_TRUE(WaitEvents(5));

    std::map<std::pair<std::u16string, std::uint32_t>, std::vector<PrinterJobEvent>> byJob;
    for (const PrinterJobEvent& event : Events())
        byJob[{event.Printer, event.JobId}].push_back(event);
    const auto& first = byJob[{u"Laser", 11}];
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].Kind, EventKind::JobComplete);
    EXPECT_EQ(first[1].Values.MachineName, u"\\\\PC01");
    EXPECT_EQ(first[1].Values.Copies, 2);
    EXPECT_EQ(first[1].Values.PagesPrinted, 3);
    const auto& second = byJob[{u"Laser", 12}];
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].Kind, EventKind::JobComplete);
    EXPECT_EQ(second[1].Values.MachineName, u"\\\\PC02");
    EXPECT_FALSE(second[1].Values.Document); // never told, not the other job's
    EXPECT_FALSE(second[1].Values.Copies);
    const auto& other = byJob[{u"Colore", 11}];
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].Values.MachineName, u"\\\\PC03");
}

TEST_F(WineSpoolerThreads, ASuspendedWatchHoldsItsNotificationsUntilResumed)
{
    auto watch = Watch({u"Laser"});
    EXPECT_FALSE(watch->Active());
    script.Push(u"Laser", spooler::kChangeAddJob,
                NotifyBuilder().Job(1, u"\\\\PC01", u"A.pdf", spooler::kStatusSpooling, 1, 0).Parse());
    EXPECT_FALSE(WaitEvents(1, 300));
    watch->SetActive(true);
    ASSERT_TRUE(WaitEvents(1));
    watch->SetActive(false);
    script.Push(u"Laser", spooler::kChangeSetJob,
                NotifyBuilder().Number(1, spooler::kFieldStatus, spooler::kStatusPrinted).Parse());
    EXPECT_FALSE(WaitEvents(2, 300));
    watch->SetActive(true);
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(Events()[1].Kind, EventKind::JobComplete);
}

TEST_F(WineSpoolerThreads, LostNotificationsAreMadeUpFromTheJobList)
{
    auto watch = Watch({u"Laser"});
    watch->SetActive(true);
    script.Push(u"Laser", spooler::kChangeAddJob,
                NotifyBuilder().Job(1, u"\\\\PC01", u"A.pdf", spooler::kStatusPrinting, 2, 1).Parse());
    ASSERT_TRUE(WaitEvents(1));
    spooler::JobUpdate printed{1, {}};
    printed.Values.Status = spooler::kStatusPrinted;
    printed.Values.TotalPages = 2;
    printed.Values.PagesPrinted = 2;
    {
        std::lock_guard<std::mutex> guard(script.lock);
        script.listed[u"Laser"] = {printed};
    }
    script.Push(u"Laser", spooler::kChangeSetJob, NotifyBuilder().Flags(spooler::kInfoDiscarded).Parse());
    ASSERT_TRUE(WaitEvents(2));
    const PrinterJobEvent done = Events()[1];
    EXPECT_EQ(done.Kind, EventKind::JobComplete);
    EXPECT_EQ(done.Values.PagesPrinted, 2);
    EXPECT_EQ(done.Values.MachineName, u"\\\\PC01");
}

TEST_F(WineSpoolerThreads, PrintersThatCannotBeWatchedAreReportedAndTheOthersWatched)
{
    script.openErrors[u"Rotta"] = ERROR_ACCESS_DENIED;
    auto watch = Watch({u"Rotta", u"Laser"});
    ASSERT_EQ(watch->Printers().size(), 2u);
    EXPECT_FALSE(watch->Printers()[0].Watching);
    EXPECT_EQ(watch->Printers()[0].Error, static_cast<unsigned long>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(watch->Printers()[1].Watching);
    watch->SetActive(true);
    script.Push(u"Laser", spooler::kChangeAddJob,
                NotifyBuilder().Job(3, u"\\\\PC01", u"A.pdf", spooler::kStatusSpooling, 1, 0).Parse());
    EXPECT_TRUE(WaitEvents(1));
}

TEST_F(WineSpoolerThreads, AnUnreadableHandleEndsTheThreadInsteadOfSpinning)
{
    auto watch = Watch({u"Laser"});
    watch->SetActive(true);
    {
        std::lock_guard<std::mutex> guard(script.lock);
        script.failReads = true;
    }
    script.Push(u"Laser", spooler::kChangeAddJob, NotifyBuilder().Parse());
    Sleep(300);
    std::lock_guard<std::mutex> guard(script.lock);
    EXPECT_EQ(script.reads, 1);
}

TEST_F(WineSpoolerThreads, EndsPromptlyWhateverTheThreadsWaitFor)
{
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "waiting for a change" : "suspended");
        auto watch = Watch({u"Laser", u"Colore", u"Terza"});
        watch->SetActive(active);
        const auto started = std::chrono::steady_clock::now();
        watch.reset(); // joins every thread
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    }
}

} // namespace
