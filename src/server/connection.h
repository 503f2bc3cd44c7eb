#pragma once

#include "server/exchange.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace vantor {

class IMessageBox;
class INetworkList;
class TGettConfig;

// The long-lived client socket: remembers the host it is meant for, so that a
// restart (the watchdog, the search) connects again to the same place.
class TClientSocket : public QTcpSocket
{
public:
    using QTcpSocket::QTcpSocket;

    QString Host;
    quint16 Port = kServerPort;

    // Closes the socket and starts connecting to Host:Port again.
    void Riconnetti();
    bool Connesso() const { return state() == QAbstractSocket::ConnectedState; }
};

// What the connection uses from outside; an empty member takes the station's own.
struct TConnectionServices
{
    // Request/reply exchange with the server (never throws).
    std::function<QByteArray(const QByteArray& request, const QString& host)> Exchange;
    // Opens the station configuration dialog modally (after a search that found nothing).
    std::function<void()> ApriConfigurazione;
    // Parent of the search and scan windows.
    QWidget* Parent = nullptr;
};

// The station's long-lived connection to the suite server: the station
// announces itself on it (message 23) every time it connects; at start the
// server is searched for on the network when it does not answer; a watchdog
// reconnects a lost connection. The handshake reply is kept in the list that
// the owner passes in.
class TServerConnection : public QObject
{
    Q_OBJECT

public:
    TServerConnection(TGettConfig& config, INetworkList& network, IMessageBox& box,
                      QStringList& rispostaHandShake, TConnectionServices services = {},
                      QObject* parent = nullptr);
    ~TServerConnection() override;

    // Makes a fresh long-lived socket for the settings' Server (the old one is freed).
    TClientSocket* AllocaSocket();
    // The start-up road: true when the station may go on (the handshake succeeded).
    bool ConnettiAlServer();
    // One connection attempt of at most 3000 ms.
    void TentaConnessione();
    // Message 13 to Server; keeps the whole reply. Unless Silenzioso, a refusal
    // shows the server's "ErrorMsg" in a plain box.
    bool RichiestaHandShake(bool Silenzioso);
    // Starts the watchdog at its running interval, 1000 ms.
    void AvviaWatchdog();
    // The settings' Server has been changed (the configuration dialog): the
    // long-lived connection leaves the old host and connects to the new one,
    // where it announces itself.
    void ServerCambiato();

    void TimerSocketConnTimer();
    void TimerTimeOutTimer();

    TClientSocket* Socket() const { return FSocket.get(); }
    bool Connesso() const { return FSocket && FSocket->Connesso(); }
    // How many announcements (message 23) were sent.
    int Annunci() const { return FAnnunci; }

    // Bounds a wait: 3000 ms for connections, 2000 ms per candidate of the search.
    QTimer TimerTimeOut;
    // The watchdog: 200 ms inside a connection attempt, 1000 ms once the station runs.
    QTimer TimerSocketConn;

signals:
    // Message 23 has been sent on a new connection.
    void Annunciato();

private:
    void OnConnected();
    bool AttendiConnessione();

    TGettConfig& FConfig;
    INetworkList& FNetwork;
    IMessageBox& FBox;
    QStringList& FRispostaHandShake;
    TConnectionServices FServices;
    std::unique_ptr<TClientSocket> FSocket;
    int FAnnunci = 0;
};

// Searches the computers of the network for the suite server: tries each
// candidate of the network list in order for up to T's 2000 ms, showing the
// search window meanwhile. The candidate that answers stays connected on S.
// Returns its name, or the empty text when none answered or the search was
// cancelled.
QString RicercaServer(TClientSocket& S, QTimer& T, INetworkList& network, IMessageBox& box,
                      QWidget* parent = nullptr);

} // namespace vantor
