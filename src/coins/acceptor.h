#pragma once

#include "coins/serialport.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <memory>

namespace vantor {

class IMessageBox;
class TGettConfig;

// ccTalk commands of the station (host address 1, acceptor address 2), checksums included.
namespace cctalk {
inline const QByteArray EnableAll = QByteArray::fromHex("020201E7FFFF16");
inline const QByteArray InhibitAll = QByteArray::fromHex("020201E7000014");
// Header 254. Header 1 would be Reset device: the station never resets the acceptor.
inline const QByteArray SimplePoll = QByteArray::fromHex("020001FEFF");
inline const QByteArray CreditPoll = QByteArray::fromHex("020001E518");
} // namespace cctalk

// The coin acceptor module: owns the serial line to the acceptor, enables and
// inhibits coins, probes one port and scans COM1 to COM20 for the acceptor.
class TdmGettonieraUtils : public QObject
{
public:
    TdmGettonieraUtils(std::unique_ptr<ISerialPort> port, IMessageBox& messages, QObject* parent = nullptr);
    ~TdmGettonieraUtils() override;

    ISerialPort& SerialPort() { return *FSerialPort; }

    bool ApriPorta(int Porta);
    bool AbilitaMonete(bool Silenzioso);
    bool DisabilitaMonete();
    // Opens the port on FPortaCom and inhibits every coin: nobody is logged in.
    // False, with text 283 unless `Silenzioso`, when the port does not open.
    bool InibisciMonete(bool Silenzioso);
    bool TestPorta(int Porta);
    int CercaGettoniera();
    // Start-up check on the configured port, with a scan when it does not answer.
    void VerificaGettoniera(TGettConfig& config);

    void CheckForPool();
    void TimerTimeOutTimer();
    void DataModuleCreate();

    // Probe time-out, 300 ms.
    QTimer TimerTimeOut;
    bool FRispostaRicevuta = false;
    // Event counter of the last credit event taken up by the coin crediting.
    quint8 FUltimoEvento = 0;
    // COM port (1-based) that AbilitaMonete opens.
    int FPortaCom = 0;

private:
    std::unique_ptr<ISerialPort> FSerialPort;
    IMessageBox& FMessages;
};

} // namespace vantor
