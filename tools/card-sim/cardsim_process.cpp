/*
 * Runs the card-sim program as a child and drives it by writing control lines to its standard
 * input. Start turns the options into command-line arguments, then waits for a "ready" line.
 * ReadLines collects each complete output line into FLines, which Count, WaitForEvent and Command
 * all read. Command counts answer lines before writing, so an answer printed earlier does not
 * count as the new one. Failures set FError for ErrorText.
 */
#include "cardsim_process.h"

#include "core/wait.h"

#include <QProcess>

namespace vantor::sim {

TCardSimProcess::TCardSimProcess() = default;

TCardSimProcess::~TCardSimProcess()
{
    Stop();
}

QString TCardSimProcess::ProgramPath()
{
    return QStringLiteral(VANTOR_CARDSIM_PROGRAM);
}

bool TCardSimProcess::Start(const TCardSimOptions& o)
{
    Stop();
    FLines.clear();
    FPartial.clear();
    FError.clear();
    // Every text option is passed as its own argument, so values with spaces need no quoting.
    QStringList args = {
        QStringLiteral("--host"),      o.Host,     QStringLiteral("--port"), QString::number(o.Port),
        QStringLiteral("--user-id"),   o.UserId,   QStringLiteral("--name"), o.Name,
        QStringLiteral("--last-name"), o.LastName, QStringLiteral("--code"), o.Code};
    if (o.T0)
        args << QStringLiteral("--t0");
    if (o.Deferred)
        args << QStringLiteral("--deferred");
    if (o.FailRead)
        args << QStringLiteral("--fault") << QStringLiteral("read");

    // A new QProcess is made for each start; Stop destroys it, and its connection to ReadLines
    // goes with it.
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(FProcess.get(), &QProcess::readyReadStandardOutput, FProcess.get(),
                     [this] { ReadLines(); });
    FProcess->start(ProgramPath(), args);
    if (!FProcess->waitForStarted(15000)) {
        FError = QStringLiteral("card-sim did not start: ") + FProcess->errorString();
        // The object is dropped at once, since nothing is running to stop.
        FProcess.reset();
        return false;
    }
    if (!WaitForEvent(QStringLiteral("ready"))) {
        FError = QStringLiteral("card-sim did not get ready");
        // The child started but printed no "ready" in time or exited; Stop kills it if needed and
        // clears FProcess.
        Stop();
        return false;
    }
    return true;
}

void TCardSimProcess::Stop()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        // The process is killed rather than asked to quit, then given up to 15 seconds to exit
        // before the object is destroyed.
        FProcess->kill(); // by its process id
        FProcess->waitForFinished(15000);
    }
    FProcess.reset();
}

bool TCardSimProcess::IsRunning() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

qint64 TCardSimProcess::ProcessId() const
{
    return FProcess ? FProcess->processId() : 0;
}

bool TCardSimProcess::Insert(int timeoutMs)
{
    return Command("insert\n", QStringLiteral("inserted"), timeoutMs);
}

bool TCardSimProcess::Remove(int timeoutMs)
{
    return Command("remove\n", QStringLiteral("removed"), timeoutMs);
}

int TCardSimProcess::Count(const QString& prefix) const
{
    int n = 0;
    for (const QString& line : FLines) {
        if (line.startsWith(prefix))
            ++n;
    }
    return n;
}

bool TCardSimProcess::WaitForEvent(const QString& prefix, int timeoutMs)
{
    // The wait ends early when the child exits, but only a matching line makes the result true;
    // lines already seen count.
    return WaitFor([&] { return Count(prefix) > 0 || !IsRunning(); }, timeoutMs) && Count(prefix) > 0;
}

bool TCardSimProcess::Command(const QByteArray& line, const QString& answer, int timeoutMs)
{
    if (!IsRunning()) {
        FError = QStringLiteral("card-sim is not running");
        return false;
    }
    // Counting before writing means that with one "inserted" line already present, Insert succeeds
    // only when a second one appears.
    const int before = Count(answer);
    FProcess->write(line);
    const bool ok =
        WaitFor([&] { return Count(answer) > before || !IsRunning(); }, timeoutMs) && Count(answer) > before;
    if (!ok)
        FError = QStringLiteral("card-sim did not answer \"%1\"").arg(answer);
    return ok;
}

void TCardSimProcess::ReadLines()
{
    FPartial += FProcess->readAllStandardOutput();
    qsizetype end;
    while ((end = FPartial.indexOf('\n')) >= 0) {
        // Each line is decoded as Latin-1 and trimmed, so a trailing carriage return is dropped.
        FLines << QString::fromLatin1(FPartial.left(end)).trimmed();
        FPartial.remove(0, end + 1);
    }
}

} // namespace vantor::sim
