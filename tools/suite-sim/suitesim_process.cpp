/*
 * Runs the suite-sim program as a child process for tests. Start writes the accounts text into a
 * temporary folder and clears the log, then Restart calls Launch again and again while the program
 * exits with the address-in-use code, up to a time limit. Launch builds the command line from the
 * stored address, port and extra arguments, and takes "READY" on standard output as the sign that
 * the program listens. SetFault talks to the running program over its standard input and output,
 * while ReceivedMessages reads the log file the program writes and splits it with ParseLog. Stop
 * runs before each launch and in the destructor, so at most one process is owned at a time.
 */
#include "suitesim_process.h"

#include "core/wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

namespace vantor::sim {

namespace {
// Launch waits this long for "READY", and SetFault waits this long for its answer line.
constexpr int kStartTimeoutMs = 15000;
// How long Stop, and a failed Launch, wait for a killed process to end.
constexpr int kStopTimeoutMs = 10000;
// Restart keeps retrying a busy address for this long in total, pausing kBusyRetryMs between
// attempts.
constexpr int kBusyAddressWaitMs = 40000;
constexpr int kBusyRetryMs = 200;
constexpr int kExitAddressInUse = 3; // suite-sim's exit code for an address held by another server
} // namespace

// The folder lives as long as the object, so DataPath and LogPath stay the same across Stop and
// Restart.
TSuiteSimProcess::TSuiteSimProcess() : FDir(std::make_unique<QTemporaryDir>()) {}

TSuiteSimProcess::~TSuiteSimProcess()
{
    Stop();
}

QString TSuiteSimProcess::SampleData()
{
    return QStringLiteral("[prices]\n"
                          "bw=0.10\n"
                          "color=0.50\n"
                          "\n"
                          "[customer mario]\n"
                          "password=segreta\n"
                          "id=7\n"
                          "name=Mario\n"
                          "lastname=Rossi\n"
                          "credit=12.50\n"
                          "language=0\n"
                          "card=1234\n"
                          "computer=PC07\n"
                          "\n"
                          "[customer anna]\n"
                          "password=Anna 2\n"
                          "id=8\n"
                          "name=Anna\n"
                          "lastname=Bianchi\n"
                          "credit=0\n"
                          "language=1\n"
                          "card=5678\n"
                          "computer=PC08\n"
                          "\n"
                          "[operator capo]\n"
                          "password=Chiave\n"
                          "close=TRUE\n"
                          "config=TRUE\n"
                          "\n"
                          "[operator aiuto]\n"
                          "password=aiuto\n"
                          "close=FALSE\n"
                          "config=TRUE\n");
}

QString TSuiteSimProcess::ProgramPath()
{
    return QStringLiteral(VANTOR_SUITESIM_PROGRAM);
}

QString TSuiteSimProcess::DataPath() const
{
    return FDir->filePath(QStringLiteral("accounts.ini"));
}

QString TSuiteSimProcess::LogPath() const
{
    return FDir->filePath(QStringLiteral("received.log"));
}

qint64 TSuiteSimProcess::ProcessId() const
{
    return FProcess ? FProcess->processId() : 0;
}

bool TSuiteSimProcess::IsRunning() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

bool TSuiteSimProcess::Start(const QString& address, const QString& dataText,
                             const QStringList& extraArguments, quint16 port)
{
    // Stopping first makes an earlier simulator release its address before the data file is
    // rewritten under it.
    Stop();
    FError.clear();
    if (!FDir->isValid()) {
        FError = QStringLiteral("no temporary folder");
        return false;
    }
    QFile data(DataPath());
    // Truncate keeps a shorter text from leaving the tail of an earlier file behind.
    if (!data.open(QIODevice::WriteOnly | QIODevice::Truncate) || data.write(dataText.toUtf8()) < 0) {
        FError = QStringLiteral("cannot write %1").arg(DataPath());
        return false;
    }
    data.close();
    // Only Start empties the log; Restart keeps it, so messages received before a restart still
    // show in ReceivedMessages.
    QFile::remove(LogPath());
    FAddress = address;
    FPort = port;
    // Kept so that Restart can launch again with exactly these settings.
    FExtra = extraArguments;
    return Restart();
}

bool TSuiteSimProcess::Restart()
{
    // Loopback addresses are derived from test names and may be shared by two
    // tests that run side by side: wait for the other one to finish.
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        // Only the address-in-use outcome is retried; Ready returns true and Failed returns false
        // at once.
        const TLaunch result = Launch();
        if (result != TLaunch::AddressInUse)
            return result == TLaunch::Ready;
        // The clock is checked after each failed attempt, so the total can exceed 40 s by the time
        // one launch takes.
        if (clock.elapsed() > kBusyAddressWaitMs)
            return false;
        WaitMs(kBusyRetryMs);
    }
}

TSuiteSimProcess::TLaunch TSuiteSimProcess::Launch()
{
    Stop();
    // A new QProcess for each launch, so no output or state from an earlier run carries over.
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::SeparateChannels);
    QStringList arguments{
        QStringLiteral("--listen"),         FAddress,   QStringLiteral("--port"), QString::number(FPort),
        QStringLiteral("--data"),           DataPath(), QStringLiteral("--log"),  LogPath(),
        QStringLiteral("--exit-with-stdin")};
    // Fault switches while it runs (SetFault).
    arguments << QStringLiteral("--commands");
    // The extra arguments come last, after the fixed options, unchanged.
    arguments += FExtra;
    QByteArray out;
    QProcess* process = FProcess.get();
    // The lambda holds a reference to the local `out`, which is why it is disconnected before
    // Launch returns.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [&out, process] { out += process->readAllStandardOutput(); });
    process->start(ProgramPath(), arguments);
    // The wait also ends when the program exits, for example on a bad option or a busy address,
    // instead of lasting the full 15 s.
    const bool ready = WaitFor(
        [&] { return out.contains("READY") || process->state() == QProcess::NotRunning; }, kStartTimeoutMs);
    QObject::disconnect(process, &QProcess::readyReadStandardOutput, nullptr, nullptr);
    // `ready` is also true when the process ended, so the READY text is checked again.
    if (!ready || !out.contains("READY")) {
        if (process->state() == QProcess::Running)
            process->kill();
        process->waitForFinished(kStopTimeoutMs);
        // Only a normal exit with code 3 counts as busy; a crash, or a kill after the time-out, is
        // Failed.
        const bool busy =
            process->exitStatus() == QProcess::NormalExit && process->exitCode() == kExitAddressInUse;
        // The error text is read here, before Stop destroys the process.
        FError = QStringLiteral("suite-sim did not start (%1): %2")
                     .arg(process->errorString(), QString::fromLocal8Bit(process->readAllStandardError()));
        Stop();
        return busy ? TLaunch::AddressInUse : TLaunch::Failed;
    }
    return TLaunch::Ready;
}

void TSuiteSimProcess::Stop()
{
    if (!FProcess)
        return;
    QProcess* process = FProcess.get();
    if (process->state() != QProcess::NotRunning) {
        process->kill(); // its own process id only
        // WaitFor lets the event loop run so the state change is noticed; waitForFinished below is
        // the blocking fallback.
        WaitFor([process] { return process->state() == QProcess::NotRunning; }, kStopTimeoutMs);
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(kStopTimeoutMs);
    }
    // With FProcess empty, IsRunning is false and ProcessId is 0.
    FProcess.reset();
}

bool TSuiteSimProcess::SetFault(const QString& mode)
{
    if (!IsRunning())
        return false;
    QProcess* process = FProcess.get();
    // Discards earlier output so that the line read below answers this command only.
    process->readAllStandardOutput();
    // One command per line on the program's standard input, which it reads because of --commands.
    process->write("fault " + mode.toLatin1() + "\n");
    QByteArray out;
    const bool answered = WaitFor(
        [&] {
            out += process->readAllStandardOutput();
            // Waits for one full line; only a line starting with "fault ok" gives true, and an
            // exit or any other answer gives false.
            return out.contains('\n') || process->state() == QProcess::NotRunning;
        },
        kStartTimeoutMs);
    return answered && out.startsWith("fault ok");
}

QByteArray TSuiteSimProcess::RawLog() const
{
    QFile file(LogPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TSuiteSimProcess::WaitForMessages(int count, int timeoutMs) const
{
    // The log file sends no events: a ticking timer makes the wait look again.
    QTimer tick;
    // The whole log file is read again on each check, so each tick costs one full read and parse.
    tick.start(20);
    return WaitFor([&] { return ReceivedMessages().size() >= count; }, timeoutMs);
}

QList<QByteArray> TSuiteSimProcess::ReceivedMessages() const
{
    return ParseLog(RawLog());
}

// Example: "MSGLENGTH=3\r\nabcX=1\r\nz" gives eq 9 and eol 11, so payload "abc" at 13, and pos
// becomes 16; then tag "X" with length 1 is skipped but still advances pos to 22, the end.
QList<QByteArray> TSuiteSimProcess::ParseLog(const QByteArray& log)
{
    QList<QByteArray> messages;
    qsizetype pos = 0;
    while (pos < log.size()) {
        const qsizetype eq = log.indexOf('=', pos);
        const qsizetype eol = log.indexOf("\r\n", pos);
        // Parsing stops at the first header with no '=' before its CRLF, and the rest is left
        // unread.
        if (eq < 0 || eol < 0 || eq > eol)
            break;
        const QByteArray tag = log.mid(pos, eq - pos);
        bool ok = false;
        const qsizetype length = log.mid(eq + 1, eol - eq - 1).toLongLong(&ok);
        // A length reaching past the end stops parsing, so a message still being written is left
        // out until it is complete.
        if (!ok || length < 0 || eol + 2 + length > log.size())
            break;
        if (tag == "MSGLENGTH")
            messages << log.mid(eol + 2, length);
        pos = eol + 2 + length;
    }
    return messages;
}

} // namespace vantor::sim
