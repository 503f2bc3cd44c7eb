// The Windows spooler's notification buffers turned into job events: built
// here byte for byte as the spooler lays them out. Free of Qt, so it also runs
// cross-built under Wine.
#include "notify_builder.h"

#include "printing/spoolernotify.h"

#include <gtest/gtest.h>

#include <map>

namespace vantor::spooler {
namespace {

using test::NotifyBuilder;

TEST(SpoolerNotify, ReadsTheJobFieldsOfABuffer)
{
    NotifyBuilder b;
    b.Job(7, u"\\\\PC01", u"Tesi.pdf", kStatusSpooling, 3, 0, 2, kDevModeColorColor)
        .Number(0, 0x00, 42, /*printer type*/ 0) // a printer field is passed over
        .Number(8, kFieldPagesPrinted, 1)
        .Number(8, 0x16, 5000); // total bytes: not read
    const ParsedNotify parsed = b.Parse();
    EXPECT_FALSE(parsed.Discarded);
    ASSERT_EQ(parsed.Jobs.size(), 2u);

    const JobUpdate& full = parsed.Jobs[0];
    EXPECT_EQ(full.JobId, 7u);
    EXPECT_EQ(full.Values.MachineName, u"\\\\PC01");
    EXPECT_EQ(full.Values.Document, u"Tesi.pdf");
    EXPECT_EQ(full.Values.Copies, 2);
    EXPECT_EQ(full.Values.Color, true);
    EXPECT_EQ(full.Values.Status, kStatusSpooling);
    EXPECT_EQ(full.Values.TotalPages, 3);
    EXPECT_EQ(full.Values.PagesPrinted, 0);
    EXPECT_TRUE(full.Values.Complete());

    // Only what the notification carried is known.
    const JobUpdate& partial = parsed.Jobs[1];
    EXPECT_EQ(partial.JobId, 8u);
    EXPECT_EQ(partial.Values.PagesPrinted, 1);
    EXPECT_FALSE(partial.Values.MachineName);
    EXPECT_FALSE(partial.Values.Document);
    EXPECT_FALSE(partial.Values.Copies);
    EXPECT_FALSE(partial.Values.TotalPages);
    EXPECT_FALSE(partial.Values.Complete());
}

TEST(SpoolerNotify, MalformedOrShortDataIsReadSafely)
{
    // A text without its NUL stops at its byte count; a monochrome DEVMODE; a
    // DEVMODE too short for the colour field; a null text.
    char16_t unterminated[] = {u'P', u'C', u'9', u'X'};
    NotifyBuilder b;
    b.Buffer(1, kFieldMachineName, 3 * sizeof(char16_t), unterminated)
        .DevMode(1, 4, 1)
        .DevMode(2, 3, kDevModeColorColor, kDevModeColorOffset)
        .Buffer(3, kFieldDocument, 10, nullptr)
        .DevMode(4, 1, 2, 10);
    const ParsedNotify parsed = b.Parse();
    ASSERT_EQ(parsed.Jobs.size(), 4u);
    EXPECT_EQ(parsed.Jobs[0].Values.MachineName, u"PC9");
    EXPECT_EQ(parsed.Jobs[0].Values.Color, false);
    EXPECT_EQ(parsed.Jobs[0].Values.Copies, 4);
    EXPECT_EQ(parsed.Jobs[1].Values.Copies, 3);
    EXPECT_FALSE(parsed.Jobs[1].Values.Color);
    EXPECT_FALSE(parsed.Jobs[2].Values.Document);
    EXPECT_FALSE(parsed.Jobs[3].Values.Copies);

    EXPECT_TRUE(ParseNotifyInfo(nullptr).Jobs.empty());
    EXPECT_TRUE(NotifyBuilder().Flags(kInfoDiscarded).Parse().Discarded);
}

TEST(SpoolerNotify, ClassifiesByChangeAndStatus)
{
    const struct
    {
        std::uint32_t change;
        std::uint32_t status;
        std::optional<EventKind> kind;
    } cases[] = {
        {kChangeAddJob, kStatusPrinted, EventKind::NewJob},
        {kChangeAddJob | kChangeDeleteJob, 0, EventKind::NewJob},
        {kChangeDeleteJob, kStatusDeleting, EventKind::JobComplete},
        {kChangeSetJob, kStatusPrinted | kStatusDeleting, EventKind::JobComplete},
        {kChangeSetJob, kStatusDeleting | kStatusPrinting, std::nullopt},
        {kChangeSetJob, kStatusSpooling, EventKind::JobChange},
        {kChangeSetJob, kStatusPrinting, EventKind::JobChange},
        {kChangeSetJob, kStatusError, EventKind::JobChange},
        {kChangeSetJob, kStatusOffline, EventKind::JobChange},
        {kChangeSetJob, kStatusPaperOut, EventKind::JobChange},
        {kChangeSetJob, kStatusPaused, EventKind::JobChange},
        {kChangeSetJob, 0, std::nullopt},
        {kChangeSetJob, 0x1000, std::nullopt}, // complete without "printed"
        {kChangeWriteJob, 0, EventKind::JobChange},
        {0, kStatusPrinted, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "change " << c.change << " status " << c.status);
        EXPECT_EQ(Classify(c.change, c.status), c.kind);
    }
}

// A spooler that answers GetJob from a script and counts the questions.
struct ScriptedSpooler
{
    std::map<std::uint32_t, JobValues> jobs;
    int asked = 0;
    JobLookup Lookup()
    {
        return [this](std::uint32_t id) -> std::optional<JobValues> {
            ++asked;
            const auto it = jobs.find(id);
            return it == jobs.end() ? std::nullopt : std::optional<JobValues>(it->second);
        };
    }
};

TEST(SpoolerJobTable, AJobNeverInheritsAnotherJobsValues)
{
    // Two computers print on one printer. The second job's notifications lack
    // the machine name, the document and the DEVMODE: they come from GetJob,
    // never from the first job.
    ScriptedSpooler spooler;
    JobValues second;
    second.MachineName = u"\\\\PC02";
    second.Document = u"Foto.jpg";
    second.Color = false;
    second.Copies = 1;
    second.TotalPages = 2;
    second.PagesPrinted = 0;
    second.Status = kStatusSpooling;
    spooler.jobs[12] = second;
    PrinterJobTable table(spooler.Lookup());

    auto events = table.Apply(
        kChangeAddJob, NotifyBuilder().Job(11, u"\\\\PC01", u"Tesi.pdf", kStatusSpooling, 3, 0, 2).Parse());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, EventKind::NewJob);
    EXPECT_EQ(spooler.asked, 0); // a full notification needs no question

    events = table.Apply(kChangeAddJob, NotifyBuilder().Number(12, kFieldStatus, kStatusSpooling).Parse());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, EventKind::NewJob);
    EXPECT_EQ(events[0].Values.MachineName, u"\\\\PC02");
    EXPECT_EQ(events[0].Values.Document, u"Foto.jpg");
    EXPECT_EQ(events[0].Values.Color, false);
    EXPECT_EQ(spooler.asked, 1);

    // Page counts of each job come only with that job's notifications.
    events = table.Apply(kChangeSetJob, NotifyBuilder()
                                            .Number(11, kFieldStatus, kStatusPrinted)
                                            .Number(11, kFieldPagesPrinted, 3)
                                            .Number(12, kFieldStatus, kStatusPrinting)
                                            .Number(12, kFieldPagesPrinted, 1)
                                            .Parse());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Kind, EventKind::JobComplete);
    EXPECT_EQ(events[0].Values.MachineName, u"\\\\PC01");
    EXPECT_EQ(events[0].Values.TotalPages, 3);
    EXPECT_EQ(events[0].Values.PagesPrinted, 3);
    EXPECT_EQ(events[0].Values.Copies, 2);
    EXPECT_EQ(events[1].Kind, EventKind::JobChange);
    EXPECT_EQ(events[1].Values.MachineName, u"\\\\PC02");
    EXPECT_EQ(events[1].Values.TotalPages, 2);
    EXPECT_EQ(events[1].Values.PagesPrinted, 1);
    EXPECT_EQ(spooler.asked, 1); // each job is asked about at most once
}

TEST(SpoolerJobTable, ADeletedJobsNumberStartsAfresh)
{
    ScriptedSpooler spooler; // GetJob knows nothing
    PrinterJobTable table(spooler.Lookup());
    table.Apply(kChangeAddJob, NotifyBuilder().Job(5, u"\\\\PC01", u"A.pdf", kStatusSpooling, 1, 0).Parse());
    auto events =
        table.Apply(kChangeDeleteJob, NotifyBuilder().Number(5, kFieldStatus, kStatusDeleting).Parse());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Kind, EventKind::JobComplete);
    EXPECT_EQ(events[0].Values.MachineName, u"\\\\PC01");
    EXPECT_EQ(table.Size(), 0u);

    // The spooler reuses 5 for a job of another computer whose machine name
    // arrives late: the old name is gone, not carried over.
    events = table.Apply(kChangeAddJob, NotifyBuilder().Number(5, kFieldStatus, kStatusSpooling).Parse());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].Values.MachineName);
    events = table.Apply(
        kChangeAddJob | kChangeSetJob,
        NotifyBuilder().Text(5, kFieldMachineName, u"\\\\PC03").Number(6, kFieldStatus, 0).Parse());
    // 5 is not announced twice: it changed, with its own name now; 6 is new.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].JobId, 5u);
    EXPECT_EQ(events[0].Kind, EventKind::JobChange);
    EXPECT_EQ(events[0].Values.MachineName, u"\\\\PC03");
    EXPECT_EQ(events[1].JobId, 6u);
    EXPECT_EQ(events[1].Kind, EventKind::NewJob);
}

TEST(SpoolerJobTable, LostNotificationsAreMadeUpFromTheJobList)
{
    PrinterJobTable table;
    table.Apply(kChangeAddJob, NotifyBuilder().Job(1, u"\\\\PC01", u"A.pdf", kStatusPrinting, 2, 1).Parse());
    table.Apply(kChangeAddJob, NotifyBuilder().Job(2, u"\\\\PC02", u"B.pdf", kStatusSpooling, 4, 0).Parse());

    // The buffer flagged DISCARDED: job 1 left the queue, 2 has printed, 3 is
    // new. The list comes from EnumJobs.
    ASSERT_TRUE(NotifyBuilder().Flags(kInfoDiscarded).Parse().Discarded);
    auto listed = [](std::uint32_t id, const char16_t* machine, std::uint32_t status, int total,
                     int printed) {
        JobUpdate job{id, {}};
        job.Values.MachineName = machine;
        job.Values.Document = u"doc";
        job.Values.Color = false;
        job.Values.Copies = 1;
        job.Values.Status = status;
        job.Values.TotalPages = total;
        job.Values.PagesPrinted = printed;
        return job;
    };
    const auto events = table.Refresh(
        {listed(2, u"\\\\PC02", kStatusPrinted, 4, 4), listed(3, u"\\\\PC03", kStatusSpooling, 1, 0)});
    struct Expected
    {
        EventKind kind;
        std::uint32_t id;
        const char16_t* machine;
        int printed;
    } expected[] = {{EventKind::JobComplete, 2, u"\\\\PC02", 4},
                    {EventKind::NewJob, 3, u"\\\\PC03", 0},
                    {EventKind::JobComplete, 1, u"\\\\PC01", 1}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].Kind, expected[i].kind);
        EXPECT_EQ(events[i].JobId, expected[i].id);
        EXPECT_EQ(events[i].Values.MachineName, expected[i].machine);
        EXPECT_EQ(events[i].Values.PagesPrinted, expected[i].printed);
    }
    EXPECT_EQ(table.Size(), 2u);
}

} // namespace
} // namespace vantor::spooler
