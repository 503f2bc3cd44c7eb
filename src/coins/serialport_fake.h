#pragma once

#include "coins/serialport.h"

#include <QList>
#include <QObject>
#include <QTimer>

namespace vantor {

// A scripted serial line for unit tests: records what is written, opens the
// ports that `CanOpen` allows, and delivers blocks that the test hands in or
// that `Responder` makes from each write.
class TFakeSerialPort final : public QObject, public ISerialPort
{
public:
    bool Open(const QString& commPort) override
    {
        Close();
        Name = commPort;
        ++OpenCount;
        FOpen = !CanOpen || CanOpen(commPort);
        return FOpen;
    }
    void Close() override
    {
        FOpen = false;
        Blocks.clear();
    }
    bool IsOpen() const override { return FOpen; }
    QString CommPort() const override { return Name; }

    bool Write(const QByteArray& bytes) override
    {
        Written = 0;
        if (!FOpen || bytes.isEmpty())
            return false;
        Written = int(bytes.size());
        Writes.append(bytes);
        if (Responder) {
            const QByteArray block = Responder(bytes);
            if (!block.isEmpty())
                QTimer::singleShot(0, this, [this, block] { Deliver(block); });
        }
        return true;
    }
    int WrittenBytes() const override { return Written; }

    int NextBlockSize() const override { return Blocks.isEmpty() ? -1 : int(Blocks.first().size()); }
    QByteArray TakeBlock() override { return Blocks.isEmpty() ? QByteArray() : Blocks.takeFirst(); }
    void SetOnBlock(BlockHandler handler) override { Handler = std::move(handler); }

    // Queues a received block and raises the notification, as the backend does.
    void Deliver(const QByteArray& block)
    {
        Blocks.append(block);
        const BlockHandler handler = Handler;
        if (handler)
            handler();
    }

    std::function<bool(const QString&)> CanOpen;
    std::function<QByteArray(const QByteArray&)> Responder;
    QList<QByteArray> Writes;
    QList<QByteArray> Blocks;
    BlockHandler Handler;
    QString Name;
    int Written = 0;
    int OpenCount = 0;

private:
    bool FOpen = false;
};

} // namespace vantor
