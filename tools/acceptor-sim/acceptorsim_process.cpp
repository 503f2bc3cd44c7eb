/*
 * Runs the emulator as a child process and turns its standard output into state. OnOutput splits
 * the stream into lines and keeps every line in FOutput. It also stores the text after "pty " as
 * the terminal path, the hex after "rx " as a received frame, and any line starting "ok" or "err"
 * as a command reply. Start resets all of that and waits for the "pty" line; Command clears the
 * replies and waits for the next one, and WaitForFrames waits on the frame count. Stop asks the
 * child to quit over standard input before killing it.
 */
#include "acceptor-sim/acceptorsim_process.h"

#include "core/wait.h"

namespace vantor {

TAcceptorSimProcess::TAcceptorSimProcess()
{
    QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &FProcess, [this] { OnOutput(); });
}

TAcceptorSimProcess::~TAcceptorSimProcess()
{
    Stop();
}

bool TAcceptorSimProcess::Start(const QStringList& arguments, int timeoutMs)
{
    // Stopping and clearing first drops the path, frames and any partial line of a previous run,
    // so a stale "pty" line cannot satisfy the wait below.
    Stop();
    FPty.clear();
    FOutput.clear();
    FReplies.clear();
    FFrames.clear();
    FBuffer.clear();
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.start(QStringLiteral(VANTOR_ACCEPTORSIM_PATH), arguments);
    if (!FProcess.waitForStarted(timeoutMs))
        return false;
    // The wait also ends when the child exits, so a crash fails at once instead of after the
    // time-out; only a reported path counts as success.
    return WaitFor([this] { return !FPty.isEmpty() || FProcess.state() == QProcess::NotRunning; },
                   timeoutMs) &&
           !FPty.isEmpty();
}

void TAcceptorSimProcess::Stop()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    // "quit" is the emulator's own control command; killing is the fallback when it has not exited
    // within three seconds.
    FProcess.write("quit\n");
    if (!FProcess.waitForFinished(3000)) {
        FProcess.kill();
        FProcess.waitForFinished(3000);
    }
}

bool TAcceptorSimProcess::IsRunning() const
{
    return FProcess.state() == QProcess::Running;
}

QString TAcceptorSimProcess::Command(const QString& line, int timeoutMs)
{
    if (!IsRunning())
        return {};
    // Earlier replies are dropped so that the line returned answers this command, not one left
    // over from before.
    FReplies.clear();
    FProcess.write((line + QLatin1Char('\n')).toLocal8Bit());
    if (!WaitFor([this] { return !FReplies.isEmpty() || !IsRunning(); }, timeoutMs) || FReplies.isEmpty())
        return {};
    return FReplies.takeFirst();
}

bool TAcceptorSimProcess::WaitForFrames(int count, int timeoutMs)
{
    return WaitFor([this, count] { return FFrames.size() >= count; }, timeoutMs);
}

void TAcceptorSimProcess::OnOutput()
{
    // Output can arrive cut mid-line; the rest stays in FBuffer until its newline comes.
    FBuffer += FProcess.readAllStandardOutput();
    qsizetype eol;
    while ((eol = FBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(FBuffer.left(eol)).trimmed();
        FBuffer.remove(0, eol + 1);
        FOutput << line;
        // "rx-bad " lines do not match "rx ", so frames with a wrong checksum appear only in
        // FOutput; fromHex skips the spaces between the hex pairs.
        if (line.startsWith(QLatin1String("pty ")))
            FPty = line.mid(4);
        else if (line.startsWith(QLatin1String("rx ")))
            FFrames << QByteArray::fromHex(line.mid(3).toLatin1());
        else if (line.startsWith(QLatin1String("ok")) || line.startsWith(QLatin1String("err")))
            FReplies << line;
    }
}

} // namespace vantor
