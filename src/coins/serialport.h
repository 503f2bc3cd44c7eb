#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace vantor {

// The serial line to the coin acceptor. Received bytes come in blocks: the echo
// of the last command together with the acceptor's reply. Everything, the
// block-received notification included, happens on the main thread.
class ISerialPort
{
public:
    using BlockHandler = std::function<void()>;

    virtual ~ISerialPort() = default;

    // Closes the port if it is open and opens the named one ("COM3"); tells whether it is open now.
    virtual bool Open(const QString& commPort) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual QString CommPort() const = 0;

    // Writes all bytes without waiting for the transmission; a closed port
    // fails silently. WrittenBytes is the length of the last write (0 when it failed).
    virtual bool Write(const QByteArray& bytes) = 0;
    virtual int WrittenBytes() const = 0;

    // Size of the oldest received block not taken yet, or -1 when there is none.
    virtual int NextBlockSize() const = 0;
    // Takes the oldest received block out of the queue (empty when there is none).
    virtual QByteArray TakeBlock() = 0;

    // The single block-received slot; an empty function detaches it. The slot
    // may be re-assigned from inside the handler and the handler may be re-entered.
    virtual void SetOnBlock(BlockHandler handler) = 0;
};

// Device path of a port name. On Windows the name itself; on Linux the entry
// of section "Ports" of the settings file (COM3=/dev/ttyUSB0), by default /dev/ttyS<n-1>.
QString SerialDevicePath(const QString& commPort);

// The QSerialPort backend: 9600 baud, 8N1, no flow control, DTR and RTS raised.
std::unique_ptr<ISerialPort> CreateSerialPort();

// Block framing shared by the backend and its tests: the number of bytes at the
// front of `pending` that form a complete block (the echo of `lastWrite` and one
// whole ccTalk frame), or 0 while it is not complete yet.
int CompleteBlockLength(const QByteArray& pending, const QByteArray& lastWrite);

} // namespace vantor
