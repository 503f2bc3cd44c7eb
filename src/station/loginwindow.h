#pragma once

#include "server/exchange.h"
#include "update/updateservices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vantor {

class ICardReader;
class IMessageBox;
class INetworkList;
class IRegistry;
class TCoinCrediting;
class TGettConfig;
class TLockdown;
class TPrinterMonitorEngine;
class TServerConnection;
class TdmGettonieraUtils;

// What the login window uses from outside; an empty member takes the station's own.
struct TLoginWindowServices
{
    // Request/reply exchange with the server (never throws).
    std::function<QByteArray(const QByteArray& request, const QString& host)> Exchange;
    // The same, telling also whether the request surely did not reach the
    // server (coin bookings). Left empty with Exchange set, Exchange is used and
    // a failed booking counts as possibly delivered.
    std::function<TExchangeResult(const QByteArray& request, const QString& host)> ExchangeWithOutcome;
    // The smart-card reader, created when the window is shown (the window owns
    // it). Returning none leaves the station without card login.
    std::function<std::unique_ptr<ICardReader>()> CreateCardReader;
    // The print job monitor, created after a successful start (the window owns
    // it). Returning none leaves the station without print accounting.
    std::function<std::unique_ptr<TPrinterMonitorEngine>(int Mode, const QString& ServerHost)>
        CreateMonitorStampa;
    // The update check at start: the connection gate and the save dialog.
    TUpdateServices Update;
    // The lockdown of the desktop while the window lives (shell restrictions,
    // key lock, taskbar); returning none leaves the desktop as it is.
    std::function<std::unique_ptr<TLockdown>(IRegistry& registry)> CreateLockdown;
    // Releases the registry-access server when the window goes.
    std::function<void()> ReleaseUACAccess;
};

// The station's main window and the owner of the customer session: it loads
// the settings, connects to the suite server at start, logs customers in by
// password (or card), shows name and credit while the coins are booked, and
// lets an operator with the right configure or close the station.
class TfrmGettonieraLogin : public QWidget
{
    Q_OBJECT

public:
    TfrmGettonieraLogin(IMessageBox& box, IRegistry& registry, INetworkList& network,
                        TLoginWindowServices services = {}, QWidget* parent = nullptr);
    ~TfrmGettonieraLogin() override;

    // The coin acceptor module, created after this window; needed before the window is shown.
    void SetAcceptor(TdmGettonieraUtils& acceptor);

    // Handlers.
    void FormCreate();
    void FormShow();
    // Whether the window may close (an operator with the closing right confirmed).
    bool FormClose();
    void FormDestroy();
    // A login: `Sender` a button for a password login, anything else for a card.
    void btConfermaClick(QObject* Sender);
    void btLogOutClick();
    void btConfigClick();
    void teUtenteKeyPress(QChar& Key);
    void PasswordKeyPress(QChar& Key);
    void NomeUtenteEnter(QWidget* Sender);
    void NomeUtenteExit(QWidget* Sender);

    bool Login();
    bool Logout();
    void ImpostaFinestra();
    QByteArray RichiestaLogin();

    // The connection road (kept by the server connection).
    bool ConnettiAlServer();
    bool RichiestaHandShake(bool Silenzioso);

    // The update check, the last step of creating the window; after a
    // downloaded update the station ends once the window has been shown.
    void Check4Update();

    // Values of the kept handshake reply.
    int IntServerValue(const QString& key);
    bool BooleanServerValue(const QString& key);
    QString StringServerValue(const QString& key);

    // The card routine; set by the smart-card watch when it starts. A login
    // whose Sender is not a button goes through it.
    std::function<QByteArray()> RichiestaSmartCard;

    TGettConfig& Config() const { return *FConfig; }
    TServerConnection* Connection() const { return FConnection.get(); }
    TCoinCrediting* Crediting() const { return FCrediting.get(); }
    // The print job monitor; none before a successful start.
    TPrinterMonitorEngine* MonitorStampa() const { return FMonitorStampa.get(); }
    // The lockdown; none when the services gave none.
    TLockdown* Lockdown() const { return FLockdown.get(); }
    // The start was given up (no server, or the handshake refused).
    bool AvvioFallito() const { return FAvvioFallito; }

    // State of the session.
    bool FPronto = false;
    bool FLoggato = false;
    double FCredito = 0;
    QString FNomeCompleto;
    int FIDUser = 0;
    QStringList FRispostaLogin;
    QStringList FRispostaHandShake;

    // Controls of the design.
    QStackedWidget* pcCoins = nullptr;
    QWidget* tsLogin = nullptr;
    QWidget* tsCredito = nullptr;
    QLineEdit* teUtente = nullptr;
    QLineEdit* Password = nullptr;
    QLabel* lbUtente = nullptr;
    QLabel* lbUtente2 = nullptr;
    QLabel* lbCredito = nullptr;
    QLabel* lbCredito2 = nullptr;
    QPushButton* btConfig = nullptr;
    QPushButton* btLogOut = nullptr;
    QPushButton* btConferma = nullptr;
    // The smart-card reader (owned); none before the window is shown.
    ICardReader* pcsc = nullptr;

signals:
    // End of the show handler: the station is ready for a login.
    void Pronto();
    // The start was given up; the program is told to end.
    void AvvioTerminato();
    // An update was downloaded: the program is to end (exit code 0) without
    // asking the close rule.
    void FineDopoAggiornamento();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApriConfigurazione();
    void TerminaAvvio();
    void OnCreditChanged(double credit);
    void AvviaSmartCard();
    // The steps of a login after the ready check.
    void Accedi(QObject* Sender);

    IMessageBox& FBox;
    IRegistry& FRegistry;
    INetworkList& FNetwork;
    TLoginWindowServices FServices;
    TdmGettonieraUtils* FAcceptor = nullptr;
    std::unique_ptr<TPrinterMonitorEngine> FMonitorStampa;
    std::unique_ptr<ICardReader> FLettore;
    std::unique_ptr<TGettConfig> FConfig;
    std::unique_ptr<TServerConnection> FConnection;
    std::unique_ptr<TCoinCrediting> FCrediting;
    std::unique_ptr<TLockdown> FLockdown;
    bool FShown = false;
    bool FAvvioFallito = false;
    // A login is being worked on: a second one (a double click while the
    // server answers) must not start meanwhile.
    bool FInLogin = false;
    // A card was pulled while a login was being worked on: the customer is
    // logged out as soon as that login has ended.
    bool FLogoutPendente = false;
    // A downloaded update ends the station when the window is first shown.
    bool FFineAggiornamento = false;
    // The running login came from a card (not from the password button).
    bool FLoginDaCarta = false;
};

} // namespace vantor
