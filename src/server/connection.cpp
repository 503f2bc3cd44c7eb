/*
 * Keeps one long-lived TCP connection from the station to the server and finds the server on the
 * network when it is silent at start. ConnettiAlServer tries the configured host, may then search
 * with RicercaServer and save the host it found, and ends with the handshake. Both timers are
 * shared by every wait. TimerTimeOut bounds a wait and stops itself on its first timeout, while
 * TimerSocketConn restarts a socket that is not connected. Waits keep the event loop running, so
 * the connected signal and both timers fire inside them.
 */
#include "server/connection.h"

#include "core/busycursor.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/catalogue.h"
#include "server/message.h"
#include "server/netscan.h"
#include "server/searchdialog.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QProgressBar>

#include <stdexcept>

namespace vantor {

namespace {

// TimerTimeOut is set to this before each connection wait, both in TentaConnessione and in the
// watchdog's own attempt.
constexpr int kAttemptMs = 3000;
constexpr int kCandidateMs = 2000;
// This is the watchdog tick once the station runs. kWatchdogAttemptMs is its faster tick inside a
// TentaConnessione wait, so a socket that drops back is restarted up to about fifteen times in
// 3000 ms.
constexpr int kWatchdogRunningMs = 1000;
constexpr int kWatchdogAttemptMs = 200;
// Only a guard: the waits end by TimerTimeOut, which stops itself.
constexpr int kGuardFactor = 10;

constexpr int kTextNoServerSet = 42;
constexpr int kTextConfigure = 45;
constexpr int kTextServerSilent = 258;
constexpr int kTextServerFound = 259;
constexpr int kTextSearchStarts = 260;
constexpr int kTextSearching = 261;
constexpr int kTextChecking = 262;

} // namespace

// The abort comes first because connectToHost needs an unconnected socket; it also drops any
// unsent bytes of the old connection.
void TClientSocket::Riconnetti()
{
    abort();
    connectToHost(Host, Port);
}

TServerConnection::TServerConnection(TGettConfig& config, INetworkList& network, IMessageBox& box,
                                     QStringList& rispostaHandShake, TConnectionServices services,
                                     QObject* parent)
    : QObject(parent), FConfig(config), FNetwork(network), FBox(box), FRispostaHandShake(rispostaHandShake),
      FServices(std::move(services))
{
    // An empty Exchange falls back to the station's own, which opens a new connection for each
    // request and never uses the long-lived socket.
    if (!FServices.Exchange)
        FServices.Exchange = [](const QByteArray& request, const QString& host) {
            return Exchange(request, host);
        };
    TimerTimeOut.setInterval(5000);
    TimerSocketConn.setInterval(kWatchdogRunningMs);
    // TimerTimeOutTimer only stops the timer, so a wait ends when isActive() turns false.
    connect(&TimerTimeOut, &QTimer::timeout, this, [this] { TimerTimeOutTimer(); });
    connect(&TimerSocketConn, &QTimer::timeout, this, [this] { TimerSocketConnTimer(); });
}

TServerConnection::~TServerConnection()
{
    // Both timers stop and the socket is cut loose from this object before the abort, so no
    // handler of this object runs while it is being destroyed.
    TimerSocketConn.stop();
    TimerTimeOut.stop();
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
    }
}

TClientSocket* TServerConnection::AllocaSocket()
{
    if (FSocket) {
        FSocket->disconnect(this);
        FSocket->abort();
        // A handler of the old socket may still be on the stack.
        FSocket.release()->deleteLater();
    }
    FSocket = std::make_unique<TClientSocket>();
    FSocket->Host = FConfig.Server;
    FSocket->Port = kServerPort;
    TClientSocket* socket = FSocket.get();
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        // This check keeps a connected signal from a replaced socket from announcing on the
        // current one.
        if (socket == FSocket.get())
            OnConnected();
    });
    // Whatever the server sends on this connection is not used; dropping it
    // keeps a chatty server from filling memory.
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    // Socket errors are not reported: they leave the socket disconnected and
    // the watchdog tries again.
    return socket;
}

void TServerConnection::OnConnected()
{
    // This runs on every connect, watchdog reconnections included, so the server hears the
    // announcement each time the connection comes back.
    SendFramed(*FSocket, BuildAnnouncement(GetLocalComputerName(), StationIPv4Address()));
    ++FAnnunci;
    emit Annunciato();
}

bool TServerConnection::AttendiConnessione()
{
    // The wait ends when connected or when TimerTimeOut has stopped itself. The guard is ten times
    // the interval, 30000 ms for a 3000 ms attempt.
    return WaitFor([this] { return !TimerTimeOut.isActive() || Connesso(); },
                   kGuardFactor * TimerTimeOut.interval());
}

void TServerConnection::TentaConnessione()
{
    // Without a socket or a host, nothing is tried and the timers are left as they were.
    if (!FSocket || FSocket->Host.isEmpty())
        return;
    FSocket->Riconnetti();
    TimerTimeOut.setInterval(kAttemptMs);
    TimerSocketConn.setInterval(kWatchdogAttemptMs);
    TimerTimeOut.start();
    TimerSocketConn.start();
    // While this waits, the 200 ms watchdog restarts a socket that has dropped back; because
    // TimerTimeOut is active, the watchdog does not start a wait of its own.
    AttendiConnessione();
    // Both timers end stopped, the watchdog included, so AvviaWatchdog must be called to have it
    // run again.
    TimerSocketConn.stop();
    TimerTimeOut.stop();
}

bool TServerConnection::ConnettiAlServer()
{
    if (!FSocket)
        AllocaSocket();
    TentaConnessione();
    // With a configured server the operator is asked before searching; with none, the search
    // starts without asking.
    bool cerca = !Connesso();
    if (cerca && !FConfig.Server.isEmpty())
        cerca = FBox.Question(GetText(kTextServerSilent));
    while (cerca && !Connesso()) {
        // With a server set, the socket that failed is replaced by a fresh one for the search;
        // with none, the current socket is used.
        if (FConfig.Server.isEmpty())
            FBox.Plain(GetText(kTextNoServerSet) + QStringLiteral("."));
        else
            AllocaSocket();
        // The search moves the socket from candidate to candidate and leaves it connected to the
        // one that answered.
        const QString host = RicercaServer(*FSocket, TimerTimeOut, FNetwork, FBox, FServices.Parent);
        if (!host.isEmpty()) {
            FConfig.Server = host;
            try {
                FConfig.Save();
            } catch (const std::exception& e) {
                // The server is used for this run all the same.
                FBox.Error(QString::fromLocal8Bit(e.what()));
            }
            FBox.Plain(GetText(kTextServerFound) + QStringLiteral(" \"") + host + QStringLiteral("\""));
            ProcessMessages();
            // The loop condition now sees the socket left connected by the search, so the loop
            // ends and the handshake follows.
            continue;
        }
        if (!FBox.Question(GetText(kTextConfigure)))
            return false;
        if (FServices.ApriConfigurazione)
            FServices.ApriConfigurazione();
        // The dialog may have set another server. An empty one makes TentaConnessione return at
        // once, and the loop searches again.
        FSocket->Host = FConfig.Server;
        TentaConnessione();
    }
    // The handshake goes over its own exchange to FConfig.Server, separate from the long-lived
    // socket.
    return RichiestaHandShake(false);
}

bool TServerConnection::RichiestaHandShake(bool Silenzioso)
{
    const QByteArray reply =
        FServices.Exchange(BuildHandshake(GetLocalComputerName(), StationIPv4Address()), FConfig.Server);
    const THandshakeResult result = ReadHandshakeReply(reply);
    // A failed refresh keeps the last good reply: its operator list is the
    // only way to close or configure the station until the server answers.
    if (result.Ok) {
        FRispostaHandShake = result.Lines;
        return true;
    }
    if (!Silenzioso)
        FBox.Plain(result.ErrorMsg);
    return false;
}

void TServerConnection::AvviaWatchdog()
{
    TimerSocketConn.setInterval(kWatchdogRunningMs);
    TimerSocketConn.start();
}

void TServerConnection::ServerCambiato()
{
    // Nothing happens when there is no socket yet or the host is unchanged; an empty server aborts
    // the socket.
    if (!FSocket || FSocket->Host == FConfig.Server)
        return;
    FSocket->Host = FConfig.Server;
    if (FConfig.Server.isEmpty()) {
        FSocket->abort();
        return;
    }
    // No wait here: the connection comes up in the background and the watchdog
    // keeps trying if the new host does not answer yet.
    FSocket->Riconnetti();
}

void TServerConnection::TimerSocketConnTimer()
{
    if (!FSocket)
        return;
    const QAbstractSocket::SocketState state = FSocket->state();
    // Only the connected and host-lookup states are left alone. Any other state, connecting
    // included, restarts the connection on every tick.
    if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::HostLookupState)
        return;
    FSocket->Riconnetti();
    // A wait of TentaConnessione is running: it goes on waiting for this attempt.
    if (TimerTimeOut.isActive())
        return;
    // The running watchdog pauses for its own 3000 ms wait so that its ticks cannot start nested
    // waits, and it resumes afterwards at the same interval.
    TimerSocketConn.stop();
    TimerTimeOut.setInterval(kAttemptMs);
    TimerTimeOut.start();
    AttendiConnessione();
    TimerTimeOut.stop();
    TimerSocketConn.start();
}

void TServerConnection::TimerTimeOutTimer()
{
    TimerTimeOut.stop();
}

QString RicercaServer(TClientSocket& S, QTimer& T, INetworkList& network, IMessageBox& box, QWidget* parent)
{
    // The candidate limit stays on T afterwards; TentaConnessione and the watchdog set their own
    // interval before using it.
    T.setInterval(kCandidateMs);
    TBusyCursor busy;
    TfrmCercaServer dialog(box, parent);
    box.Plain(GetText(kTextSearchStarts));
    dialog.show();
    dialog.pbProgress->setValue(0);
    dialog.lbStato->setText(GetText(kTextSearching));
    ProcessMessages();

    QStringList candidates;
    ScansioneRete(network, box, candidates, false, parent);
    // For example, four candidates give a bar of four steps; if the second answers, the bar stops
    // at 2 and the loop ends with that name.
    dialog.pbProgress->setMaximum(static_cast<int>(candidates.size()));

    QString result;
    for (int i = 0; i < candidates.size() && !dialog.Annullato && result.isEmpty(); ++i) {
        const QString& candidate = candidates[i];
        QString stato = GetText(kTextChecking);
        // The XXX placeholder in the text is replaced by the quoted candidate name.
        ReplaceText(QStringLiteral("XXX"), QStringLiteral("\"") + candidate + QStringLiteral("\""), stato);
        dialog.lbStato->setText(stato);
        dialog.pbProgress->setValue(i + 1);
        ProcessMessages();
        S.Host = candidate;
        S.Riconnetti();
        T.start();
        // Each candidate gets up to 2000 ms, with a 20000 ms guard in case the timer never fires.
        WaitFor([&] { return S.Connesso() || !T.isActive(); }, kGuardFactor * T.interval());
        if (S.Connesso())
            result = S.Host;
    }
    T.stop();
    dialog.close();
    return result;
}

} // namespace vantor
