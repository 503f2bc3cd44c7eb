#pragma once

#include "smartcard/cardreader.h"

#include <QList>

#include <functional>
#include <optional>

namespace vantor {

// A scripted reader for unit tests. It records every call in Calls ("Init",
// "StartWatching", "StopWatching", "Connect", "Disconnect", and "Apdu " + the
// APDU in upper-case hex) and answers APDUs from Card, or else from the queue
// Responses; with neither, the transmission fails. InsertCard and RemoveCard
// raise the card events through the event queue, as the real watch does.
class TFakeCardReader final : public ICardReader
{
    Q_OBJECT
public:
    explicit TFakeCardReader(QObject* parent = nullptr);

    bool Init() override;
    QStringList ReaderList() const override { return Readers; }
    void SetUseReaderNum(int index) override { FReaderNum = index; }
    int UseReaderNum() const override { return FReaderNum; }
    void StartWatching() override;
    void StopWatching() override;
    bool IsWatching() const override { return FWatching; }
    bool Connect() override;
    void Disconnect() override;
    bool IsConnected() const override { return FConnected; }
    TCardProtocol AttrProtocol() const override { return FConnected ? Protocol : TCardProtocol::None; }

    void InsertCard();
    void RemoveCard();

    // The APDUs sent so far, in upper-case hex.
    QStringList Apdus() const;

    QStringList Readers{QStringLiteral("Fake Reader 00")};
    bool InitResult = true;
    bool ConnectResult = true;
    TCardProtocol Protocol = TCardProtocol::T1;
    // Answers one APDU with the whole R-APDU; nullopt fails the transmission.
    std::function<std::optional<QByteArray>(const QByteArray& apdu)> Card;
    QList<QByteArray> Responses;
    QStringList Calls;

protected:
    bool TransmitApdu(const QByteArray& apdu, QByteArray& response) override;

private:
    int FReaderNum = -1;
    bool FWatching = false;
    bool FConnected = false;
};

} // namespace vantor
