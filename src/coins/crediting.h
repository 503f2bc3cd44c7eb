#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

namespace vantor {

class IMessageBox;
class TdmGettonieraUtils;

// Value of the acceptor's coin codes 1 to 8 in currency units.
inline constexpr std::array<double, 8> ValoriMonete = {2.00, 1.00, 0.50, 0.20, 0.10, 0.05, 0.02, 0.01};

// Value of a coin code in hundredths; 0 for codes outside the table (9 to 16 included).
int CoinHundredths(int coinCode);

// The credit as the station shows it: currency symbol, a blank, FormatMoney.
QString CreditCaption(double credit);

// The coin side of a customer session: enables the acceptor at login, polls it
// every 450 ms, books every new credit event on the server for the logged-in
// customer, and inhibits the acceptor at logout.
//
// Each credit event is booked at most once: the counter of the last event taken
// up is stored in the settings folder before the booking starts, so neither a
// re-entered CoinEvent nor a restart of the station books it again. Every event
// taken up goes to the coin journal of the same folder.
class TCoinCrediting : public QObject
{
    Q_OBJECT

public:
    using ExchangeFunction = std::function<QByteArray(const QByteArray& request)>;

    // `folder` holds the stored counter and the journal; empty means SettingsFolder().
    TCoinCrediting(TdmGettonieraUtils& acceptor, IMessageBox& messages, ExchangeFunction exchange,
                   const QString& folder = QString(), QObject* parent = nullptr);
    ~TCoinCrediting() override;

    // Coin steps of the window's Login: false when the acceptor's port did not
    // open (text 283 has been shown) and nothing else happened.
    bool Login(int idUser, double credit);
    // Coin steps of the window's Logout: stop polling, inhibit the acceptor, and
    // take up what the acceptor accepted before it was inhibited.
    void Logout();

    void TimerAccettaMoneteTimer();
    // The block-received handler: decodes the acceptor's event buffer and books new coins.
    void CoinEvent();

    // Coin poll, 450 ms, enabled from Login to Logout.
    QTimer TimerAccettaMonete;

    int IDUser() const { return FIDUser; }
    double Credito() const { return FCredito; }

    QString JournalFileName() const;
    QString CounterFileName() const;

    // The stored counter of the last event taken up (0 when none is stored).
    static quint8 LoadLastCounter(const QString& folder);
    static bool StoreLastCounter(const QString& folder, quint8 counter);

signals:
    // The server's new credit for the logged-in customer after a booked coin.
    void CreditChanged(double credit);

private:
    struct TBooking
    {
        quint8 Counter;
        int CoinCode;
        int Hundredths;
        int IDUser;
    };

    void TakeUp(const QByteArray& reply);
    void BookPending();
    void Journal(quint8 counter, int coinCode, int hundredths, int idUser, const QString& outcome);

    TdmGettonieraUtils& FAcceptor;
    IMessageBox& FMessages;
    ExchangeFunction FExchange;
    QString FFolder;
    int FIDUser = 0;
    double FCredito = 0;
    QList<TBooking> FPending;
    bool FBooking = false;
    int FPollAnswers = 0;
    int FBlocks = 0;
};

} // namespace vantor
