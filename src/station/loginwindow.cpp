#include "station/loginwindow.h"

#include "coins/acceptor.h"
#include "coins/configdialog.h"
#include "coins/crediting.h"
#include "core/ansi.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "core/wait.h"
#include "errorreport/eurekadialog.h"
#include "errorreport/reportmode.h"
#include "errorreport/reporter.h"
#include "forms/forms.h"
#include "i18n/formtranslate.h"
#include "i18n/texttable.h"
#include "lockdown/lockdown.h"
#include "operators/registry.h"
#include "operators/verifydialog.h"
#include "printing/printermonitor.h"
#include "server/catalogue.h"
#include "server/connection.h"
#include "server/exchange.h"
#include "server/message.h"
#include "server/netscan.h"
#include "smartcard/cardlogin.h"
#include "smartcard/cardreader.h"
#include "update/updatecheck.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>

#include <exception>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcStation, "vantor.station")

constexpr int kShowSleepMs = 400;
// The mode the window hands the print job monitor: its watch is always active.
constexpr int kModoMonitorStampa = 3;
constexpr int kTextName = 5;
constexpr int kTextCredit = 278;
constexpr int kTextIncompleteReply = 274;

// The user-name and password edits turn letters to lower case as they are
// typed; a line break (pasted) is dropped, since it could add a line to the
// login message.
void LowerCaseAsTyped(QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        QString clean = text.toLower();
        clean.remove(QLatin1Char('\r'));
        clean.remove(QLatin1Char('\n'));
        if (clean == text)
            return;
        const int cursor = edit->cursorPosition();
        edit->setText(clean);
        edit->setCursorPosition(qMin(cursor, static_cast<int>(clean.size())));
    });
}

// Sets a flag for as long as it lives.
class TFlagGuard
{
public:
    explicit TFlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~TFlagGuard() { FFlag = false; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
};

} // namespace

TfrmGettonieraLogin::TfrmGettonieraLogin(IMessageBox& box, IRegistry& registry, INetworkList& network,
                                         TLoginWindowServices services, QWidget* parent)
    : QWidget(parent), FBox(box), FRegistry(registry), FNetwork(network), FServices(std::move(services))
{
    if (!FServices.ExchangeWithOutcome && !FServices.Exchange)
        FServices.ExchangeWithOutcome = [](const QByteArray& request, const QString& host) {
            return ExchangeWithOutcome(request, host);
        };
    if (!FServices.Exchange)
        FServices.Exchange = [](const QByteArray& request, const QString& host) {
            return Exchange(request, host);
        };
    if (!FServices.CreateCardReader)
        FServices.CreateCardReader = [] { return CreateCardReader(); };
    if (!FServices.CreateLockdown)
        FServices.CreateLockdown = [](IRegistry& r) { return CreateLockdown(r); };
    if (!FServices.CreateMonitorStampa)
        FServices.CreateMonitorStampa = [this](int Mode, const QString& ServerHost) {
            TPrinterMonitorServices services;
            services.Exchange = FServices.Exchange;
            services.ExchangeWithOutcome = FServices.ExchangeWithOutcome;
            return std::make_unique<TPrinterMonitorEngine>(Mode, ServerHost, FBox, services);
        };
    SetupForm(this, QStringLiteral("frmGettonieraLogin"));
    // A small window whose only border icon is the close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    pcCoins = FormControl<QStackedWidget>(this, "pcCoins");
    tsLogin = FormControl<QWidget>(this, "tsLogin");
    tsCredito = FormControl<QWidget>(this, "tsCredito");
    teUtente = FormControl<QLineEdit>(this, "teUtente");
    Password = FormControl<QLineEdit>(this, "Password");
    lbUtente = FormControl<QLabel>(this, "lbUtente");
    lbUtente2 = FormControl<QLabel>(this, "lbUtente2");
    lbCredito = FormControl<QLabel>(this, "lbCredito");
    lbCredito2 = FormControl<QLabel>(this, "lbCredito2");
    btConfig = FormControl<QPushButton>(this, "btConfig");
    btLogOut = FormControl<QPushButton>(this, "btLogOut");
    btConferma = FormControl<QPushButton>(this, "btConferma");

    connect(btConferma, &QPushButton::clicked, this, [this] { btConfermaClick(btConferma); });
    connect(btLogOut, &QPushButton::clicked, this, [this] { btLogOutClick(); });
    connect(btConfig, &QPushButton::clicked, this, [this] { btConfigClick(); });
    connect(teUtente, &QLineEdit::returnPressed, this, [this] {
        QChar key(13);
        teUtenteKeyPress(key);
    });
    connect(Password, &QLineEdit::returnPressed, this, [this] {
        QChar key(13);
        PasswordKeyPress(key);
    });
    LowerCaseAsTyped(teUtente);
    LowerCaseAsTyped(Password);
    teUtente->installEventFilter(this);
    Password->installEventFilter(this);
    setTabOrder(teUtente, Password);

    FormCreate();
}

TfrmGettonieraLogin::~TfrmGettonieraLogin()
{
    FormDestroy();
}

void TfrmGettonieraLogin::FormCreate()
{
    FRispostaHandShake.clear();
    FRispostaLogin.clear();
    // The designed client area: only the page control and the button row.
    setFixedSize(size());
    pcCoins->setCurrentWidget(tsLogin);
    setWindowTitle(QStringLiteral("Vantor Coins ") + ProgramVersionText());
    try {
        FConfig = std::make_unique<TGettConfig>(FRegistry);
    } catch (const std::exception& e) {
        // No settings or no station texts: the station cannot start.
        FBox.Error(QString::fromLocal8Bit(e.what()));
        FAvvioFallito = true;
    }
    FLockdown = FServices.CreateLockdown(FRegistry);
    if (FLockdown) {
        FLockdown->ApplyShellRestrictions();
        FLockdown->AllocaWinLock();
        FLockdown->ShowTaskbar(false);
    }
    FLoggato = false;
    if (FLockdown)
        FLockdown->CloseFolderWindows();
    // Last the update check, before the window is first shown.
    Check4Update();
}

void TfrmGettonieraLogin::Check4Update()
{
    if (!FConfig)
        return;
    try {
        FFineAggiornamento =
            vantor::Check4Update(ReadUpdateSettings(SettingsFileName()), FServices.Update, FBox);
    } catch (const std::exception& e) {
        // The update check never stops the station from starting.
        qCWarning(lcStation) << "update check:" << e.what();
    }
}

void TfrmGettonieraLogin::SetAcceptor(TdmGettonieraUtils& acceptor)
{
    FAcceptor = &acceptor;
    if (!FConfig)
        return;
    if (FServices.ExchangeWithOutcome)
        FCrediting = std::make_unique<TCoinCrediting>(
            acceptor, FBox, TCoinCrediting::ExchangeFunction([this](const QByteArray& request) {
                return FServices.ExchangeWithOutcome(request, FConfig->Server);
            }));
    else
        FCrediting = std::make_unique<TCoinCrediting>(
            acceptor, FBox, TCoinCrediting::PlainExchangeFunction([this](const QByteArray& request) {
                return FServices.Exchange(request, FConfig->Server);
            }));
    connect(FCrediting.get(), &TCoinCrediting::CreditChanged, this,
            [this](double credit) { OnCreditChanged(credit); });
}

void TfrmGettonieraLogin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShown || event->spontaneous())
        return;
    FShown = true;
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    // Run from the message loop, like the first show of the main window.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

void TfrmGettonieraLogin::FormShow()
{
    // The update is on disk: the station ends, with nothing started.
    if (FFineAggiornamento) {
        emit FineDopoAggiornamento();
        return;
    }
    teUtente->setFocus();
    FPronto = false;
    if (!FConfig || !FAcceptor) {
        TerminaAvvio();
        return;
    }
    SleepMs(kShowSleepMs);
    AvviaSmartCard();

    FMonitorStampa.reset();
    TConnectionServices services;
    services.Exchange = FServices.Exchange;
    services.ApriConfigurazione = [this] { ApriConfigurazione(); };
    services.Parent = this;
    FConnection = std::make_unique<TServerConnection>(*FConfig, FNetwork, FBox, FRispostaHandShake, services);
    FConnection->AllocaSocket();
    if (!FConnection->ConnettiAlServer()) {
        TerminaAvvio();
        return;
    }
    FMonitorStampa = FServices.CreateMonitorStampa(kModoMonitorStampa, FConfig->Server);
    if (!FMonitorStampa || !FMonitorStampa->Monitor())
        qCWarning(lcStation) << "print jobs: no print queue can be watched; the station runs without print "
                                "accounting";
    FConnection->AvviaWatchdog();
    CrashReporter().SetSubject(QStringLiteral("Bug Report Vantor Coins ") + ProgramVersionText());
    CrashReporter().SetBody(GetText(kTextReportRequest));
    TranslateForm(this, FBox);
    SetCaption(lbUtente2, GetText(kTextName));
    SetCaption(lbCredito2, GetText(kTextCredit));
    FAcceptor->VerificaGettoniera(*FConfig);
    // Coins refused until a login, and the buffer read before any customer inserts one.
    if (FCrediting)
        FCrediting->AvvioGettoniera();
    ImpostaFinestra();
    AutoSizeButton(btConfig, false);
    AutoSizeButton(btConferma, true);
    FPronto = true;
    emit Pronto();
    // Reports that could not be mailed before are offered once, now.
    QTimer::singleShot(0, this, [] { OfferUnsentReports(); });
}

void TfrmGettonieraLogin::AvviaSmartCard()
{
    FLettore = FServices.CreateCardReader();
    pcsc = FLettore.get();
    if (!pcsc)
        return;
    // No service or no reader yet is not an error: the watch keeps looking,
    // and nothing is shown to the customer.
    if (!pcsc->Init())
        qCInfo(lcStation) << "smart card: the PC/SC service cannot be reached for now";
    pcsc->SetUseReaderNum(0);
    pcsc->StartWatching();
    connect(pcsc, &ICardReader::OnCardInserted, this, [this](QObject* sender) { btConfermaClick(sender); });
    connect(pcsc, &ICardReader::OnCardRemoved, this, [this] { btLogOutClick(); });
    RichiestaSmartCard = [this] {
        return vantor::RichiestaSmartCard(*pcsc, FPronto, FConfig->Server, SettingsFileName());
    };
}

void TfrmGettonieraLogin::TerminaAvvio()
{
    FAvvioFallito = true;
    // The owner ends the program without asking the close rule.
    emit AvvioTerminato();
}

void TfrmGettonieraLogin::closeEvent(QCloseEvent* event)
{
    if (FormClose())
        event->accept();
    else
        event->ignore();
}

bool TfrmGettonieraLogin::FormClose()
{
    bool verificato = false;
    {
        TfrmVerificaOperatore dialog(FBox, this);
        dialog.RequiredRight = kOpChiusura;
        dialog.OperatorText = FRispostaHandShake.join(QStringLiteral("\r\n"));
        dialog.exec();
        verificato = dialog.Confirmed;
    }
    if (!verificato)
        return false;
    // No coin goes in once the station is closed; a session's last coins are
    // still booked for its customer.
    try {
        if (FCrediting)
            FCrediting->Chiudi(FLoggato);
    } catch (...) {
    }
    return true;
}

void TfrmGettonieraLogin::FormDestroy()
{
    if (FLockdown) {
        FLockdown->ShowTaskbar(true);
        FLockdown->RemoveShellRestrictions();
        FLockdown->DeallocaWinLock();
    }
    // No card event may reach a window that is going away.
    RichiestaSmartCard = nullptr;
    pcsc = nullptr;
    FLettore.reset();
    FConnection.reset();
    FCrediting.reset();
    FRispostaHandShake.clear();
    FRispostaLogin.clear();
    FConfig.reset();
    FMonitorStampa.reset();
    FLockdown.reset();
    if (FServices.ReleaseUACAccess)
        FServices.ReleaseUACAccess();
}

void TfrmGettonieraLogin::btConfermaClick(QObject* Sender)
{
    if (!FPronto || FLoggato || FInLogin)
        return;
    FLogoutPendente = false;
    FLoginDaCarta = !qobject_cast<QAbstractButton*>(Sender);
    {
        const TFlagGuard inLogin(FInLogin);
        Accedi(Sender);
    }
    if (FLogoutPendente) {
        FLogoutPendente = false;
        Logout();
    }
}

void TfrmGettonieraLogin::Accedi(QObject* Sender)
{
    ImpostaFinestra();
    QByteArray reply;
    if (qobject_cast<QAbstractButton*>(Sender))
        reply = RichiestaLogin();
    else if (RichiestaSmartCard)
        reply = RichiestaSmartCard();
    // The card routine answers nothing when it was not ready.
    if (reply.isEmpty())
        return;
    FRispostaLogin = SplitMessageLines(reply);
    // A refusal, or a reply whose Balance, IDUser or Language cannot be read:
    // nothing of it is taken and the login page stays.
    const TLoginResult risposta = ReadLoginReply(reply);
    if (!risposta.Ok) {
        FBox.Warning(risposta.ErrorMsg + QStringLiteral(" !"));
        if (Password->isVisible())
            Password->setFocus();
        return;
    }
    // The operator list may have changed; a failed refresh does not stop the login.
    RichiestaHandShake(false);
    FCredito = risposta.Balance;
    FNomeCompleto = risposta.FullName();
    FIDUser = risposta.IDUser;
    const int lingua =
        risposta.Language >= 0 && risposta.Language < kLanguageCount ? risposta.Language : StationLanguage();
    try {
        SetUserLanguage(lingua);
    } catch (const std::exception& e) {
        FBox.Error(QString::fromLocal8Bit(e.what()));
    }
    Login();
}

QByteArray TfrmGettonieraLogin::RichiestaLogin()
{
    const QByteArray request = BuildPasswordLogin(teUtente->text(), Password->text());
    if (request.isEmpty())
        return FailureReply(kTextIncompleteReply);
    return FServices.Exchange(request, FConfig->Server);
}

void TfrmGettonieraLogin::btLogOutClick()
{
    // A card pulled while its login is still at the server: the login ends
    // first, then the customer is logged out, so no session outlives its card.
    // A card pulled during a password login belongs to nobody's session.
    if (FInLogin) {
        if (FLoginDaCarta)
            FLogoutPendente = true;
        return;
    }
    Logout();
}

bool TfrmGettonieraLogin::Login()
{
    if (!FCrediting || !FCrediting->Login(FIDUser, FCredito))
        return false;
    teUtente->clear();
    Password->clear();
    FLoggato = true;
    ImpostaFinestra();
    return true;
}

bool TfrmGettonieraLogin::Logout()
{
    FLoggato = false;
    ImpostaFinestra();
    if (FCrediting) {
        // The last look at the acceptor keeps the message loop turning: no
        // new login may start before the leaving customer's coins are booked.
        const bool pronto = FPronto;
        FPronto = false;
        FCrediting->Logout();
        FPronto = pronto;
    }
    return true;
}

void TfrmGettonieraLogin::ImpostaFinestra()
{
    btLogOut->setVisible(FLoggato);
    btConferma->setVisible(!FLoggato);
    btConfig->setVisible(!FLoggato);
    if (!FLoggato) {
        pcCoins->setCurrentWidget(tsLogin);
        return;
    }
    pcCoins->setCurrentWidget(tsCredito);
    lbUtente->setText(FNomeCompleto);
    lbCredito->setText(CreditCaption(FCredito));
}

void TfrmGettonieraLogin::OnCreditChanged(double credit)
{
    FCredito = credit;
    lbCredito->setText(CreditCaption(FCredito));
}

void TfrmGettonieraLogin::btConfigClick()
{
    bool verificato = false;
    {
        TfrmVerificaOperatore dialog(FBox, this);
        dialog.RequiredRight = kOpConfig;
        dialog.OperatorText = FRispostaHandShake.join(QStringLiteral("\r\n"));
        dialog.exec();
        verificato = dialog.Confirmed;
    }
    if (!verificato || !FAcceptor || !FConfig)
        return;
    ApriConfigurazione();
    // A new server is used by the long-lived connection and the print
    // accounting too, not only by the next exchanges.
    if (FConnection)
        FConnection->ServerCambiato();
    if (FMonitorStampa)
        FMonitorStampa->SetServerHost(FConfig->Server);
    FAcceptor->FPortaCom = FConfig->ComPort;
    // Nobody is logged in: the port is opened but coins stay refused.
    FAcceptor->InibisciMonete(false);
}

void TfrmGettonieraLogin::ApriConfigurazione()
{
    if (!FAcceptor || !FConfig)
        return;
    TfrmGettonieraConfig dialog(*FConfig, *FAcceptor, FNetwork, FBox, this);
    dialog.exec();
}

void TfrmGettonieraLogin::teUtenteKeyPress(QChar& Key)
{
    if (Key == QChar(13))
        Password->setFocus();
}

void TfrmGettonieraLogin::PasswordKeyPress(QChar& Key)
{
    if (Key == QChar(13))
        btConfermaClick(btConferma);
}

void TfrmGettonieraLogin::NomeUtenteEnter(QWidget* Sender)
{
    HighlightAnyEdit(Sender);
}

void TfrmGettonieraLogin::NomeUtenteExit(QWidget* Sender)
{
    UnhighlightEdit(Sender);
}

bool TfrmGettonieraLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == teUtente || watched == Password) {
        if (event->type() == QEvent::FocusIn)
            NomeUtenteEnter(static_cast<QWidget*>(watched));
        else if (event->type() == QEvent::FocusOut)
            NomeUtenteExit(static_cast<QWidget*>(watched));
    }
    return QWidget::eventFilter(watched, event);
}

bool TfrmGettonieraLogin::ConnettiAlServer()
{
    return FConnection && FConnection->ConnettiAlServer();
}

bool TfrmGettonieraLogin::RichiestaHandShake(bool Silenzioso)
{
    return FConnection && FConnection->RichiestaHandShake(Silenzioso);
}

int TfrmGettonieraLogin::IntServerValue(const QString& key)
{
    return vantor::IntServerValue(FRispostaHandShake, key, FBox);
}

bool TfrmGettonieraLogin::BooleanServerValue(const QString& key)
{
    return vantor::BooleanServerValue(FRispostaHandShake, key, FBox);
}

QString TfrmGettonieraLogin::StringServerValue(const QString& key)
{
    return vantor::StringServerValue(FRispostaHandShake, key, FBox);
}

} // namespace vantor
