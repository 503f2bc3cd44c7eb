#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

namespace vantor {

// Protocol of a connected card, with the PC/SC bit values.
enum class TCardProtocol { None = 0, T0 = 1, T1 = 2 };

// What an APDU exchange gives back: the response data without the status
// bytes, and SW1 SW2. A failed exchange has empty data and 00 00.
struct TCardResponse
{
    QByteArray Data;
    quint8 SW1 = 0;
    quint8 SW2 = 0;
    bool IsOk() const { return SW1 == 0x90 && SW2 == 0x00; }
};

// A PC/SC card reader: the reader list, the watch of one reader for card
// events, and exclusive use of the card in it.
//
// The watch runs on a thread of its own and raises OnCardInserted and
// OnCardRemoved on the thread that owns the object (the main thread), with the
// reader as the argument. Every other call belongs to the owning thread.
// No call throws and no call shows anything: PC/SC failures only make the
// calls fail.
class ICardReader : public QObject
{
    Q_OBJECT
public:
    explicit ICardReader(QObject* parent = nullptr);
    ~ICardReader() override;

    // Opens a context of user scope and lists the readers. False when the
    // PC/SC service cannot be reached; the other calls try again by themselves.
    virtual bool Init() = 0;
    // The readers found by the last Init (or the last Connect).
    virtual QStringList ReaderList() const = 0;

    // The reader in use, by its index in the reader list; an index outside the
    // list selects none for now. The watch and Connect look the index up
    // afresh, so a reader plugged in later is found.
    virtual void SetUseReaderNum(int index) = 0;
    virtual int UseReaderNum() const = 0;

    // Starts and stops the background watch of the selected reader. A card
    // present at the first start is reported as inserted; a restart reports
    // only what changed since the watch last reported.
    virtual void StartWatching() = 0;
    virtual void StopWatching() = 0;
    virtual bool IsWatching() const = 0;

    // Exclusive connection to the card of the selected reader with T=0 or T=1,
    // whichever the card offers. Disconnect resets the card.
    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    // The protocol of the connection (None when not connected).
    virtual TCardProtocol AttrProtocol() const = 0;

    // Sends header + data to the connected card. When the card answers SW1 9F,
    // fetches the response with A0 C0 00 00 SW2 and returns what that gives.
    // A response shorter than 2 bytes or a failed transmission gives empty data
    // and 00 00.
    TCardResponse Transmit(const QByteArray& header, const QByteArray& data = QByteArray());

signals:
    void OnCardInserted(QObject* sender);
    void OnCardRemoved(QObject* sender);

protected:
    // One APDU to the connected card; `response` is the whole R-APDU with its
    // status bytes. False when the transmission failed.
    virtual bool TransmitApdu(const QByteArray& apdu, QByteArray& response) = 0;
};

// The platform's reader (PC/SC).
std::unique_ptr<ICardReader> CreateCardReader(QObject* parent = nullptr);

} // namespace vantor
