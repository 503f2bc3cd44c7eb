#include "coins/acceptor.h"

#include "core/busycursor.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"

#include <QApplication>

#include <exception>

namespace vantor {

namespace {

QString PortName(int porta)
{
    return QStringLiteral("COM%1").arg(porta);
}

} // namespace

TdmGettonieraUtils::TdmGettonieraUtils(std::unique_ptr<ISerialPort> port, IMessageBox& messages,
                                       QObject* parent)
    : QObject(parent), FSerialPort(std::move(port)), FMessages(messages)
{
    TimerTimeOut.setInterval(300);
    TimerTimeOut.setSingleShot(false);
    connect(&TimerTimeOut, &QTimer::timeout, this, [this] { TimerTimeOutTimer(); });
    DataModuleCreate();
}

TdmGettonieraUtils::~TdmGettonieraUtils()
{
    FSerialPort->SetOnBlock(nullptr);
    FSerialPort->Close();
}

void TdmGettonieraUtils::DataModuleCreate()
{
    FUltimoEvento = 0;
}

bool TdmGettonieraUtils::ApriPorta(int Porta)
{
    FSerialPort->Close();
    return FSerialPort->Open(PortName(Porta));
}

bool TdmGettonieraUtils::AbilitaMonete(bool Silenzioso)
{
    if (ApriPorta(FPortaCom)) {
        FSerialPort->Write(cctalk::EnableAll);
        return true;
    }
    if (!Silenzioso)
        FMessages.Plain(GetText(283) + QStringLiteral(" !"));
    return false;
}

bool TdmGettonieraUtils::DisabilitaMonete()
{
    // A closed port fails silently, as the design wants.
    FSerialPort->Write(cctalk::InhibitAll);
    return true;
}

bool TdmGettonieraUtils::InibisciMonete(bool Silenzioso)
{
    if (ApriPorta(FPortaCom)) {
        FSerialPort->Write(cctalk::InhibitAll);
        return true;
    }
    if (!Silenzioso)
        FMessages.Plain(GetText(283) + QStringLiteral(" !"));
    return false;
}

bool TdmGettonieraUtils::TestPorta(int Porta)
{
    // A port that does not open is not treated apart: the probe ends by time-out.
    ApriPorta(Porta);
    SleepMs(100);
    FSerialPort->SetOnBlock([this] { CheckForPool(); });
    TimerTimeOut.start();
    FSerialPort->Write(cctalk::SimplePoll);
    FRispostaRicevuta = true;
    // The bound only guards against a timer stopped and restarted by a nested probe.
    WaitFor([this] { return !TimerTimeOut.isActive(); }, 10 * TimerTimeOut.interval());
    FSerialPort->SetOnBlock(nullptr);
    const bool result = FRispostaRicevuta;
    FSerialPort->Close();
    return result;
}

void TdmGettonieraUtils::CheckForPool()
{
    if (FSerialPort->NextBlockSize() < 0)
        return;
    const QByteArray block = FSerialPort->TakeBlock();
    if (!block.isEmpty() && static_cast<unsigned char>(block.back()) == 0xFD)
        TimerTimeOut.stop();
}

void TdmGettonieraUtils::TimerTimeOutTimer()
{
    TimerTimeOut.stop();
    FRispostaRicevuta = false;
}

int TdmGettonieraUtils::CercaGettoniera()
{
    for (int porta = 1; porta <= 20; ++porta) {
        if (TestPorta(porta))
            return porta;
    }
    return -1;
}

void TdmGettonieraUtils::VerificaGettoniera(TGettConfig& config)
{
    FPortaCom = config.ComPort;
    if (TestPorta(FPortaCom))
        return;
    FMessages.Plain(GetText(267));
    int found = -1;
    {
        TBusyCursor hourglass;
        found = CercaGettoniera();
    }
    if (found <= 0) {
        FMessages.Plain(GetText(269));
        return;
    }
    FPortaCom = found;
    config.ComPort = found;
    try {
        config.Save();
    } catch (const std::exception& e) {
        // The acceptor is used on the port found all the same, for this run.
        FMessages.Error(QString::fromLocal8Bit(e.what()));
    }
    FMessages.Plain(GetText(268) + QStringLiteral(" ") + QString::number(found));
    // Open on the port found, but refusing coins until a customer logs in.
    InibisciMonete(false);
}

} // namespace vantor
