/*
 * Implements the shared half of ICardReader. Transmit sends one APDU through the backend's
 * TransmitApdu, splits the reply into data and status bytes, and after an SW1 of 9F sends a second
 * APDU to fetch the waiting response.
 */
#include "smartcard/cardreader.h"

namespace vantor {

namespace {

// A reply must hold both status bytes. Anything shorter keeps empty data and 00 00, which IsOk
// rejects. For example, 6F 01 90 00 gives Data 6F 01, SW1 90 and SW2 00.
TCardResponse Split(const QByteArray& response)
{
    TCardResponse r;
    if (response.size() < 2)
        return r;
    r.Data = response.left(response.size() - 2);
    r.SW1 = static_cast<quint8>(response[response.size() - 2]);
    r.SW2 = static_cast<quint8>(response[response.size() - 1]);
    return r;
}

} // namespace

ICardReader::ICardReader(QObject* parent) : QObject(parent) {}

ICardReader::~ICardReader() = default;

TCardResponse ICardReader::Transmit(const QByteArray& header, const QByteArray& data)
{
    QByteArray response;
    if (!TransmitApdu(header + data, response))
        return {};
    TCardResponse r = Split(response);
    if (r.SW1 != 0x9F)
        return r;
    // The card holds a response of SW2 bytes: fetch it with GET RESPONSE.
    const QByteArray getResponse = QByteArray::fromHex("A0C00000") + char(r.SW2);
    if (!TransmitApdu(getResponse, response))
        return {};
    return Split(response);
}

} // namespace vantor
