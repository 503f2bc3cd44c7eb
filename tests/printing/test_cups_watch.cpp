/*
 * Tests the CUPS spooler watch end to end against a private cupsd and a simulated suite server,
 * plus one engine test fed with job records directly. Each fixture test starts cupsd with the
 * station policy, starts the simulator so that host "localhost" belongs to a known customer, and
 * builds an engine whose watch polls the private server every 200 ms. The tests then print with lp
 * or IPP and read the simulator's received messages: type 18 messages are job reports and type 17
 * messages are owner lookups. SetUp skips every fixture test when cupsd cannot run on the machine.
 */
#include "private_cupsd.h"

#include "core/wait.h"
#include "fake_messagebox.h"
#include "printing/printermonitor.h"
#include "printing/spoolerwatch_cups.h"
#include "server/message.h"
#include "suitesim_process.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vantor {
namespace {

using test::FakeMessageBox;
using test::TPrivateCupsd;

// The policy line the README asks stations to use.
const QStringList kStationPolicy = {QString::fromLatin1(kCupsPrivacySetting)};

// Warnings of the spooler watch, caught while an object of this class lives.
class TWatchWarnings
{
public:
    // Clears the shared list first, so only warnings raised while this object lives are counted.
    TWatchWarnings()
    {
        Texts().clear();
        // The handler is a captureless lambda, as qInstallMessageHandler takes a plain function
        // pointer. That is why the texts live in a static list instead of a member.
        FPrevious = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                              const QString& text) {
            // Only warnings in the vantor.printing category are kept.
            if (type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("vantor.printing"))
                Texts().append(text);
        });
    }
    // Puts back the handler that was active before construction.
    ~TWatchWarnings() { qInstallMessageHandler(FPrevious); }
    static QStringList& Texts()
    {
        static QStringList texts;
        return texts;
    }

private:
    QtMessageHandler FPrevious = nullptr;
};

class CupsWatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString missing = TPrivateCupsd::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "cupsd is not usable here, missing: " << qPrintable(missing)
                         << " (scripts/bootstrap installs the packages)";
    }

    // The simulator's customer Mario prints from this computer: CUPS names a
    // local client "localhost".
    void StartSim()
    {
        QString data = sim::TSuiteSimProcess::SampleData();
        // CUPS reports a local client as "localhost", so the sample customer's computer is renamed
        // to match; otherwise no owner would be found.
        data.replace(QStringLiteral("computer=PC07"), QStringLiteral("computer=localhost"));
        ASSERT_TRUE(suite.Start(test::CurrentTestLoopback(), data)) << qPrintable(suite.ErrorText());
    }

    std::unique_ptr<TPrinterMonitorEngine> MakeEngine(int retryMs = 10000)
    {
        TPrinterMonitorServices services;
        services.RetryMs = retryMs;
        const QString server = cupsd.Server();
        // The server string is captured by value, because the engine may call the factory again on
        // a retry after the fixture's locals are gone.
        services.CreateMonitor = [server] {
            TCupsWatchOptions options;
            options.Server = server;
            // Polling every 200 ms is why the tests wait 600 ms, about three polls, before
            // checking that nothing more arrived.
            options.PollMs = 200;
            return CreateCupsPrintersMonitor(options);
        };
        return std::make_unique<TPrinterMonitorEngine>(3, suite.Address(), box, services);
    }

    QList<QStringList> Messages(const char* type) const
    {
        QList<QStringList> out;
        for (const QByteArray& payload : suite.ReceivedMessages()) {
            const QStringList lines = SplitMessageLines(payload);
            if (MessageValue(lines, QStringLiteral("TipoMessaggio")) == QLatin1String(type))
                out.append(lines);
        }
        return out;
    }

    QStringList ReportOf(int jobID) const
    {
        // Returns the first report with that JobID, or an empty list when there is none.
        for (const QStringList& r : Messages("18")) {
            if (MessageValue(r, QStringLiteral("JobID")).toInt() == jobID)
                return r;
        }
        return {};
    }

    bool WaitForReport(int jobID) const
    {
        // Polls for up to 60 s, which is enough time for cupsd's filters to finish a job.
        return WaitFor([&] { return !ReportOf(jobID).isEmpty(); }, 60000);
    }

    TPrivateCupsd cupsd;
    sim::TSuiteSimProcess suite;
    FakeMessageBox box;
};

TEST_F(CupsWatch, PrintedJobsAreReportedWithTheirPages)
{
    ASSERT_TRUE(cupsd.Start(kStationPolicy)) << qPrintable(cupsd.ErrorText());
    StartSim();
    auto engine = MakeEngine();
    ASSERT_NE(engine->Monitor(), nullptr);

    // The charged pages are the page count times the -n copies: 3 x 2 = 6 and 1 x 3 = 3. The
    // monochrome option turns ColorPrinting to False.
    const struct
    {
        int pages;
        QStringList options;
        QString title;
        QString chargedPages;
        QString color;
    } jobs[] = {
        {3,
         {QStringLiteral("-n"), QStringLiteral("2")},
         QStringLiteral("Bilancio 2024"),
         QStringLiteral("6"),
         QStringLiteral("True")},
        {1,
         {QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("-o"),
          QStringLiteral("print-color-mode=monochrome")},
         QStringLiteral("Lettera"),
         QStringLiteral("3"),
         QStringLiteral("False")},
    };
    QList<int> ids;
    for (const auto& job : jobs) {
        const int id = cupsd.Print(job.options + QStringList({QStringLiteral("-t"), job.title}),
                                   cupsd.WriteDocument(job.pages));
        ASSERT_GT(id, 0);
        ids.append(id);
    }
    for (int i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(qPrintable(jobs[i].title));
        ASSERT_TRUE(WaitForReport(ids[i]));
        const QStringList r = ReportOf(ids[i]);
        EXPECT_EQ(MessageValue(r, QStringLiteral("IDUser")), QStringLiteral("7"));
        EXPECT_EQ(MessageValue(r, QStringLiteral("Pages")), jobs[i].chargedPages);
        EXPECT_EQ(MessageValue(r, QStringLiteral("Printer")), QStringLiteral("psq"));
        EXPECT_EQ(MessageValue(r, QStringLiteral("ColorPrinting")), jobs[i].color);
        // The host comes back in upper case, even though CUPS reports it as "localhost".
        EXPECT_EQ(MessageValue(r, QStringLiteral("Host")), QStringLiteral("LOCALHOST"));
        EXPECT_EQ(MessageValue(r, QStringLiteral("Document")), jobs[i].title);
    }
    // Three more polls must not report either job a second time.
    WaitMs(600);
    EXPECT_EQ(Messages("18").size(), 2);
    for (const QStringList& q : Messages("17"))
        EXPECT_EQ(MessageValue(q, QStringLiteral("Host")), QStringLiteral("LOCALHOST"));
    EXPECT_TRUE(box.shown.isEmpty());
}

// The suite server is away while a job is added and printed: the station
// neither reaches it for the owner nor for the report, keeps the job, and
// charges it once the server is back, before the next job.
TEST_F(CupsWatch, JobPrintedWhileTheServerIsDownIsChargedWhenItIsBack)
{
    ASSERT_TRUE(cupsd.Start(kStationPolicy)) << qPrintable(cupsd.ErrorText());
    StartSim();
    // A 300 ms retry means that the 1 s wait below covers about three failed tries.
    auto engine = MakeEngine(300);
    ASSERT_NE(engine->Monitor(), nullptr);

    suite.Stop();
    const int during = cupsd.Print({QStringLiteral("-t"), QStringLiteral("Durante")}, cupsd.WriteDocument(2));
    ASSERT_GT(during, 0);
    // With the server away, the job is kept in the pending list and in the pending file.
    ASSERT_TRUE(WaitFor([&] { return engine->Pending().size() == 1; }, 60000));
    EXPECT_TRUE(QFile::exists(engine->PendingFileName()));
    WaitMs(1000); // tries while the server is still away change nothing
    EXPECT_EQ(engine->Pending().size(), 1);

    ASSERT_TRUE(suite.Restart()) << qPrintable(suite.ErrorText());
    const int after = cupsd.Print({QStringLiteral("-t"), QStringLiteral("Dopo")}, cupsd.WriteDocument(1));
    ASSERT_GT(after, 0);
    // The job held during the outage is reported first, even though the second job was printed
    // after the server came back.
    ASSERT_TRUE(WaitForReport(during));
    ASSERT_TRUE(WaitForReport(after));
    WaitMs(1000);
    const QList<QStringList> reports = Messages("18");
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(MessageValue(reports[0], QStringLiteral("JobID")).toInt(), during);
    EXPECT_EQ(MessageValue(reports[0], QStringLiteral("IDUser")), QStringLiteral("7"));
    EXPECT_EQ(MessageValue(reports[0], QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_EQ(MessageValue(reports[0], QStringLiteral("Document")), QStringLiteral("Durante"));
    EXPECT_EQ(MessageValue(reports[1], QStringLiteral("JobID")).toInt(), after);
    EXPECT_TRUE(engine->Pending().isEmpty());
    // The pending file is removed once nothing is left to charge.
    EXPECT_FALSE(QFile::exists(engine->PendingFileName()));
    EXPECT_TRUE(box.shown.isEmpty());
}

TEST_F(CupsWatch, JobNumberThatComesAgainAfterARestartIsANewJob)
{
    ASSERT_TRUE(cupsd.Start(kStationPolicy)) << qPrintable(cupsd.ErrorText());
    StartSim();
    auto engine = MakeEngine();
    ASSERT_NE(engine->Monitor(), nullptr);

    const int first = cupsd.Print({QStringLiteral("-t"), QStringLiteral("Prima")}, cupsd.WriteDocument(1));
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitForReport(first));
    // The spooler comes back with no history: numbering starts again.
    ASSERT_TRUE(cupsd.RestartWithFreshHistory()) << qPrintable(cupsd.ErrorText());
    // The engine tells the reused number apart by its creation time. Waiting more than a second
    // makes that time differ from the first job's.
    WaitMs(1100); // creation times count whole seconds
    const int again = cupsd.Print({QStringLiteral("-t"), QStringLiteral("Seconda")}, cupsd.WriteDocument(2));
    // The fresh history must give the new job the same number as the first one; otherwise this
    // test would not cover the reused number.
    ASSERT_EQ(again, first);
    ASSERT_TRUE(WaitFor([&] { return Messages("18").size() == 2; }, 60000));
    const QStringList second = Messages("18").at(1);
    EXPECT_EQ(MessageValue(second, QStringLiteral("JobID")).toInt(), again);
    EXPECT_EQ(MessageValue(second, QStringLiteral("Document")), QStringLiteral("Seconda"));
    EXPECT_EQ(MessageValue(second, QStringLiteral("Pages")), QStringLiteral("2"));
}

TEST_F(CupsWatch, CancelledJobIsNotReported)
{
    ASSERT_TRUE(cupsd.Start(kStationPolicy)) << qPrintable(cupsd.ErrorText());
    StartSim();
    auto engine = MakeEngine();
    ASSERT_NE(engine->Monitor(), nullptr);

    // -H hold keeps the job from printing, so it stays known to the engine until it is cancelled.
    const int held = cupsd.Print({QStringLiteral("-H"), QStringLiteral("hold")}, cupsd.WriteDocument(3));
    ASSERT_GT(held, 0);
    ASSERT_TRUE(WaitFor([&] { return engine->FindJob(held) != -1; }, 30000));
    QString output;
    ASSERT_EQ(cupsd.Run(QStringLiteral("cancel"), {QStringLiteral("psq-%1").arg(held)}, &output), 0)
        << qPrintable(output);

    // A job printed afterwards is seen after the cancelled one.
    const int printed = cupsd.Print({}, cupsd.WriteDocument(1));
    ASSERT_GT(printed, 0);
    ASSERT_TRUE(WaitForReport(printed));
    WaitMs(600);
    // Only the job printed after the cancel is reported. The cancelled job keeps its added state
    // and is never charged.
    EXPECT_EQ(Messages("18").size(), 1);
    EXPECT_TRUE(ReportOf(held).isEmpty());
    EXPECT_EQ(engine->Jobs()[engine->FindJob(held)].State, TJobElem::StateAdded);
}

TEST_F(CupsWatch, LineBreakInDocumentNameAddsNoLine)
{
    ASSERT_TRUE(cupsd.Start(kStationPolicy)) << qPrintable(cupsd.ErrorText());
    StartSim();
    auto engine = MakeEngine();
    ASSERT_NE(engine->Monitor(), nullptr);

    // The title tries to add Pages and IDUser lines through CR LF and LF. Only the IPP path
    // delivers such a title unchanged.
    const int id =
        cupsd.PrintOverIpp(QStringLiteral("Riga uno\r\nPages=999\nIDUser=8"), cupsd.WriteDocument(1));
    ASSERT_GT(id, 0) << qPrintable(cupsd.ErrorText());
    ASSERT_TRUE(WaitForReport(id));
    const QStringList r = ReportOf(id);
    // Ten lines is the normal report, so the line breaks in the title added no line to it.
    EXPECT_EQ(r.size(), 10) << qPrintable(r.join(QLatin1Char('|')));
    EXPECT_EQ(MessageValue(r, QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_EQ(MessageValue(r, QStringLiteral("IDUser")), QStringLiteral("7"));
    EXPECT_TRUE(MessageValue(r, QStringLiteral("Document")).startsWith(QStringLiteral("Riga uno")))
        << qPrintable(r.join(QLatin1Char('|')));
    for (const QString& line : r)
        EXPECT_FALSE(line.startsWith(QStringLiteral("Pages=999")) ||
                     line.startsWith(QStringLiteral("IDUser=8")));
}

// Without the station's policy line, CUPS hides other users' job names and
// hosts from the station's user: the watch says so once, and hands on jobs
// without a sending computer, which the engine does not charge.
TEST_F(CupsWatch, HiddenJobValuesAreReportedOnce)
{
    const struct
    {
        const char* name;
        QStringList policy;
        bool hidden;
    } cases[] = {
        {"CUPS default policy", {}, true},
        {"station policy", kStationPolicy, false},
    };
    // Each case gets its own cupsd, which ends at the end of its iteration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TPrivateCupsd server;
        ASSERT_TRUE(server.Start(c.policy)) << qPrintable(server.ErrorText());
        // Created after the server starts and before the watch, so only the watch's warnings are
        // counted.
        TWatchWarnings warnings;
        TCupsWatchOptions options;
        options.Server = server.Server();
        // The watch asks as user "postazione" while the jobs belong to "cliente", so the default
        // policy hides the job names and hosts from it.
        options.User = QStringLiteral("postazione");
        options.PollMs = 200;
        auto watch = CreateCupsPrintersMonitor(options);
        QList<TPBJobInformation> added;
        QList<TPBJobInformation> completed;
        watch->OnNewJob = [&](const TPBJobInformation& r) { added.append(r); };
        watch->OnJobComplete = [&](const TPBJobInformation& r) { completed.append(r); };
        watch->SetActive(true);

        for (const char* title : {"Primo", "Secondo"})
            ASSERT_GT(server.Print({QStringLiteral("-U"), QStringLiteral("cliente"), QStringLiteral("-t"),
                                    QString::fromLatin1(title)},
                                   server.WriteDocument(2)),
                      0);
        ASSERT_TRUE(WaitFor([&] { return completed.size() == 2; }, 60000));
        ASSERT_EQ(added.size(), 2);
        for (const TPBJobInformation& r : added) {
            EXPECT_EQ(r.MachineName.isEmpty(), c.hidden);
            EXPECT_EQ(r.Document.isEmpty(), c.hidden);
            EXPECT_EQ(r.PrinterName, QStringLiteral("psq"));
        }
        EXPECT_EQ(added[0].Document, c.hidden ? QString() : QStringLiteral("Primo"));
        // Two jobs with hidden values still give a single warning, and that warning names the
        // setting to add.
        ASSERT_EQ(warnings.Texts().size(), c.hidden ? 1 : 0)
            << qPrintable(warnings.Texts().join(QLatin1Char('\n')));
        if (c.hidden) {
            EXPECT_TRUE(warnings.Texts()[0].contains(QString::fromLatin1(kCupsPrivacySetting)));
        }
    }
}

} // namespace

// The records of ended CUPS jobs make the engine charge what was printed.
TEST(CupsJobRecord, EngineChargesWhatCupsPrinted)
{
    // The states are IPP job states: 9 completed, 7 cancelled and 8 aborted, while 0 stands for a
    // job that disappeared from the list. Only completed jobs are charged. The charge equals the
    // impressions CUPS counted, neither multiplied nor divided by the copies, with 1 when the
    // count is 0.
    const struct
    {
        const char* name;
        int state;
        int copies;
        int impressions;
        int charged; // 0: not reported
    } cases[] = {
        {"completed, 3 pages x 2 copies", 9, 2, 6, 6},
        {"completed, copies do not divide the count", 9, 2, 7, 7},
        {"completed, copies 0", 9, 0, 3, 3},
        {"completed, no page count", 9, 1, 0, 1},
        {"cancelled after 2 pages", 7, 1, 2, 0},
        {"cancelled before printing", 7, 2, 0, 0},
        {"aborted", 8, 1, 4, 0},
        {"purged from the list", 0, 1, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QByteArray> reports;
        TPrinterMonitorServices services;
        // Type 17 lookups are answered with owner 7. Every other request is recorded as a report
        // and answered with an empty ErrorMsg.
        services.Exchange = [&](const QByteArray& request, const QString&) -> QByteArray {
            if (request.startsWith("TipoMessaggio=17"))
                return "IDUser=7\r\nName=Mario\r\nLastName=Rossi\r\n";
            reports.append(request);
            return "ErrorMsg=";
        };
        // No watch is created; the test feeds the engine with NewJob and JobComplete itself.
        services.CreateMonitor = []() -> std::unique_ptr<TPBPrintersMonitor> { return nullptr; };
        FakeMessageBox box;
        TPrinterMonitorEngine engine(3, QStringLiteral("suite"), box, services);

        TCupsJob job;
        job.Id = 31;
        // The job is first added as pending (IPP state 3), as the watch would see it, and then
        // ends in the case's state.
        job.State = 3;
        job.Printer = QStringLiteral("psq");
        job.HasHost = job.HasName = true;
        job.Host = QStringLiteral("localhost");
        job.Name = QStringLiteral("doc");
        job.Copies = c.copies;
        engine.NewJob(CupsJobRecord(job));
        job.State = c.state;
        job.ImpressionsCompleted = c.impressions;
        // Every case's state, 0 included, must count as ended; otherwise JobComplete would not be
        // the path tested.
        ASSERT_TRUE(CupsJobEnded(job));
        engine.JobComplete(CupsJobRecord(job));

        ASSERT_EQ(reports.size(), c.charged ? 1 : 0);
        if (c.charged) {
            EXPECT_EQ(MessageValue(SplitMessageLines(reports[0]), QStringLiteral("Pages")).toInt(),
                      c.charged);
        }
    }
}

} // namespace vantor
