#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantor {

// Runs tools/acceptor-sim as a child process for tests and benchmarks: the
// pseudo-terminal path, control commands, and the frames the emulator received.
class TAcceptorSimProcess
{
public:
    TAcceptorSimProcess();
    ~TAcceptorSimProcess();
    TAcceptorSimProcess(const TAcceptorSimProcess&) = delete;
    TAcceptorSimProcess& operator=(const TAcceptorSimProcess&) = delete;

    // Starts the emulator (extra command-line arguments such as "--baud", "0");
    // false when it does not report its pseudo-terminal in time.
    bool Start(const QStringList& arguments = {}, int timeoutMs = 10000);
    void Stop();
    bool IsRunning() const;

    // The slave side of the pseudo-terminal, e.g. /dev/pts/4.
    QString PtyPath() const { return FPty; }

    // Sends one control line ("coin 3") and waits for its acknowledgement;
    // returns that line ("ok coin 3 accepted counter 1"), empty on time-out.
    QString Command(const QString& line, int timeoutMs = 10000);

    // Frames the emulator received with a good checksum, oldest first.
    QList<QByteArray> ReceivedFrames() const { return FFrames; }
    void ClearReceivedFrames() { FFrames.clear(); }
    // Waits until at least `count` frames have been received.
    bool WaitForFrames(int count, int timeoutMs = 10000);

    // Every line the emulator printed, for diagnostics.
    QStringList Output() const { return FOutput; }

private:
    void OnOutput();

    QProcess FProcess;
    QByteArray FBuffer;
    QString FPty;
    QStringList FOutput;
    QStringList FReplies;
    QList<QByteArray> FFrames;
};

} // namespace vantor
