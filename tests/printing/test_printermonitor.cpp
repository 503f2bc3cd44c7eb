/*
 * Tests of TPrinterMonitorEngine. A scripted server stands in for the network exchange: it records
 * every request, answers owner queries (message 17) from a map of hosts, and gives one fixed reply
 * to job reports (message 18). The fixture builds engines whose services go to that server, to a
 * map of resolved addresses, to a fake message box and to a fake printers monitor, whose pointer
 * is kept in `watch`. Tests call NewJob and JobComplete directly, or post events through the watch
 * from another thread. They then check the recorded reports, Jobs(), LastCompletedJob(), Pending()
 * and the boxes shown. The outage tests use ExchangeWithOutcome and a temporary folder that holds
 * the file of waiting reports.
 */
#include "fake_printersmonitor.h"
#include "notify_builder.h"

#include "core/helpers.h"
#include "core/wait.h"
#include "fake_messagebox.h"
#include "i18n/texttable.h"
#include "printing/printermonitor.h"
#include "printing/spoolerrecord.h"
#include "server/message.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace vantor {
namespace {

using test::FakeMessageBox;
using test::TFakePrintersMonitor;

// Replies of a scripted server: owners by host for message 17, one reply for
// every message 18. Records every request.
struct TScriptedServer
{
    // Keyed by the Host line of a message 17, so hosts are matched in the upper-case form the
    // engine derives. A host not in the map gets "ErrorMsg=Nessun cliente". The LOCALHOST reply
    // has no ErrorMsg line.
    QMap<QString, QByteArray> owners{
        {QStringLiteral("PC07"), "IDUser=7\r\nName=Mario\r\nLastName=Rossi\r\nErrorMsg="},
        {QStringLiteral("LOCALHOST"), "IDUser=8\r\nName=Anna\r\nLastName=Bianchi\r\n"}};
    // The same reply goes to every message 18; tests replace it with a non-empty ErrorMsg to make
    // the engine show a refusal.
    QByteArray reportReply = "ErrorMsg=";
    // Each request is split into its lines; `hosts` grows in step, so hosts[i] is the host
    // argument of requests[i].
    QList<QStringList> requests;
    QStringList hosts;
    // A slow server: events are handled meanwhile, as in a real exchange. Some
    // event dispatchers deliver queued calls inside such a wait and some do
    // not; sending them here makes every platform behave like the first kind.
    int waitMs = 0;

    // Not reachable: nothing arrives, as when the connection is refused.
    bool down = false;
    // Job reports arrive but no answer comes back.
    bool silentReports = false;

    // The `down` check comes before Exchange, so an unreachable send is never recorded and never
    // appears in Reports(). A silent report is recorded first and only then answered NoReply,
    // which is how a report that may have arrived shows up exactly once.
    TExchangeResult ExchangeWithOutcome(const QByteArray& request, const QString& host)
    {
        if (down)
            return {"ErrorMsg=unreachable", TExchangeOutcome::NotSent};
        const QByteArray reply = Exchange(request, host);
        if (silentReports &&
            MessageValue(SplitMessageLines(request), QStringLiteral("TipoMessaggio")) == QLatin1String("18"))
            return {"ErrorMsg=no reply", TExchangeOutcome::NoReply};
        return {reply, TExchangeOutcome::Replied};
    }

    // The request is recorded before any wait, so it counts even while the engine is still blocked
    // in this call.
    QByteArray Exchange(const QByteArray& request, const QString& host)
    {
        const QStringList lines = SplitMessageLines(request);
        requests.append(lines);
        hosts.append(host);
        if (waitMs > 0) {
            QCoreApplication::sendPostedEvents();
            WaitMs(waitMs);
        }
        // A message 17 is answered by looking up its Host value; every other type, in practice 18,
        // gets reportReply.
        if (MessageValue(lines, QStringLiteral("TipoMessaggio")) == QLatin1String("17"))
            return owners.value(MessageValue(lines, QStringLiteral("Host")), "ErrorMsg=Nessun cliente");
        return reportReply;
    }

    // Keeps only the message 18 requests, in the order they were sent, so tests compare the
    // sequence of charges.
    QList<QStringList> Reports() const
    {
        QList<QStringList> out;
        for (const QStringList& r : requests) {
            if (MessageValue(r, QStringLiteral("TipoMessaggio")) == QLatin1String("18"))
                out.append(r);
        }
        return out;
    }
};

class PrinterMonitorEngine : public ::testing::Test
{
protected:
    // By default it uses mode 3 and host "suite". The engine passes that host on every exchange,
    // not the job's host. Unknown addresses resolve to an empty QString through QMap::value.
    std::unique_ptr<TPrinterMonitorEngine> MakeEngine(int mode = 3,
                                                      const QString& host = QStringLiteral("suite"))
    {
        TPrinterMonitorServices services;
        services.Exchange = [this](const QByteArray& request, const QString& h) {
            return server.Exchange(request, h);
        };
        services.ResolveAddress = [this](const QString& ip) { return resolved.value(ip); };
        // The engine owns the monitor; `watch` is a borrowed pointer that is valid only while that
        // engine lives. Each new engine overwrites it.
        services.CreateMonitor = [this]() -> std::unique_ptr<TPBPrintersMonitor> {
            auto monitor = std::make_unique<TFakePrintersMonitor>();
            monitor->failActivation = failActivation;
            watch = monitor.get();
            return monitor;
        };
        return std::make_unique<TPrinterMonitorEngine>(mode, host, box, services);
    }

    // An engine that tells a server it cannot reach from one that did not
    // answer, keeping its waiting reports in `folder`.
    std::unique_ptr<TPrinterMonitorEngine> MakeOutcomeEngine(const QString& folder)
    {
        // No ResolveAddress is given here, so outage cases only use names and the "localhost"
        // form.
        TPrinterMonitorServices services;
        services.ExchangeWithOutcome = [this](const QByteArray& request, const QString& h) {
            return server.ExchangeWithOutcome(request, h);
        };
        services.CreateMonitor = [this]() -> std::unique_ptr<TPBPrintersMonitor> {
            auto monitor = std::make_unique<TFakePrintersMonitor>();
            watch = monitor.get();
            return monitor;
        };
        // The pending file lives in this folder, so a restarted engine built on the same folder
        // finds what the previous one left.
        services.Folder = folder;
        return std::make_unique<TPrinterMonitorEngine>(3, QStringLiteral("suite"), box, services);
    }

    // Fixture members outlive the loop iterations of a test, so loops clear requests, reset the
    // server or clear box.shown before each case.
    TScriptedServer server;
    // Names of addresses; any other address has none.
    QMap<QString, QString> resolved;
    FakeMessageBox box;
    // Null until an engine has created its monitor; RunsWithoutAWatchThatFails makes creation
    // fail.
    TFakePrintersMonitor* watch = nullptr;
    bool failActivation = false;
};

// The defaults give a job from \\PC07 with no page counts and one copy; Done passes an empty
// machine, as completions carry only counts.
TPBJobInformation Job(int id, const QString& machine = QStringLiteral("\\\\PC07"), int total = 0,
                      int printed = 0, int copies = 1)
{
    TPBJobInformation r;
    r.JobID = id;
    r.MachineName = machine;
    r.Document = QStringLiteral("Tesi.pdf");
    r.PrinterName = QStringLiteral("Laser");
    r.Color = false;
    r.Copies = copies;
    r.TotalPages = total;
    r.PagesPrinted = printed;
    return r;
}

// One event: a new job, or a completion with total/printed/copies.
struct TStep
{
    // True sends the record to NewJob, false to JobComplete.
    bool added;
    TPBJobInformation record;
};
TStep Added(int id, const QString& machine = QStringLiteral("\\\\PC07"))
{
    return {true, Job(id, machine)};
}
TStep Done(int id, int total, int printed, int copies = 1)
{
    return {false, Job(id, QString(), total, printed, copies)};
}

struct TReported
{
    int jobID;
    int pages;
};

struct TRuleCase
{
    const char* name;
    QList<TStep> steps;
    QList<TReported> reported;
    QList<int> states; // State of each record in Jobs
    // -1 when no job was completed in the case.
    int lastCompleted;
};

// Worked charges: pages times copies gives 3*2=6; copies 0 counts as 1, giving 3; with no counts
// at all 1 page is charged, whatever the copies; with total 0, printed 4 and 2 copies, 4*2=8 is
// charged; 2 of 5 printed is not charged and leaves lastCompleted at -1.
TEST_F(PrinterMonitorEngine, ChargesOnlyWhatPrinted)
{
    const QList<TRuleCase> cases = {
        {"printed then deleted is reported once", {Added(4), Done(4, 3, 3), Done(4, 3, 3)}, {{4, 3}}, {6}, 4},
        {"pages times copies", {Added(4), Done(4, 3, 3, 2)}, {{4, 6}}, {6}, 4},
        {"copies 0 counts as 1", {Added(4), Done(4, 3, 3, 0)}, {{4, 3}}, {6}, 4},
        {"no page counts charge 1 page", {Added(4), Done(4, 0, 0, 2)}, {{4, 1}}, {6}, 4},
        {"pages printed when no total", {Added(4), Done(4, 0, 4, 2)}, {{4, 8}}, {6}, 4},
        {"deleted after 2 of 5 pages", {Added(4), Done(4, 5, 2)}, {}, {1}, -1},
        {"unknown job number", {Added(4), Done(9, 3, 3)}, {}, {1}, -1},
        {"job number 0 is ignored", {Added(0), Done(0, 3, 3)}, {}, {}, -1},
        {"blank machine name is ignored", {Added(4, QStringLiteral(" \t")), Done(4, 3, 3)}, {}, {}, -1},
        {"owner unknown to the server", {Added(4, QStringLiteral("PC99")), Done(4, 3, 3)}, {}, {6}, 4},
        {"a reused number is a new job",
         {Added(5), Done(5, 1, 1), Added(6), Done(6, 2, 2), Added(5), Done(5, 7, 7)},
         {{5, 1}, {6, 2}, {5, 7}},
         {6, 6, 6},
         5},
        {"the number of the last completed job comes again",
         {Added(5), Done(5, 1, 1), Added(5), Done(5, 2, 2), Done(5, 2, 2)},
         {{5, 1}, {5, 2}},
         {6, 6},
         5},
        {"second job of two is charged on its own",
         {Added(5), Added(6), Done(6, 2, 2, 3), Done(5, 1, 1)},
         {{6, 6}, {5, 1}},
         {6, 6},
         5},
    };
    // box.shown is not cleared between cases, so the final check also proves that no earlier case
    // showed a box.
    for (const TRuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.requests.clear();
        // A fresh engine per case, so Jobs() and LastCompletedJob() start empty.
        auto engine = MakeEngine();
        for (const TStep& s : c.steps) {
            if (s.added)
                engine->NewJob(s.record);
            else
                engine->JobComplete(s.record);
        }
        const QList<QStringList> reports = server.Reports();
        ASSERT_EQ(reports.size(), c.reported.size());
        for (int i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(MessageValue(reports[i], QStringLiteral("JobID")).toInt(), c.reported[i].jobID);
            EXPECT_EQ(MessageValue(reports[i], QStringLiteral("Pages")).toInt(), c.reported[i].pages);
        }
        // Jobs() keeps one record per NewJob in arrival order; a reused number appends a new
        // record (5, 6, 5 gives three), while job 0 and a blank machine add none.
        ASSERT_EQ(engine->Jobs().size(), c.states.size());
        for (int i = 0; i < c.states.size(); ++i)
            EXPECT_EQ(engine->Jobs()[i].State, c.states[i]) << "record " << i;
        EXPECT_EQ(engine->LastCompletedJob(), c.lastCompleted);
        EXPECT_TRUE(box.shown.isEmpty());
    }
}

// The host is named as Windows names the sending computer: its first label,
// upper case, whatever form the watch hands over; never empty.
TEST_F(PrinterMonitorEngine, DerivesTheHostFromTheMachineName)
{
    const struct
    {
        QString machine;
        QString host;
    } cases[] = {
        {QStringLiteral("\\\\PC07"), QStringLiteral("PC07")},
        {QStringLiteral("Printer (\\\\pc07)"), QStringLiteral("PC07")},
        {QStringLiteral("  pc07 "), QStringLiteral("PC07")},
        {QStringLiteral("pc07.lan"), QStringLiteral("PC07")},
        {QStringLiteral("\\\\pc07.aula.scuola.lan"), QStringLiteral("PC07")},
        {QStringLiteral("192.168.1.7"), QStringLiteral("PC07")},
        {QStringLiteral("\\\\192.168.1.7"), QStringLiteral("PC07")},
        {QStringLiteral("::ffff:192.168.1.7"), QStringLiteral("PC07")},
        {QStringLiteral("(192.168.1.7)"), QStringLiteral("PC07")},
        {QStringLiteral("192.0.2.2"), QStringLiteral("192.0.2.2")}, // no name: the address itself
        {QStringLiteral("::ffff:192.0.2.2"), QStringLiteral("192.0.2.2")},
        {QStringLiteral("fe80::1"), QStringLiteral("FE80::1")},
        {QStringLiteral("\\\\300.1.1.1"), QStringLiteral("300.1.1.1")}, // no address, no name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.machine));
        server.requests.clear();
        // Reset in each case, since `resolved` is a fixture member.
        resolved = {{QStringLiteral("192.168.1.7"), QStringLiteral("pc07.lan")}};
        auto engine = MakeEngine();
        engine->NewJob(Job(3, c.machine));
        ASSERT_EQ(engine->Jobs().size(), 1);
        EXPECT_EQ(engine->Jobs()[0].Host, c.host);
        // A new job costs exactly one exchange: the owner query, made of just the type line and
        // the derived host.
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(server.requests[0],
                  QStringList({QStringLiteral("TipoMessaggio=17"), QStringLiteral("Host=") + c.host}));
    }
}

// The station's own resolver, on the hosts file: a loopback client is LOCALHOST.
TEST(PrinterJobHost, ResolvesThroughTheHostsFile)
{
    // JobHost is static and uses the station's own resolver, not the fixture's map, so every
    // loopback form must come back as LOCALHOST.
    for (const char* machine :
         {"\\\\127.0.0.1", "(127.0.0.1)", "::ffff:127.0.0.1", "localhost.localdomain"}) {
        SCOPED_TRACE(machine);
        EXPECT_EQ(TPrinterMonitorEngine::JobHost(QString::fromLatin1(machine)), QStringLiteral("LOCALHOST"));
    }
}

TEST_F(PrinterMonitorEngine, KeepsTheOwnerNamedByTheServer)
{
    // IDUser is not a number here, so the engine keeps the name but stores -1.
    server.owners[QStringLiteral("PC09")] = "IDUser=sette\r\nName=Luca\r\nLastName=Neri\r\nErrorMsg=";
    auto engine = MakeEngine();
    engine->NewJob(Job(1, QStringLiteral("PC07")));
    engine->NewJob(Job(2, QStringLiteral("PC09")));
    engine->NewJob(Job(3, QStringLiteral("PC99")));
    ASSERT_EQ(engine->Jobs().size(), 3);
    EXPECT_EQ(engine->Jobs()[0].UserName, QStringLiteral("Mario Rossi"));
    EXPECT_EQ(engine->Jobs()[0].IDUser, 7);
    // Named, but without a number: the name stays and the job is not charged.
    EXPECT_EQ(engine->Jobs()[1].UserName, QStringLiteral("Luca Neri"));
    EXPECT_EQ(engine->Jobs()[1].IDUser, -1);
    // An owner unknown to the server gets the text-table entry 123 as its name.
    EXPECT_EQ(engine->Jobs()[2].UserName, GetText(123));
    EXPECT_EQ(engine->Jobs()[2].IDUser, -1);
    // Every exchange goes to the engine's own host, never to the job's computer.
    for (const QString& host : server.hosts)
        EXPECT_EQ(host, QStringLiteral("suite"));

    // Job 2 has IDUser -1, so its completion sends no report.
    engine->JobComplete(Job(2, QString(), 1, 1));
    EXPECT_TRUE(server.Reports().isEmpty());
}

TEST_F(PrinterMonitorEngine, ReportsTheJobAndShowsARefusal)
{
    auto engine = MakeEngine();
    TPBJobInformation added = Job(12, QStringLiteral("\\\\PC07"));
    added.Document = QStringLiteral("Relazione.doc");
    added.PrinterName = QStringLiteral("Colore A4");
    added.Color = true;
    // Taken before NewJob so the recorded start time can be bounded within 5 seconds.
    const QDateTime before = QDateTime::currentDateTime();
    engine->NewJob(added);
    // Changed after NewJob, so only the report meets the refusal and the owner query still
    // succeeds.
    server.reportReply = "ErrorMsg=Credito insufficiente";
    engine->JobComplete(Job(12, QString(), 2, 2));

    const QList<QStringList> reports = server.Reports();
    ASSERT_EQ(reports.size(), 1);
    const QStringList& r = reports[0];
    // Ten lines: eight fields in fixed order, then the start date and time, which vary by run and
    // are checked only by prefix.
    ASSERT_EQ(r.size(), 10);
    EXPECT_EQ(r.mid(0, 8),
              QStringList({"TipoMessaggio=18", "IDUser=7", "JobID=12", "Pages=2", "Printer=Colore A4",
                           "ColorPrinting=True", "Host=PC07", "Document=Relazione.doc"}));
    EXPECT_TRUE(r[8].startsWith(QStringLiteral("DataInizio=")));
    EXPECT_TRUE(r[9].startsWith(QStringLiteral("OraInizio=")));
    const TJobElem& job = engine->Jobs()[0];
    EXPECT_LE(std::abs(before.secsTo(QDateTime(job.StartDate, job.StartTime))), 5);

    // The refusal is shown as the server wrote it; the job is not sent again.
    EXPECT_EQ(box.Texts(), QStringList({QStringLiteral("Credito insufficiente")}));
    EXPECT_EQ(job.State, TJobElem::StateCompleted);
    // A repeated completion of a job already completed must not produce a second report.
    engine->JobComplete(Job(12, QString(), 2, 2));
    EXPECT_EQ(server.Reports().size(), 1);
}

TEST_F(PrinterMonitorEngine, ActivatesTheWatchUnlessModeZeroOnTheServerComputer)
{
    // Only mode 0 on the station's own name, in either case, leaves the watch inactive; mode 3 is
    // active everywhere, and mode 0 is active on another host.
    const QString local = GetLocalComputerName();
    ASSERT_FALSE(local.isEmpty());
    const struct
    {
        int mode;
        QString host;
        bool active;
    } cases[] = {
        {0, local.toLower(), false},        {0, local.toUpper(), false},
        {0, QStringLiteral("suite"), true}, {3, local, true},
        {3, QStringLiteral("suite"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("mode %1 host %2").arg(c.mode).arg(c.host)));
        auto engine = MakeEngine(c.mode, c.host);
        // The monitor exists even when inactive; only Active() differs.
        ASSERT_NE(engine->Monitor(), nullptr);
        EXPECT_EQ(engine->Monitor()->Active(), c.active);
    }
}

TEST_F(PrinterMonitorEngine, RunsWithoutAWatchThatFails)
{
    // A failed activation and a CreateMonitor that throws both leave Monitor() null, and neither
    // shows a box.
    failActivation = true;
    auto engine = MakeEngine();
    EXPECT_EQ(engine->Monitor(), nullptr);

    TPrinterMonitorServices services;
    services.Exchange = [this](const QByteArray& request, const QString& h) {
        return server.Exchange(request, h);
    };
    services.CreateMonitor = []() -> std::unique_ptr<TPBPrintersMonitor> {
        throw std::runtime_error("no spooler");
    };
    TPrinterMonitorEngine withoutWatch(3, QStringLiteral("suite"), box, services);
    EXPECT_EQ(withoutWatch.Monitor(), nullptr);
    EXPECT_TRUE(box.shown.isEmpty());
}

// A fast printer: the job's completion arrives while the owner query of its
// start still waits for the server. It must be handled after it, or the job
// is not found and never charged.
TEST_F(PrinterMonitorEngine, WatchEventsArriveInOrderWhileTheServerIsSlow)
{
    // Each exchange waits 300 ms and first flushes posted events, so later watch events are ready
    // to run while the owner query of the first is still pending.
    server.waitMs = 300;
    auto engine = MakeEngine();
    ASSERT_NE(watch, nullptr);
    std::thread backend([this] {
        watch->Post(TPBPrintersMonitor::TJobEventKind::NewJob, Job(21));
        watch->Post(TPBPrintersMonitor::TJobEventKind::JobComplete, Job(21, QString(), 3, 3, 2));
        watch->Post(TPBPrintersMonitor::TJobEventKind::JobComplete, Job(21, QString(), 3, 3, 2));
    });
    // Joined before waiting, so all three events are queued before the engine handles any of them.
    backend.join();
    // The completion charges 3 pages times 2 copies, so Pages must be 6. The wait of up to 10 s
    // covers the slow server; the extra 100 ms gives a duplicate report time to appear.
    ASSERT_TRUE(WaitFor([&] { return engine->LastCompletedJob() == 21; }, 10000));
    WaitMs(100);
    const QList<QStringList> reports = server.Reports();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(MessageValue(reports[0], QStringLiteral("Pages")), QStringLiteral("6"));
}

TEST_F(PrinterMonitorEngine, TwoComputersOnOneWindowsPrinterAreChargedEachForItsOwnJob)
{
    // The Windows notifications as the spooler sends them: the second job's
    // completion carries only its pages, so its computer must come from its
    // own first notification, not from the job before it on the printer.
    server.owners.insert(QStringLiteral("PC01"), "IDUser=1\r\nName=Anna\r\nLastName=Uno\r\nErrorMsg=");
    server.owners.insert(QStringLiteral("PC02"), "IDUser=2\r\nName=Bruno\r\nLastName=Due\r\nErrorMsg=");
    auto engine = MakeEngine();
    ASSERT_NE(watch, nullptr);
    // The table turns raw spooler notifications into job events. Spooler kinds other than NewJob
    // and JobComplete are posted as JobChange, and each record is built for printer "Laser".
    spooler::PrinterJobTable table;
    const auto deliver = [&](std::uint32_t change, test::NotifyBuilder notify) {
        for (const spooler::JobEvent& e : table.Apply(change, notify.Parse())) {
            const auto kind = e.Kind == spooler::EventKind::NewJob ? TPBPrintersMonitor::TJobEventKind::NewJob
                              : e.Kind == spooler::EventKind::JobComplete
                                  ? TPBPrintersMonitor::TJobEventKind::JobComplete
                                  : TPBPrintersMonitor::TJobEventKind::JobChange;
            watch->Post(kind, SpoolerJobRecord(e.JobId, u"Laser", e.Values));
        }
    };
    // The expected pages, colour and document of each report come from these first notifications,
    // since the completions below carry only status and pages printed.
    deliver(spooler::kChangeAddJob,
            test::NotifyBuilder().Job(31, u"\\\\PC01", u"Tesi.pdf", spooler::kStatusSpooling, 2, 0, 1, 1));
    deliver(spooler::kChangeAddJob,
            test::NotifyBuilder().Job(32, u"\\\\PC02", u"Foto.jpg", spooler::kStatusSpooling, 1, 0, 3, 2));
    // Completions in the other order, with pages only.
    deliver(spooler::kChangeSetJob, test::NotifyBuilder()
                                        .Number(32, spooler::kFieldStatus, spooler::kStatusPrinted)
                                        .Number(32, spooler::kFieldPagesPrinted, 1));
    deliver(spooler::kChangeSetJob, test::NotifyBuilder()
                                        .Number(31, spooler::kFieldStatus, spooler::kStatusPrinted)
                                        .Number(31, spooler::kFieldPagesPrinted, 2));
    // Waits up to 10 s, since events cross the watch's queue.
    ASSERT_TRUE(WaitFor([&] { return server.Reports().size() == 2; }, 10000));

    const QList<QStringList> reports = server.Reports();
    const struct
    {
        const char* job;
        const char* user;
        const char* host;
        const char* pages;
        const char* color;
        const char* document;
    } expected[] = {{"32", "2", "PC02", "3", "True", "Foto.jpg"},
                    {"31", "1", "PC01", "2", "False", "Tesi.pdf"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(MessageValue(reports[i], QStringLiteral("JobID")), QLatin1String(expected[i].job));
        EXPECT_EQ(MessageValue(reports[i], QStringLiteral("IDUser")), QLatin1String(expected[i].user));
        EXPECT_EQ(MessageValue(reports[i], QStringLiteral("Host")), QLatin1String(expected[i].host));
        EXPECT_EQ(MessageValue(reports[i], QStringLiteral("Pages")), QLatin1String(expected[i].pages));
        EXPECT_EQ(MessageValue(reports[i], QStringLiteral("ColorPrinting")),
                  QLatin1String(expected[i].color));
        EXPECT_EQ(MessageValue(reports[i], QStringLiteral("Document")), QLatin1String(expected[i].document));
        EXPECT_EQ(MessageValue(reports[i], QStringLiteral("Printer")), QStringLiteral("Laser"));
    }
}

} // namespace
} // namespace vantor

namespace vantor {
namespace {

// What happens to the server or the station between job events.
enum class TWhat { Add, Done, Down, Up, Silent, Retry, Restart };
struct TOutageStep
{
    TWhat what;
    int job = 0;
    // The default machine resolves to owner 7; cases use "localhost" for owner 8 and PC99 for a
    // host with no owner.
    const char* machine = "\\\\PC07";
};

struct TOutageCase
{
    const char* name;
    QList<TOutageStep> steps;
    QList<int> reported;  // job numbers in message 18, in order
    QList<int> customers; // IDUser of each report
    // Expected size of Pending() after the last step.
    int pendingAtEnd;
};

// A job added or completed while the server cannot be reached is charged
// once the server is back, in order, also across a restart of the station;
// a report that may have arrived is never sent twice.
TEST_F(PrinterMonitorEngine, ChargesJobsThroughAServerOutage)
{
    using W = TWhat;
    // Tracing the first case: job 4 is added while the server is up, so owner 7 is known. The
    // completion while down is NotSent and kept, and the Retry while still down keeps it. After Up
    // the first Retry sends it and the second finds nothing, so 4 is reported once. In the silent
    // case the report is recorded with NoReply and never sent again.
    const QList<TOutageCase> cases = {
        {"report due while down goes when back",
         {{W::Add, 4}, {W::Down}, {W::Done, 4}, {W::Retry}, {W::Up}, {W::Retry}, {W::Retry}},
         {4},
         {7},
         0},
        {"owner asked again at completion", {{W::Down}, {W::Add, 4}, {W::Up}, {W::Done, 4}}, {4}, {7}, 0},
        {"owner asked again when back",
         {{W::Down}, {W::Add, 4}, {W::Done, 4}, {W::Up}, {W::Retry}},
         {4},
         {7},
         0},
        {"nobody at that computer: not charged",
         {{W::Down}, {W::Add, 4, "PC99"}, {W::Done, 4}, {W::Up}, {W::Retry}},
         {},
         {},
         0},
        {"owner answered before the outage: not asked again",
         {{W::Add, 4, "PC99"}, {W::Down}, {W::Done, 4}, {W::Up}, {W::Retry}},
         {},
         {},
         0},
        {"the waiting report goes before the next one",
         {{W::Add, 4}, {W::Add, 5, "localhost"}, {W::Down}, {W::Done, 4}, {W::Up}, {W::Done, 5}},
         {4, 5},
         {7, 8},
         0},
        {"reports due in an outage keep their order",
         {{W::Add, 4}, {W::Down}, {W::Add, 5, "localhost"}, {W::Done, 5}, {W::Done, 4}, {W::Up}, {W::Retry}},
         {5, 4},
         {8, 7},
         0},
        {"still down at the end: kept", {{W::Add, 4}, {W::Down}, {W::Done, 4}, {W::Retry}}, {}, {}, 1},
        {"kept across a restart of the station",
         {{W::Add, 4}, {W::Down}, {W::Add, 5, "localhost"}, {W::Done, 4}, {W::Restart}, {W::Up}, {W::Retry}},
         {4},
         {7},
         0},
        {"owner still to ask across a restart",
         {{W::Down}, {W::Add, 4}, {W::Done, 4}, {W::Restart}, {W::Up}, {W::Retry}},
         {4},
         {7},
         0},
        {"sent without an answer: not sent again",
         {{W::Add, 4}, {W::Silent}, {W::Done, 4}, {W::Retry}, {W::Up}, {W::Retry}},
         {4},
         {7},
         0},
    };
    for (const TOutageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, removed when the iteration ends, a fresh server and an
        // empty box list.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        server = TScriptedServer();
        box.shown.clear();
        auto engine = MakeOutcomeEngine(folder.path());
        for (const TOutageStep& s : c.steps) {
            switch (s.what) {
            case W::Add:
                engine->NewJob(Job(s.job, QString::fromLatin1(s.machine)));
                break;
            case W::Done:
                // Every completion is 2 of 2 pages with one copy, so each report must carry
                // Pages=2.
                engine->JobComplete(Job(s.job, QString(), 2, 2));
                break;
            case W::Down:
                server.down = true;
                break;
            case W::Up:
                server.down = false;
                server.silentReports = false;
                break;
            case W::Silent:
                server.silentReports = true;
                break;
            case W::Retry:
                engine->SendPending();
                break;
            case W::Restart:
                // The old engine is destroyed before the new one is built on the same folder; the
                // new one also replaces `watch`.
                engine.reset();
                engine = MakeOutcomeEngine(folder.path());
                break;
            }
        }
        const QList<QStringList> reports = server.Reports();
        QList<int> jobs, customers;
        for (const QStringList& r : reports) {
            jobs << MessageValue(r, QStringLiteral("JobID")).toInt();
            customers << MessageValue(r, QStringLiteral("IDUser")).toInt();
            EXPECT_EQ(MessageValue(r, QStringLiteral("Pages")), QStringLiteral("2"));
        }
        EXPECT_EQ(jobs, c.reported);
        EXPECT_EQ(customers, c.customers);
        EXPECT_EQ(engine->Pending().size(), c.pendingAtEnd);
        // The file holds what waits, readable by the station's account only.
        const QString file = engine->PendingFileName();
        EXPECT_EQ(QFile::exists(file), c.pendingAtEnd > 0);
        if (c.pendingAtEnd > 0) {
            // 0x0077 covers the group and other permission bits, so none of them may be set.
            EXPECT_EQ(QFile::permissions(file) & 0x0077, QFileDevice::Permissions());
        }
        // An outage is not the customer's business: no box at each try.
        for (const QString& text : box.Texts())
            EXPECT_FALSE(text.contains(QLatin1String("unreachable"))) << qPrintable(text);
    }
}

// What a station left in its file: an owner that could no longer be asked is
// not charged to whoever sits at that computer now; an unreadable line is
// skipped; the rest goes in order with what the file says.
TEST_F(PrinterMonitorEngine, SendsTheReportsLeftInItsFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString now = QTime::currentTime().toString(Qt::ISODateWithMs);
    QFile file(folder.filePath(QStringLiteral("PrintPending.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QString text =
        QStringLiteral("21\t2020-01-02\t09:00:00.000\t0\t-1\t3\t0\tLaser\tPC07\tVecchio\t-\n"
                       "22\tTODAY\tNOW\t1\t9\t4\t1\tColore%20A4\tPC09\tTesi%09finale%0A.pdf\tLuca\n"
                       "garbage line\n"
                       "23\tTODAY\tNOW\t1\t-1\t1\t0\tLaser\tPC07\tNessuno\t-\n"
                       "24\tTODAY\tNOW\t0\t-1\t2\t0\tLaser\tPC07\tAncora\t-\n");
    text.replace(QStringLiteral("TODAY"), today).replace(QStringLiteral("NOW"), now);
    file.write(text.toUtf8());
    file.close();

    auto engine = MakeOutcomeEngine(folder.path());
    // Three entries are loaded: the garbage line is skipped and one other line is not kept.
    ASSERT_EQ(engine->Pending().size(), 3);
    engine->SendPending();
    const QList<QStringList> reports = server.Reports();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].mid(0, 8),
              QStringList({"TipoMessaggio=18", "IDUser=9", "JobID=22", "Pages=4", "Printer=Colore A4",
                           "ColorPrinting=True", "Host=PC09", "Document=Tesi\tfinale .pdf"}));
    EXPECT_EQ(MessageValue(reports[1], QStringLiteral("JobID")), QStringLiteral("24"));
    EXPECT_EQ(MessageValue(reports[1], QStringLiteral("IDUser")), QStringLiteral("7"));
    // Once all are sent or dropped, Pending() is empty and the file is removed.
    EXPECT_TRUE(engine->Pending().isEmpty());
    EXPECT_FALSE(QFile::exists(engine->PendingFileName()));
}

} // namespace
} // namespace vantor
