/*
 * Drives the built station program through a timed soak under injected faults, then reports what
 * the server recorded against what the soak did. TSoak starts the peers first: the suite
 * simulator, the acceptor emulator on a pseudo-terminal, pcscd with the card emulator, a private
 * cupsd and Xvfb. It then starts the station and loops sessions of card or password logins, coin
 * bursts and print jobs until the minutes run out. The soak's steps wait through Pass, which calls
 * Scan and Tick. Scan turns the acceptor's received frames into the enable, inhibit, poll and
 * unread-coin counters. Tick logs the station's output, notices its end, samples its memory,
 * closes stray boxes and starts or ends faults. Report waits for jobs and pending files to settle,
 * then checks coins, jobs, crashes and memory growth against their targets.
 */
#include "soak.h"

#include "acceptorsim_process.h"
#include "cardsim_process.h"
#include "coins/acceptor.h"
#include "coins/crediting.h"
#include "core/helpers.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "core/wait.h"
#include "pcscd_process.h"
#include "printing/spoolerwatch_cups.h"
#include "private_cupsd.h"
#include "server/message.h"
#include "suitesim_process.h"
#include "testenv.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <cups/cups.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace vantor::soak {

namespace {

// Whole frames that Scan compares the acceptor's received frames against: the first marks a
// session opening (FEnables), the second a session closing (FInhibits).
const QByteArray kEnableAll = QByteArray::fromHex("020201E7FFFF16");
const QByteArray kInhibitAll = QByteArray::fromHex("020201E7000014");
// Scan counts a frame of at least four bytes as a credit poll when its byte at index 3 equals this
// value.
constexpr quint8 kCreditPollHeader = 0xE5;
// The acceptor keeps five events: never more coins than that between two read polls.
constexpr int kEventsKept = 5;
// Bounds, in ms, on how long Login waits for a new enable frame and how long each Logout attempt
// waits for a new inhibit frame.
constexpr int kLoginWaitMs = 25000;
constexpr int kLogoutWaitMs = 12000;
// An exchange may take up to 5 s; the print watch lists jobs every second.
constexpr qint64 kExchangeMarginMs = 7000;
// Tick samples the station's memory at most this often; FLastRss starts at minus this value, so
// the first Tick samples at once.
constexpr int kRssEveryMs = 10000;

// The customers: Mario logs in with his card, Anna by password; Anna sits at
// this computer, so the jobs printed here are hers.
constexpr int kMario = 7;
// The customer ids are the keys of FAccepted, so they must match the ids in SimData for the coin
// tally to line up with the server's bookings.
constexpr int kAnna = 8;
const QString kAnnaLogin = QStringLiteral("anna");
const QString kAnnaPassword = QStringLiteral("anna");

// Text the simulator starts with. The ids and Anna's login and password here must match kMario,
// kAnna, kAnnaLogin and kAnnaPassword, or logins fail and bookings go to other ids.
QString SimData()
{
    return QStringLiteral("[prices]\nbw=0.10\ncolor=0.50\n\n"
                          "[customer mario]\npassword=segreta\nid=7\nname=Mario\nlastname=Rossi\n"
                          "credit=12.50\nlanguage=0\ncard=1234\ncomputer=PC07\n\n"
                          "[customer anna]\npassword=anna\nid=8\nname=Anna\nlastname=Bianchi\n"
                          "credit=5\nlanguage=1\ncard=5678\ncomputer=localhost\n\n"
                          "[operator capo]\npassword=Chiave\nclose=TRUE\nconfig=TRUE\n");
}

// Window coordinates of the login window's controls (the form's design).
constexpr int kUserX = 150, kUserY = 38;
// Point in the login window that Logout clicks for a password session; kUserX and kUserY are where
// Login clicks before typing.
constexpr int kFattoX = 192, kFattoY = 166;

// StartFault draws these from a bag. IsServerFault marks the first five, whose time spans Report
// uses to tell a job lost during a fault.
enum class TFaultKind {
    ServerSlow,
    ServerVerySlow,
    ServerPartial,
    ServerGarbage,
    ServerDown,
    AcceptorSilent,
    AcceptorReset,
    PcscdRestart,
    CupsdRestart
};

const char* FaultName(TFaultKind k)
{
    switch (k) {
    case TFaultKind::ServerSlow:
        return "server slow (2.5 s)";
    case TFaultKind::ServerVerySlow:
        return "server slow (7 s, past the exchange limit)";
    case TFaultKind::ServerPartial:
        return "server partial replies";
    case TFaultKind::ServerGarbage:
        return "server garbage";
    case TFaultKind::ServerDown:
        return "server down and back";
    case TFaultKind::AcceptorSilent:
        return "acceptor silent";
    case TFaultKind::AcceptorReset:
        return "acceptor reset";
    case TFaultKind::PcscdRestart:
        return "pcscd restarted";
    case TFaultKind::CupsdRestart:
        return "cupsd restarted";
    }
    return "?";
}

bool IsServerFault(TFaultKind k)
{
    return k == TFaultKind::ServerSlow || k == TFaultKind::ServerVerySlow || k == TFaultKind::ServerPartial ||
           k == TFaultKind::ServerGarbage || k == TFaultKind::ServerDown;
}

// A job the soak submitted. Report matches the title against cupsd's ended jobs and against the
// server's job reports; Submitted is soak time in ms.
struct TJob
{
    QString Title;
    int Id = 0;
    qint64 Submitted = 0;
};

// One memory sample: soak time in ms, the station's pid at that moment and the resident size in
// MB. Report uses the pid to refuse to compute a growth across a restart.
struct TRss
{
    qint64 At = 0;
    qint64 Pid = 0;
    double Mb = 0;
};

// Holds every peer process and all the counters of one run. Run is the only entry point, and the
// destructor stops whatever is still up.
class TSoak
{
public:
    explicit TSoak(const TSoakOptions& options) : FOptions(options), FRandom(options.Seed) {}
    ~TSoak() { StopAll(); }
    int Run();

private:
    void Say(const QString& text);
    // Milliseconds since Run started FClock. Every span, deadline and sample of the soak is on
    // this clock.
    qint64 Now() const { return FClock.elapsed(); }

    bool StartPeers();
    bool StartX();
    bool StartStation();
    void StopAll();
    void KillOrphans();

    // Xvfb and xdotool.
    int Xdo(const QStringList& arguments, QString* output = nullptr);
    QString MainWindow();
    // A picture of the display in the run's folder (--screenshots).
    void Screenshot(const QString& name);
    QStringList StationWindows();
    void DismissBoxes();

    // Frames the acceptor received since the last look.
    void Scan();
    // True as soon as no accepted coin is left unread. Otherwise Pass waits up to timeoutMs for a
    // poll answered past FCoinBoundary.
    bool WaitAnsweredPoll(int timeoutMs);
    // Lets the soak run (faults, station watch, boxes) for `ms`, or until `done`.
    bool Pass(int ms, const std::function<bool()>& done = {});

    void Tick();
    void StartFault();
    void EndFault();
    void SampleRss();

    bool Login(bool card);
    bool Logout();
    void CoinBurst();
    void CoinsWithoutSession();
    void PrintJob();
    void Session();
    int Report();

    TSoakOptions FOptions;
    QRandomGenerator FRandom;
    QElapsedTimer FClock;
    // Wall-clock ms at the start. Report subtracts it to turn cupsd's epoch-second job times into
    // soak time.
    qint64 FEpochAtStart = 0;
    QFile FLog;

    sim::TSuiteSimProcess FSim;
    TAcceptorSimProcess FAcceptor;
    test::TPcscdProcess FPcscd;
    sim::TCardSimProcess FCard;
    test::TPrivateCupsd FCupsd;
    QProcess FXvfb;
    QString FDisplay;
    QString FMainWindow;
    std::unique_ptr<QProcess> FStation;
    QFile FStationLog;
    // The end of the station's output seen so far, searched for the ready line.
    QByteArray FStationTail;
    qint64 FStationPid = 0;
    // Set once the station has printed its ready line. It gates box dismissal and fault starts,
    // and is cleared when the station ends or restarts.
    bool FStationReady = false;

    // Acceptor frames.
    qsizetype FScanned = 0;
    // Follows the last enable or inhibit frame the acceptor received; a reset also clears it.
    bool FSessionOpen = false;
    int FEnables = 0;
    int FInhibits = 0;
    int FAnsweredPolls = 0;
    // Accepted coins the station has not read yet; frames from this index on
    // are after the last of them.
    int FUnread = 0;
    qsizetype FCoinBoundary = 0;
    // While true, polls are not counted as answered, so unread coins stay unread.
    bool FSilent = false;

    // The customer of the session the soak opened; 0 outside one.
    int FCustomer = 0;
    // A card is in the emulated reader, so Logout and a station end must remove it.
    bool FCardIn = false;

    // Faults.
    std::optional<TFaultKind> FFault;
    // FFaultStart and FFaultEnd bound the current fault; FNextFault is the earliest time the next
    // one may start.
    qint64 FFaultStart = 0;
    qint64 FFaultEnd = 0;
    qint64 FNextFault = 0;
    // Remaining kinds of the current round; StartFault refills and shuffles it when empty.
    QList<TFaultKind> FBag;
    QMap<TFaultKind, int> FFaultCount;
    QList<TSpan> FServerFaultSpans;
    QList<TSpan> FStationDownSpans;
    bool FServerDown = false;
    bool FCupsDown = false;

    // Station watch.
    int FCrashes = 0;
    int FRestarts = 0;
    int FOtherEnds = 0;
    // Soak time at which the station was seen ending, or -1 while it runs. Run restarts the
    // station whenever this is non-negative.
    qint64 FStationDownSince = -1;
    QStringList FEnds;
    qint64 FLastBoxLook = 0;
    int FBoxes = 0;
    qint64 FLastRss = -kRssEveryMs;
    std::vector<TRss> FRss;

    // What the soak did.
    int FSessions = 0;
    int FPasswordSessions = 0;
    int FCardSessions = 0;
    int FLoginsFailed = 0;
    int FCoinsInserted = 0;
    int FAcceptedNoSession = 0;
    int FRefusedNoSession = 0;
    int FRefusedInSession = 0;
    int FResetsInSession = 0;
    int FResetsNotEnabled = 0;
    // Coin values in hundredths for each customer id, in the order accepted during a session;
    // Report tallies them against the bookings.
    QMap<int, QList<int>> FAccepted;
    QList<TJob> FJobs;
    int FPrintFailures = 0;
};

// Each line carries the soak time in minutes with two decimals. The log is flushed line by line,
// so it is complete up to any abort.
void TSoak::Say(const QString& text)
{
    const QString line = QStringLiteral("[%1] %2").arg(double(Now()) / 60000.0, 6, 'f', 2).arg(text);
    if (FLog.isOpen()) {
        FLog.write(line.toUtf8() + '\n');
        FLog.flush();
    }
    if (FOptions.Verbose) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    }
}

// Runs xdotool on the private display and returns its exit code. It returns -1 when xdotool did
// not start within 10 s, did not finish within 20 s, or did not exit normally.
int TSoak::Xdo(const QStringList& arguments, QString* output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), arguments);
    // A hung xdotool is killed so that one stuck call cannot stall the whole soak.
    if (!p.waitForStarted(10000) || !p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput());
    const int code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // A search that finds nothing ends with 1; anything else is worth a line.
    if (code != 0 && arguments.value(0) != QLatin1String("search"))
        Say(QStringLiteral("xdotool %1: exit %2 %3")
                .arg(arguments.join(QLatin1Char(' ')))
                .arg(code)
                .arg(QString::fromLocal8Bit(p.readAllStandardError()).simplified()));
    return code;
}

// Runs the import program to save the root window as a PNG in the test root; any failure is
// ignored.
void TSoak::Screenshot(const QString& name)
{
    QProcess shot;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    shot.setProcessEnvironment(env);
    shot.start(QStringLiteral("import"),
               {QStringLiteral("-window"), QStringLiteral("root"),
                test::TestRoot() + QLatin1Char('/') + name + QStringLiteral(".png")});
    shot.waitForFinished(20000);
}

QString TSoak::MainWindow()
{
    return FMainWindow;
}

// Window ids, one per output line, of the station's visible windows; an empty list when none is
// found.
QStringList TSoak::StationWindows()
{
    QString out;
    Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
         QString::number(FStationPid)},
        &out);
    QStringList windows;
    for (const QString& w : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        windows << w.trimmed();
    return windows;
}

// Closes each station window other than the login window with Return. It repeats up to five
// rounds, so a box that opens after another is closed too.
void TSoak::DismissBoxes()
{
    // Nothing to do before the station is ready or its login window is known, or while it is not
    // running.
    if (!FStationReady || FMainWindow.isEmpty() || !FStation || FStation->state() != QProcess::Running)
        return;
    FLastBoxLook = Now();
    const QString main = MainWindow();
    // Every other visible window of the station is a message box or a dialog.
    for (int round = 0; round < 5; ++round) {
        const QStringList windows = StationWindows();
        QStringList others;
        for (const QString& w : windows)
            if (w != main)
                others << w;
        if (others.isEmpty())
            return;
        for (const QString& w : others) {
            QString title;
            Xdo({QStringLiteral("getwindowname"), w}, &title);
            Say(QStringLiteral("box \"%1\" closed with Return").arg(title.trimmed()));
            ++FBoxes;
            if (FOptions.Screenshots)
                Screenshot(QStringLiteral("box-%1").arg(FBoxes));
            Xdo({QStringLiteral("windowfocus"), w, QStringLiteral("key"), QStringLiteral("Return")});
        }
        ProcessMessages();
    }
}

// Reads only the frames received since the last call, since FScanned never goes back. A poll
// clears FUnread only at or past FCoinBoundary: with the boundary at 40, a poll at index 39 leaves
// the coins unread, while one at index 41 clears them.
void TSoak::Scan()
{
    const QList<QByteArray> frames = FAcceptor.ReceivedFrames();
    for (; FScanned < frames.size(); ++FScanned) {
        const QByteArray& f = frames[FScanned];
        if (f == kEnableAll) {
            FSessionOpen = true;
            ++FEnables;
        } else if (f == kInhibitAll) {
            FSessionOpen = false;
            ++FInhibits;
        } else if (f.size() >= 4 && quint8(f[3]) == kCreditPollHeader && !FSilent) {
            ++FAnsweredPolls;
            if (FScanned >= FCoinBoundary)
                FUnread = 0;
        }
    }
}

bool TSoak::WaitAnsweredPoll(int timeoutMs)
{
    Scan();
    if (FUnread == 0)
        return true;
    return Pass(timeoutMs, [this] { return FUnread == 0; });
}

// Returns true when done becomes true. On timeout it returns !done: true for a plain wait and
// false for a condition that was not met.
bool TSoak::Pass(int ms, const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    // The acceptor's and the card's output, the station's end: all events.
    QTimer tick;
    tick.start(50);
    for (;;) {
        Scan();
        if (done && done())
            return true;
        if (t.elapsed() >= ms)
            return !done;
        // The predicate is never true, so this only runs the event loop for up to 200 ms, or for
        // less when the time left is shorter.
        WaitFor([&] { return false; }, int(std::min<qint64>(200, ms - t.elapsed())));
        Scan();
        Tick();
    }
}

// FLastRss advances even when the station is down, so sampling keeps its ten-second pace instead
// of retrying at every Tick.
void TSoak::SampleRss()
{
    FLastRss = Now();
    if (!FStation || FStation->state() != QProcess::Running)
        return;
    QFile status(QStringLiteral("/proc/%1/status").arg(FStationPid));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) {
            // A line "VmRSS:   12345 kB" gives 12345 / 1024 ≈ 12.06 MB.
            const double kb = line.mid(6).trimmed().split(' ').value(0).toDouble();
            FRss.push_back({Now(), FStationPid, kb / 1024.0});
        }
}

void TSoak::Tick()
{
    if (FStation && FStation->state() == QProcess::Running) {
        // The station's output, merged channels, goes to station.log as it comes.
        const QByteArray more = FStation->readAll();
        if (!more.isEmpty()) {
            FStationLog.write(more);
            FStationLog.flush();
            // The tail keeps a line split between two reads.
            FStationTail = FStationTail.right(64) + more;
            FStationReady = FStationReady || FStationTail.contains("ready for a login");
        }
    }
    // The check on FStationDownSince handles each end once; StartStation sets it back to -1.
    if (FStation && FStation->state() == QProcess::NotRunning && FStationDownSince < 0) {
        FStationLog.write(FStation->readAll());
        // Exit code 70 counts as a crash just as a signal does; any other exit counts as another
        // end.
        const bool crash = FStation->exitStatus() == QProcess::CrashExit || FStation->exitCode() == 70;
        const QString how = FStation->exitStatus() == QProcess::CrashExit
                                ? QStringLiteral("signal")
                                : QStringLiteral("exit code %1").arg(FStation->exitCode());
        if (crash)
            ++FCrashes;
        else
            ++FOtherEnds;
        FEnds << QStringLiteral("%1 at minute %2").arg(how).arg(double(Now()) / 60000.0, 0, 'f', 1);
        Say(QStringLiteral("the station ended (%1)").arg(how));
        FStationDownSince = Now();
        FStationReady = false;
        FSessionOpen = false;
        FCustomer = 0;
        // A card left in would log its owner in as soon as the station is back.
        if (FCardIn) {
            FCard.Remove();
            FCardIn = false;
        }
    }
    if (Now() - FLastRss >= kRssEveryMs)
        SampleRss();
    if (FStationReady && Now() - FLastBoxLook >= 1000)
        DismissBoxes();
    // Only one fault at a time. A new one waits for FNextFault, a ready station and faults being
    // enabled.
    if (FFault && Now() >= FFaultEnd)
        EndFault();
    else if (!FFault && Now() >= FNextFault && FStationReady && FOptions.Faults)
        StartFault();
}

void TSoak::StartFault()
{
    // Fisher-Yates shuffle of all nine kinds, so each kind comes once in every nine faults, in a
    // random order fixed by the seed.
    if (FBag.isEmpty()) {
        FBag = {TFaultKind::ServerSlow,    TFaultKind::ServerVerySlow, TFaultKind::ServerPartial,
                TFaultKind::ServerGarbage, TFaultKind::ServerDown,     TFaultKind::AcceptorSilent,
                TFaultKind::AcceptorReset, TFaultKind::PcscdRestart,   TFaultKind::CupsdRestart};
        for (qsizetype i = FBag.size() - 1; i > 0; --i)
            FBag.swapItemsAt(i, qsizetype(FRandom.bounded(int(i + 1))));
    }
    const TFaultKind kind = FBag.takeFirst();
    FFault = kind;
    FFaultStart = Now();
    // Not over while it is being set up (the steps below let the soak run).
    FFaultEnd = Now() + 3600000;
    ++FFaultCount[kind];
    int lastsMs = 0;
    bool ok = true;
    switch (kind) {
    case TFaultKind::ServerSlow:
        ok = FSim.SetFault(QStringLiteral("late:2500"));
        lastsMs = 12000;
        break;
    case TFaultKind::ServerVerySlow:
        ok = FSim.SetFault(QStringLiteral("late:7000"));
        lastsMs = 12000;
        break;
    case TFaultKind::ServerPartial:
        ok = FSim.SetFault(QStringLiteral("partial"));
        lastsMs = 10000;
        break;
    case TFaultKind::ServerGarbage:
        ok = FSim.SetFault(QStringLiteral("garbage"));
        lastsMs = 10000;
        break;
    case TFaultKind::ServerDown:
        // The simulator is stopped outright; EndFault restarts it with its data.
        FSim.Stop();
        FServerDown = true;
        lastsMs = 15000;
        break;
    case TFaultKind::AcceptorSilent:
        // Frames scanned before the silence starts are counted as answered polls.
        Scan();
        ok = FAcceptor.Command(QStringLiteral("silent on")).startsWith(QLatin1String("ok"));
        FSilent = true;
        lastsMs = 9000;
        break;
    case TFaultKind::AcceptorReset:
        // Once the station has read every coin: a reset the station never saw
        // would be the acceptor's loss, not the station's (see the report).
        WaitAnsweredPoll(5000);
        Scan();
        {
            const bool enabled = FSessionOpen;
            const int enables = FEnables;
            ok = FAcceptor.Command(QStringLiteral("reset")).startsWith(QLatin1String("ok"));
            // No coin before the station has read the reset.
            FCoinBoundary = FAcceptor.ReceivedFrames().size();
            // With FUnread at kEventsKept, CoinBurst waits for a poll past the boundary before
            // inserting, and CoinsWithoutSession inserts nothing.
            FUnread = kEventsKept;
            // Back from a reset the acceptor inhibits every coin; in a session
            // the station must enable them again.
            FSessionOpen = false;
            if (ok && enabled && FCustomer != 0) {
                ++FResetsInSession;
                // The station must send a new enable frame within 5 s of the reset; otherwise the
                // miss is counted and fails the coin target.
                if (!Pass(5000, [&] { return FEnables > enables; })) {
                    ++FResetsNotEnabled;
                    Say(QStringLiteral("coins not enabled again after a reset in a session"));
                }
            }
        }
        break;
    case TFaultKind::PcscdRestart:
        ok = FPcscd.Restart();
        break;
    case TFaultKind::CupsdRestart:
        // PrintJob submits nothing while this is set.
        FCupsDown = true;
        ok = FCupsd.Restart();
        FCupsDown = false;
        break;
    }
    // The fault's time counts from the end of its setup. PcscdRestart and CupsdRestart keep
    // lastsMs at 0, so they end at the next Tick.
    FFaultEnd = Now() + lastsMs;
    Say(QStringLiteral("fault: %1%2")
            .arg(QLatin1String(FaultName(kind)), ok ? QString() : QStringLiteral(" (FAILED to inject)")));
    if (!ok)
        std::fprintf(stderr, "bench-soak: could not inject %s\n", FaultName(kind));
}

// Undoes the current fault, records its span if it was a server fault, and schedules the next one.
// It does nothing when no fault is active.
void TSoak::EndFault()
{
    if (!FFault)
        return;
    const TFaultKind kind = *FFault;
    FFault.reset();
    switch (kind) {
    case TFaultKind::ServerSlow:
    case TFaultKind::ServerVerySlow:
    case TFaultKind::ServerPartial:
    case TFaultKind::ServerGarbage:
        FSim.SetFault(QStringLiteral("none"));
        break;
    case TFaultKind::ServerDown:
        // Restarts the simulator with the data it last started with; a failure is printed and the
        // soak goes on.
        if (!FSim.Restart())
            std::fprintf(stderr, "bench-soak: the simulator did not come back: %s\n",
                         qPrintable(FSim.ErrorText()));
        FServerDown = false;
        break;
    case TFaultKind::AcceptorSilent:
        Scan();
        FAcceptor.Command(QStringLiteral("silent off"));
        FSilent = false;
        // Only polls after the silence count. FUnread is at least 1, so the next wait needs a poll
        // answered after the silence.
        FCoinBoundary = FAcceptor.ReceivedFrames().size();
        if (FUnread == 0)
            FUnread = 1; // wait for the read all the same
        break;
    default:
        break;
    }
    if (IsServerFault(kind))
        FServerFaultSpans.append({FFaultStart, Now()});
    Say(QStringLiteral("fault over: %1").arg(QLatin1String(FaultName(kind))));
    // The next fault comes 12 to just under 32 s later, since bounded(20000) yields 0 to 19,999.
    FNextFault = Now() + 12000 + FRandom.bounded(20000);
}

// Starts the peers in order, and the first failure returns false. Run then returns 2, and the
// destructor stops the peers that did start.
bool TSoak::StartPeers()
{
    FSim.Start(FOptions.Address, SimData());
    if (!FSim.IsRunning()) {
        std::fprintf(stderr, "bench-soak: suite simulator: %s\n", qPrintable(FSim.ErrorText()));
        return false;
    }
    if (!FAcceptor.Start({QStringLiteral("--baud"), QStringLiteral("9600")})) {
        std::fprintf(stderr, "bench-soak: the acceptor emulator did not start\n");
        return false;
    }
    const QString skip = test::TPcscdProcess::SkipReason();
    if (!skip.isEmpty()) {
        std::fprintf(stderr, "bench-soak: %s\n", qPrintable(skip));
        return false;
    }
    if (!FPcscd.Start()) {
        std::fprintf(stderr, "bench-soak: pcscd: %s\n", qPrintable(FPcscd.ErrorText()));
        return false;
    }
    if (!FCard.Start()) {
        std::fprintf(stderr, "bench-soak: card-sim: %s\n", qPrintable(FCard.ErrorText()));
        return false;
    }
    const QString missing = test::TPrivateCupsd::Missing();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "bench-soak: cupsd is not usable here, missing: %s\n", qPrintable(missing));
        return false;
    }
    if (!FCupsd.Start({QString::fromLatin1(kCupsPrivacySetting)})) {
        std::fprintf(stderr, "bench-soak: cupsd: %s\n", qPrintable(FCupsd.ErrorText()));
        return false;
    }
    return StartX();
}

// Needs both Xvfb and xdotool, because password logins are typed on the display.
bool TSoak::StartX()
{
    for (const char* program : {"Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty()) {
            std::fprintf(
                stderr,
                "bench-soak: %s is missing (packages xvfb, xdotool): password logins need a display\n",
                program);
            return false;
        }
    // The display number Xvfb picks is written to its standard output.
    FXvfb.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
    QByteArray out;
    // Waits up to 20 s for a full line of output or for Xvfb to exit.
    WaitFor(
        [&] {
            out += FXvfb.readAllStandardOutput();
            return out.contains('\n') || FXvfb.state() == QProcess::NotRunning;
        },
        20000);
    if (!out.contains('\n')) {
        std::fprintf(stderr, "bench-soak: Xvfb did not start: %s\n",
                     FXvfb.readAllStandardError().constData());
        return false;
    }
    // Output "5\n" gives the display ":5".
    FDisplay = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    return true;
}

// Writes the settings before starting. COM3 is the acceptor's pseudo-terminal, and COM1 to COM20
// other than 3 point to paths that do not exist.
bool TSoak::StartStation()
{
    {
        TIniFile ini(SettingsFileName());
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("Server"), FOptions.Address);
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("ComPort"), QStringLiteral("3"));
        for (int n = 1; n <= 20; ++n)
            ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n),
                            n == 3 ? FAcceptor.PtyPath()
                                   : QStringLiteral("/nonexistent/vantor-tty%1").arg(n));
    }
    FStation = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), FDisplay);
    env.insert(QStringLiteral("CUPS_SERVER"), FCupsd.Server());
    // An Italian station: the simulator writes amounts with a decimal comma.
    env.insert(QStringLiteral("LANG"), QStringLiteral("it_IT.UTF-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("it_IT.UTF-8"));
    FStation->setProcessEnvironment(env);
    // Merged channels let Tick read both standard output and standard error with one readAll.
    FStation->setProcessChannelMode(QProcess::MergedChannels);
    FStation->start(QStringLiteral(VANTOR_STATION_PROGRAM), {});
    if (!FStation->waitForStarted(15000))
        return false;
    FStationPid = FStation->processId();
    FStationReady = false;
    FMainWindow.clear();
    FStationDownSince = -1;
    FSessionOpen = false;
    FCustomer = 0;
    Say(QStringLiteral("station started, pid %1").arg(FStationPid));
    // Ready only if the ready line came before the station ended. An end within 60 s returns
    // false, and Run then stops the loop or exits.
    const bool ready =
        Pass(60000, [this] { return FStationReady || FStationDownSince >= 0; }) && FStationReady;
    if (!ready)
        return false;
    // The login window is the station's only window once it is ready.
    FMainWindow.clear();
    // Waits until exactly one station window is visible, and takes it as the login window.
    Pass(20000, [this] {
        const QStringList windows = StationWindows();
        if (windows.size() == 1)
            FMainWindow = windows.first();
        return !FMainWindow.isEmpty();
    });
    if (FMainWindow.isEmpty()) {
        std::fprintf(stderr, "bench-soak: the login window is not to be found on the display\n");
        return false;
    }
    // Focus on the window; no window manager does it here.
    Xdo({QStringLiteral("windowfocus"), FMainWindow});
    return true;
}

// Success is judged by a new enable frame at the acceptor within kLoginWaitMs, not by anything on
// screen. A failed login takes the card back out and leaves no customer.
bool TSoak::Login(bool card)
{
    Scan();
    // Enable count before the attempt; only a later enable means this login opened a session.
    const int enables = FEnables;
    FCustomer = card ? kMario : kAnna;
    if (card) {
        if (!FCard.Insert())
            Say(QStringLiteral("card-sim: ") + FCard.ErrorText());
        FCardIn = true;
    } else {
        DismissBoxes();
        const QString w = MainWindow();
        if (w.isEmpty())
            return false;
        // "type" takes every argument after it: one call per field.
        const QString delay = QStringLiteral("15");
        Xdo({QStringLiteral("windowfocus"), w, QStringLiteral("mousemove"), QStringLiteral("--window"), w,
             QString::number(kUserX), QString::number(kUserY), QStringLiteral("click"), QStringLiteral("1"),
             QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        Xdo({QStringLiteral("type"), QStringLiteral("--delay"), delay, kAnnaLogin});
        // Return ends the login field; the field in focus is then cleared before the password is
        // typed.
        Xdo({QStringLiteral("key"), QStringLiteral("Return"), QStringLiteral("ctrl+a"),
             QStringLiteral("BackSpace")});
        Xdo({QStringLiteral("type"), QStringLiteral("--delay"), delay, kAnnaPassword});
        Xdo({QStringLiteral("key"), QStringLiteral("Return")});
    }
    // A station end also stops the wait, but counts as a failed login.
    const bool in = Pass(kLoginWaitMs, [&] { return FEnables > enables || FStationDownSince >= 0; }) &&
                    FEnables > enables;
    if (in) {
        ++FSessions;
        ++(card ? FCardSessions : FPasswordSessions);
        Say(QStringLiteral("%1 logged in by %2")
                .arg(card ? QStringLiteral("mario") : QStringLiteral("anna"),
                     card ? QStringLiteral("card") : QStringLiteral("password")));
        return true;
    }
    ++FLoginsFailed;
    if (FOptions.Screenshots)
        Screenshot(QStringLiteral("login-%1").arg(FLoginsFailed));
    // The last message the server received is logged to help tell where the login stopped.
    const QList<QByteArray> received = FSim.ReceivedMessages();
    Say(QStringLiteral("login by %1 did not open a session (last message at the server: %2)")
            .arg(card ? QStringLiteral("card") : QStringLiteral("password"),
                 QString::fromLatin1(received.isEmpty() ? QByteArray() : received.last()).simplified()));
    if (card) {
        FCard.Remove();
        FCardIn = false;
    }
    FCustomer = 0;
    return false;
}

// Success is a new inhibit frame. It makes up to three attempts, each removing the card or
// clicking in the login window.
bool TSoak::Logout()
{
    // A silence may go on across the logout: the coins the customer inserted
    // meanwhile are still theirs when the line answers again.
    if (!FSilent)
        WaitAnsweredPoll(5000);
    else
        Say(QStringLiteral("logout while the acceptor is silent, %1 coins unread").arg(FUnread));
    Scan();
    const int inhibits = FInhibits;
    bool out = false;
    // A card is removed only on the first attempt, since FCardIn is then cleared; later attempts
    // click instead.
    for (int attempt = 0; attempt < 3 && !out; ++attempt) {
        if (FCardIn) {
            FCard.Remove();
            FCardIn = false;
        } else {
            DismissBoxes();
            const QString w = MainWindow();
            Xdo({QStringLiteral("windowfocus"), w, QStringLiteral("mousemove"), QStringLiteral("--window"), w,
                 QString::number(kFattoX), QString::number(kFattoY), QStringLiteral("click"),
                 QStringLiteral("1")});
        }
        out = Pass(kLogoutWaitMs, [&] { return FInhibits > inhibits || FStationDownSince >= 0; }) &&
              FInhibits > inhibits;
    }
    if (!out)
        Say(QStringLiteral("logout did not inhibit the acceptor"));
    FCustomer = 0;
    return out;
}

// Inserts 1 to 5 coins. It first makes sure the acceptor's five-event buffer cannot overflow with
// coins the station has not read.
void TSoak::CoinBurst()
{
    Scan();
    int n = 1 + int(FRandom.bounded(kEventsKept));
    if (FSilent) {
        // Unread coins pile up while the line is silent.
        n = std::min(n, kEventsKept - FUnread);
        if (n <= 0)
            return;
    } else if (FUnread + n > kEventsKept && !WaitAnsweredPoll(5000)) {
        return;
    }
    for (int i = 0; i < n; ++i) {
        const int code = 1 + int(FRandom.bounded(8));
        const QString reply = FAcceptor.Command(QStringLiteral("coin %1").arg(code));
        ++FCoinsInserted;
        Scan();
        // Each insert moves the boundary, so only a poll after the last coin clears FUnread.
        FCoinBoundary = FAcceptor.ReceivedFrames().size();
        if (reply.contains(QLatin1String(" accepted "))) {
            // Only coins accepted while the soak's customer has an open session are expected to be
            // booked; any other accepted coin fails the coin target.
            if (FCustomer != 0 && FSessionOpen) {
                FAccepted[FCustomer] << CoinHundredths(code);
                ++FUnread;
            } else {
                ++FAcceptedNoSession;
                Say(QStringLiteral("coin accepted outside a session: ") + reply);
            }
        } else {
            ++FRefusedInSession;
            Say(QStringLiteral("coin refused during a session: ") + reply);
        }
    }
}

void TSoak::CoinsWithoutSession()
{
    Scan();
    // A refused coin is an event too: with the buffer full of coins a session
    // left unread, it would push the oldest of them out of the acceptor.
    if (FSessionOpen || FUnread >= kEventsKept)
        return;
    const QString reply = FAcceptor.Command(QStringLiteral("coin %1").arg(1 + FRandom.bounded(8)));
    ++FCoinsInserted;
    // Adds to FUnread only when a session's coins are still unread, since this coin's event then
    // sits in the buffer among them.
    if (FUnread > 0)
        ++FUnread;
    if (reply.contains(QLatin1String(" accepted "))) {
        ++FAcceptedNoSession;
        Say(QStringLiteral("coin accepted outside a session: ") + reply);
    } else {
        ++FRefusedNoSession;
    }
}

// Titles number failures as well as submissions, so each title stays unique and Report can match
// it.
void TSoak::PrintJob()
{
    if (FCupsDown)
        return;
    TJob job;
    job.Title = QStringLiteral("soak-job-%1").arg(FJobs.size() + FPrintFailures + 1);
    job.Submitted = Now();
    const int pages = 1 + int(FRandom.bounded(3));
    // A returned id of 0 or less counts as an lp failure; such a job is not listed in FJobs.
    job.Id = FCupsd.Print({QStringLiteral("-t"), job.Title}, FCupsd.WriteDocument(pages));
    if (job.Id <= 0) {
        ++FPrintFailures;
        Say(QStringLiteral("lp failed for ") + job.Title);
        return;
    }
    FJobs << job;
}

// Picks card or password at random, then runs 3 to 7 steps. About a quarter of the steps print and
// the rest insert coins.
void TSoak::Session()
{
    if (!Login(FRandom.bounded(2) == 0))
        return;
    const int steps = 3 + int(FRandom.bounded(5));
    // Stops at once when the station has ended; the session is then left without a logout.
    for (int i = 0; i < steps && FStationDownSince < 0; ++i) {
        Pass(300 + int(FRandom.bounded(2500)));
        if (FRandom.bounded(4) == 0)
            PrintJob();
        else
            CoinBurst();
        // Customers leave when their coins do not show: now and then while
        // the acceptor is silent.
        if (FSilent && FUnread > 0 && FRandom.bounded(2) == 0)
            break;
    }
    Pass(500 + int(FRandom.bounded(1500)));
    if (FStationDownSince < 0)
        Logout();
}

// /proc/<pid>/stat holds the command in parentheses and then the state and parent pid. Searching
// for the last ')' keeps spaces in the command from shifting the fields: "123 (a b) S 456 …" gives
// fields "S" and "456".
void TSoak::KillOrphans()
{
    // A crashed station starts its report mode; those processes became ours
    // (child subreaper) and end with the soak, each by its process id.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& e : entries) {
        bool numeric = false;
        const qint64 pid = e.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        // Only children of this process whose executable is the station program are killed.
        if (fields.size() > 1 && fields[1].toLongLong() == ::getpid() &&
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) ==
                QFileInfo(QStringLiteral(VANTOR_STATION_PROGRAM)).canonicalFilePath()) {
            Say(QStringLiteral("ending a left report-mode station, pid %1").arg(pid));
            ::kill(pid_t(pid), SIGKILL);
        }
    }
}

// The station gets up to 15 s to end after terminate before it is killed. Its left processes go
// next, then the peers.
void TSoak::StopAll()
{
    if (FStation && FStation->state() != QProcess::NotRunning) {
        FStation->terminate();
        if (!FStation->waitForFinished(15000)) {
            FStation->kill();
            FStation->waitForFinished(5000);
        }
    }
    FStation.reset();
    KillOrphans();
    FCard.Stop();
    FPcscd.Stop();
    FCupsd.Stop();
    FAcceptor.Stop();
    FSim.Stop();
    if (FXvfb.state() != QProcess::NotRunning) {
        FXvfb.terminate();
        if (!FXvfb.waitForFinished(5000)) {
            FXvfb.kill();
            FXvfb.waitForFinished(5000);
        }
    }
}

int TSoak::Run()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    FClock.start();
    FEpochAtStart = QDateTime::currentMSecsSinceEpoch();
    FLog.setFileName(test::TestRoot() + QStringLiteral("/soak.log"));
    FLog.open(QIODevice::WriteOnly | QIODevice::Append);
    FStationLog.setFileName(test::TestRoot() + QStringLiteral("/station.log"));
    FStationLog.open(QIODevice::WriteOnly | QIODevice::Append);
    std::printf("bench-soak: %.1f minutes, seed %u, logs in %s\n", FOptions.Minutes, FOptions.Seed,
                qPrintable(test::TestRoot()));
    std::fflush(stdout);

    // The station reads both language files from this common folder.
    QDir().mkpath(ProductCommonFolder());
    for (const char* name : {"language.txt", "userlanguage.txt"})
        QFile::copy(QStringLiteral(VANTOR_LANG_DIR "/") + QLatin1String(name),
                    ProductCommonFolder() + QLatin1Char('/') + QLatin1String(name));
    if (!StartPeers())
        return 2;
    if (!StartStation()) {
        std::fprintf(stderr, "bench-soak: the station did not become ready; see %s\n",
                     qPrintable(FStationLog.fileName()));
        return 2;
    }
    const qint64 endAt = qint64(FOptions.Minutes * 60000.0);
    // The first fault may start 8 s into the run.
    FNextFault = 8000;
    while (Now() < endAt) {
        if (FStationDownSince >= 0) {
            // Restart the station as its supervisor would; the server must answer at start.
            if (FFault)
                EndFault();
            // The time the station was down counts as a fault span when Report checks lost jobs.
            FStationDownSpans.append({FStationDownSince, Now()});
            ++FRestarts;
            if (!StartStation()) {
                std::fprintf(stderr, "bench-soak: the station did not start again\n");
                break;
            }
            continue;
        }
        Session();
        if (FRandom.bounded(3) == 0)
            CoinsWithoutSession();
        Pass(300 + int(FRandom.bounded(1500)));
    }
    // Faults off, and one last session so that the station sends what it kept pending.
    EndFault();
    Pass(1000);
    // Up to three card logins, stopping at the first that opens a session or when the station is
    // down.
    for (int i = 0; i < 3 && FStationDownSince < 0; ++i) {
        if (Login(true)) {
            Pass(3000);
            Logout();
            break;
        }
        Pass(2000);
    }
    SampleRss();
    return Report();
}

int TSoak::Report()
{
    // Jobs: wait until cupsd has ended each of them and the station has reported it.
    struct TEnded
    {
        int Id = 0;
        ipp_jstate_t State = IPP_JSTATE_PENDING;
        time_t Created = 0;
        time_t Completed = 0;
    };
    QMap<QString, TEnded> ended;
    // Fills ended with jobs whose state is canceled, aborted or completed, keyed by title. It
    // leaves ended empty when cupsd cannot be reached.
    const auto listJobs = [&] {
        ended.clear();
        const QByteArray host = QStringLiteral("127.0.0.1").toLatin1();
        // The port is the part after ':' of the server string the station got in CUPS_SERVER.
        http_t* http = httpConnect2(host.constData(), FCupsd.Server().section(QLatin1Char(':'), 1).toInt(),
                                    nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
        if (!http)
            return;
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(http, &jobs, "psq", 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i)
            if (jobs[i].state >= IPP_JSTATE_CANCELED)
                ended.insert(QString::fromUtf8(jobs[i].title),
                             {jobs[i].id, jobs[i].state, jobs[i].creation_time, jobs[i].completed_time});
        cupsFreeJobs(n, jobs);
        httpClose(http);
    };
    // Waits up to 60 s until every submitted job has ended.
    Pass(60000, [&] {
        listJobs();
        return ended.size() >= FJobs.size();
    });
    Pass(3000);
    // Reports kept through an outage go at the station's next try.
    const QString printPending = SettingsFolder() + QStringLiteral("/PrintPending.txt");
    Pass(60000, [&] { return !QFile::exists(printPending); });
    // The file goes while the last report is on its way.
    Pass(kExchangeMarginMs);
    // Each line left in PrintPending.txt counts as one job report still pending.
    int jobsPending = 0;
    {
        QFile file(printPending);
        if (file.open(QIODevice::ReadOnly))
            jobsPending = int(file.readAll().count('\n'));
    }

    const QList<QByteArray> messages = FSim.ReceivedMessages();
    const QMap<QString, int> reports = JobReportsIn(messages);
    QFile pendingFile(SettingsFolder() + QStringLiteral("/CoinPending.txt"));
    const QList<TBooking> pending =
        pendingFile.open(QIODevice::ReadOnly) ? PendingIn(pendingFile.readAll()) : QList<TBooking>();
    const TCoinTally coins = TallyCoins(FAccepted, BookingsIn(messages), pending);
    int accepted = 0;
    for (const QList<int>& v : FAccepted)
        accepted += int(v.size());

    int printed = 0, reported = 0, twice = 0, lost = 0, lostInFault = 0, notEnded = 0, notCompleted = 0;
    for (const TJob& job : FJobs) {
        const int n = reports.value(job.Title);
        // Each report past the first of a job counts as reported twice.
        twice += std::max(0, n - 1);
        if (!ended.contains(job.Title)) {
            ++notEnded;
            continue;
        }
        const TEnded c = ended.value(job.Title);
        if (c.State != IPP_JSTATE_COMPLETED) {
            ++notCompleted;
            continue;
        }
        ++printed;
        if (n > 0) {
            ++reported;
            continue;
        }
        // Lost all the same; whether the server or the station was away on
        // purpose when its owner was asked or its report was due tells where
        // to look.
        const qint64 from = qint64(c.Created) * 1000 - FEpochAtStart - kExchangeMarginMs;
        const qint64 to = qint64(c.Completed) * 1000 - FEpochAtStart + kExchangeMarginMs;
        bool inFault = false;
        for (const TSpan& s : FServerFaultSpans + FStationDownSpans)
            inFault = inFault || s.Meets(from, to);
        ++lost;
        if (inFault)
            ++lostInFault;
        Say(QStringLiteral("job %1 (cups %2) printed and not reported%3")
                .arg(job.Title)
                .arg(c.Id)
                .arg(inFault ? QStringLiteral(" (during a fault)") : QString()));
    }

    // Memory: from minute 5 (a third of a shorter run) to the end, same process.
    const double baseMinute = std::min(5.0, FOptions.Minutes / 3.0);
    // The base is the first sample at or after minute 5, or after a third of a shorter run.
    const TRss* base = nullptr;
    for (const TRss& r : FRss)
        if (!base && double(r.At) >= baseMinute * 60000.0)
            base = &r;
    const TRss* last = FRss.empty() ? nullptr : &FRss.back();
    double growth = 0;
    // Growth is only computed when both samples come from the same station process and the last
    // one is later.
    bool growthKnown = base && last && base->Pid == last->Pid && last->At > base->At;
    // From 40 MB at 300,000 ms to 41 MB at 1,500,000 ms is 1 MB over a third of an hour, or 3
    // MB/h.
    if (growthKnown)
        growth = (last->Mb - base->Mb) / (double(last->At - base->At) / 3600000.0);

    QStringList faults;
    for (auto it = FFaultCount.cbegin(); it != FFaultCount.cend(); ++it)
        faults << QStringLiteral("%1 x%2").arg(QLatin1String(FaultName(it.key()))).arg(it.value());

    // Coins pass only with none lost or doubled, none accepted outside a session, and every reset
    // in a session followed by a new enable.
    const bool coinsOk =
        coins.Lost == 0 && coins.Twice == 0 && FAcceptedNoSession == 0 && FResetsNotEnabled == 0;
    const bool jobsOk = lost == 0 && twice == 0;
    const bool crashOk = FCrashes == 0;
    // An unknown growth, for example after a restart, fails the memory target.
    const bool memoryOk = growthKnown && growth < 5.0;
    std::printf(
        "run                    %.1f min, %d sessions (%d by password, %d by card), %d logins that opened "
        "no session, %d message boxes closed\n",
        double(Now()) / 60000.0, FSessions, FPasswordSessions, FCardSessions, FLoginsFailed, FBoxes);
    std::printf("faults injected        %s\n", qPrintable(faults.join(QStringLiteral(", "))));
    std::printf("coins                  inserted %d (accepted during a session %d, refused without a session "
                "%d, refused in a session %d, accepted without a session %d)\n",
                FCoinsInserted, accepted, FRefusedNoSession, FRefusedInSession, FAcceptedNoSession);
    std::printf(
        "coins                  booked %d, booked twice %d, lost %d, still pending %d   target 0 lost / 0 "
        "doubled\n",
        coins.Booked, coins.Twice, coins.Lost, coins.StillPending);
    std::printf("acceptor               resets in a session %d, coins enabled again after %d   target all\n",
                FResetsInSession, FResetsInSession - FResetsNotEnabled);
    std::printf("jobs                   printed %d, reported %d, reported twice %d, lost %d (%d of them in a "
                "fault), still pending %d   target 0 / 0\n",
                printed, reported, twice, lost, lostInFault, jobsPending);
    std::printf(
        "jobs (not counted)     submitted %d, not ended %d, ended without printing %d, lp failures %d\n",
        int(FJobs.size()), notEnded, notCompleted, FPrintFailures);
    std::printf("station                crashes %d, restarts %d, other ends %d%s   target 0 crashes\n",
                FCrashes, FRestarts, FOtherEnds,
                FEnds.isEmpty()
                    ? ""
                    : qPrintable(QStringLiteral(" (") + FEnds.join(QStringLiteral("; ")) + QLatin1Char(')')));
    if (base && last)
        std::printf(
            "resident memory        %.1f MB at minute %.1f, %.1f MB at the end (minute %.1f), growth %s   "
            "target < 5 MB/h\n",
            base->Mb, double(base->At) / 60000.0, last->Mb, double(last->At) / 60000.0,
            growthKnown ? qPrintable(QStringLiteral("%1 MB/h").arg(growth, 0, 'f', 2))
                        : "unknown (the station was restarted)");
    else
        std::printf("resident memory        not measured   target < 5 MB/h\n");
    // A soak in which nothing happened proves nothing.
    const bool didWork = FSessions > 0 && accepted > 0 && printed > 0;
    // Exit code 0 only when every target is met and the run really opened sessions, booked coins
    // and printed.
    const bool ok = coinsOk && jobsOk && crashOk && memoryOk && didWork;
    std::printf("result                 %s\n", ok ? "PASS" : "FAIL");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

// Runs one soak; the TSoak destructor stops every process the run started.
int RunSoak(const TSoakOptions& options)
{
    TSoak soak(options);
    return soak.Run();
}

} // namespace vantor::soak
