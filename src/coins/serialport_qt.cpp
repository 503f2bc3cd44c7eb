#include "coins/serialport.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

namespace vantor {

namespace {

// A block that is not recognised as echo plus one reply frame is handed over
// once the line has been quiet this long; slow acceptors answer well within it.
constexpr int kQuietMs = 100;
// Bytes that never form a block (noise on the line) are handed over at this size.
constexpr int kMaxPending = 4096;
// Received blocks that nobody takes (no handler attached, or a peer that talks
// without being asked) are kept up to this many bytes; older ones are dropped.
// A normal queue holds one or two blocks of at most 21 bytes.
constexpr qsizetype kMaxQueued = 8192;

Q_LOGGING_CATEGORY(lcSerial, "vantor.coins.serial")

class TQtSerialPort final : public QObject, public ISerialPort
{
public:
    TQtSerialPort()
    {
        FQuiet.setSingleShot(true);
        FQuiet.setTimerType(Qt::PreciseTimer);
        FQuiet.setInterval(kQuietMs);
        QObject::connect(&FQuiet, &QTimer::timeout, this, [this] { HandOver(FPending.size()); });
        QObject::connect(&FPort, &QSerialPort::readyRead, this, [this] { OnReadyRead(); });
    }

    ~TQtSerialPort() override
    {
        FHandler = nullptr;
        FPort.close();
    }

    bool Open(const QString& commPort) override
    {
        Close();
        FName = commPort;
        FPort.setPortName(SerialDevicePath(commPort));
        if (!FPort.open(QIODevice::ReadWrite))
            return false;
        FPort.setBaudRate(QSerialPort::Baud9600);
        FPort.setDataBits(QSerialPort::Data8);
        FPort.setParity(QSerialPort::NoParity);
        FPort.setStopBits(QSerialPort::OneStop);
        FPort.setFlowControl(QSerialPort::NoFlowControl);
        // A pseudo-terminal or a bare adapter has no modem lines: that is no error.
        FPort.setDataTerminalReady(true);
        FPort.setRequestToSend(true);
        FPort.clearError();
        // A UART drops what arrives while it is closed; do the same with
        // whatever the driver queued meanwhile.
        FPort.clear(QSerialPort::AllDirections);
        return true;
    }

    void Close() override
    {
        FQuiet.stop();
        if (FPort.isOpen())
            FPort.close();
        FPending.clear();
        FBlocks.clear();
        FQueued = 0;
        FLastWrite.clear();
        NoteDropped();
    }

    bool IsOpen() const override { return FPort.isOpen(); }
    QString CommPort() const override { return FName; }

    bool Write(const QByteArray& bytes) override
    {
        FWritten = 0;
        if (!FPort.isOpen() || bytes.isEmpty())
            return false;
        // What is still pending belongs to the previous command: a block begins
        // with the echo of the command that it answers.
        HandOver(FPending.size());
        if (FPort.write(bytes) != bytes.size())
            return false;
        // Out at once, as on a line that is driven by its own thread.
        FPort.flush();
        FWritten = int(bytes.size());
        FLastWrite = bytes;
        return true;
    }

    int WrittenBytes() const override { return FWritten; }

    int NextBlockSize() const override { return FBlocks.isEmpty() ? -1 : int(FBlocks.first().size()); }

    QByteArray TakeBlock() override
    {
        if (FBlocks.isEmpty())
            return QByteArray();
        FQueued -= FBlocks.first().size();
        return FBlocks.takeFirst();
    }

    void SetOnBlock(BlockHandler handler) override { FHandler = std::move(handler); }

private:
    void OnReadyRead()
    {
        FPending += FPort.readAll();
        if (FPending.isEmpty())
            return;
        // The tail of an earlier answer that came in after the last command was
        // written goes out as a block of its own.
        if (!FLastWrite.isEmpty() && !FPending.startsWith(FLastWrite)) {
            const qsizetype echo = FPending.indexOf(FLastWrite);
            if (echo > 0)
                HandOver(echo);
        }
        const int complete = CompleteBlockLength(FPending, FLastWrite);
        if (complete > 0) {
            // The echo and the reply are matched once; later bytes wait for the quiet bound.
            FLastWrite.clear();
            HandOver(complete);
        } else if (FPending.size() >= kMaxPending) {
            HandOver(FPending.size());
        }
        if (!FPending.isEmpty())
            FQuiet.start();
    }

    void HandOver(qsizetype length)
    {
        if (length <= 0)
            return;
        FBlocks.append(FPending.left(length));
        FQueued += length;
        FPending.remove(0, length);
        while (FQueued > kMaxQueued && FBlocks.size() > 1) {
            if (FDropped == 0)
                qCWarning(lcSerial) << "serial line" << FName
                                    << ": received bytes that nobody reads are being dropped";
            FDropped += FBlocks.first().size();
            FQueued -= FBlocks.first().size();
            FBlocks.removeFirst();
        }
        if (FBlocks.size() <= 2)
            NoteDropped();
        if (FPending.isEmpty())
            FQuiet.stop();
        // Notified from the event loop, not from inside readyRead: the handler
        // may wait in the event loop, and a nested readyRead would be lost.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // A copy: the handler may re-assign the slot or be re-entered.
                const BlockHandler handler = FHandler;
                if (handler)
                    handler();
            },
            Qt::QueuedConnection);
    }

    // Once the queue is short again (or the port closes): how much was dropped.
    void NoteDropped()
    {
        if (FDropped == 0)
            return;
        qCWarning(lcSerial) << "serial line" << FName << ":" << FDropped
                            << "received bytes dropped because nobody read them";
        FDropped = 0;
    }

    QSerialPort FPort;
    QTimer FQuiet;
    QString FName;
    QByteArray FPending;
    QByteArray FLastWrite;
    QList<QByteArray> FBlocks;
    qsizetype FQueued = 0;
    qsizetype FDropped = 0;
    BlockHandler FHandler;
    int FWritten = 0;
};

} // namespace

int CompleteBlockLength(const QByteArray& pending, const QByteArray& lastWrite)
{
    const qsizetype echo = lastWrite.size();
    if (echo == 0 || pending.size() < echo + 2 || !pending.startsWith(lastWrite))
        return 0;
    const qsizetype frame = 5 + static_cast<unsigned char>(pending[echo + 1]);
    return pending.size() >= echo + frame ? int(echo + frame) : 0;
}

std::unique_ptr<ISerialPort> CreateSerialPort()
{
    return std::make_unique<TQtSerialPort>();
}

} // namespace vantor
