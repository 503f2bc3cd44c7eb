#include "smartcard/cardreader_fake.h"

#include <QMetaObject>

namespace vantor {

TFakeCardReader::TFakeCardReader(QObject* parent) : ICardReader(parent) {}

bool TFakeCardReader::Init()
{
    Calls << QStringLiteral("Init");
    return InitResult;
}

void TFakeCardReader::StartWatching()
{
    Calls << QStringLiteral("StartWatching");
    FWatching = true;
}

void TFakeCardReader::StopWatching()
{
    Calls << QStringLiteral("StopWatching");
    FWatching = false;
}

bool TFakeCardReader::Connect()
{
    Calls << QStringLiteral("Connect");
    // The default index is -1, so Connect fails until SetUseReaderNum selects an index inside
    // Readers, such as 0 for the single default reader.
    FConnected = ConnectResult && FReaderNum >= 0 && FReaderNum < Readers.size();
    return FConnected;
}

void TFakeCardReader::Disconnect()
{
    Calls << QStringLiteral("Disconnect");
    FConnected = false;
}

void TFakeCardReader::InsertCard()
{
    // Queued, so the signal reaches receivers only on a later turn of the event loop, never inside
    // this call.
    QMetaObject::invokeMethod(
        this, [this] { emit OnCardInserted(this); }, Qt::QueuedConnection);
}

void TFakeCardReader::RemoveCard()
{
    QMetaObject::invokeMethod(
        this, [this] { emit OnCardRemoved(this); }, Qt::QueuedConnection);
}

QStringList TFakeCardReader::Apdus() const
{
    QStringList out;
    for (const QString& call : Calls) {
        if (call.startsWith(QStringLiteral("Apdu ")))
            out << call.mid(5);
    }
    return out;
}

bool TFakeCardReader::TransmitApdu(const QByteArray& apdu, QByteArray& response)
{
    // Logged before the connection check, so a failed transmission still shows in Calls and Apdus.
    Calls << QStringLiteral("Apdu ") + QString::fromLatin1(apdu.toHex().toUpper());
    response.clear();
    if (!FConnected)
        return false;
    if (Card) {
        const std::optional<QByteArray> answer = Card(apdu);
        if (!answer)
            return false;
        response = *answer;
        return true;
    }
    if (Responses.isEmpty())
        return false;
    // Queued responses are used once each, in order.
    response = Responses.takeFirst();
    return true;
}

} // namespace vantor
