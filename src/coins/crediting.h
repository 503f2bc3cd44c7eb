#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>

namespace vantor {

class IMessageBox;
class TdmGettonieraUtils;
struct TExchangeResult;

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
//
// A booking that surely did not reach the server (no connection could be made)
// stays pending in a file of the same folder and is sent again, in order, at
// each poll and at the next start, for the customer who inserted the coin. A
// booking whose request went out without a reply is never sent again: the
// server may have made it. The journal says which.
class TCoinCrediting : public QObject
{
    Q_OBJECT

public:
    using ExchangeFunction = std::function<TExchangeResult(const QByteArray& request)>;
    // An exchange that tells only the reply: a failure counts as possibly delivered.
    using PlainExchangeFunction = std::function<QByteArray(const QByteArray& request)>;

    // `folder` holds the stored counter, the pending bookings and the journal;
    // empty means SettingsFolder().
    TCoinCrediting(TdmGettonieraUtils& acceptor, IMessageBox& messages, ExchangeFunction exchange,
                   const QString& folder = QString(), QObject* parent = nullptr);
    TCoinCrediting(TdmGettonieraUtils& acceptor, IMessageBox& messages, PlainExchangeFunction exchange,
                   const QString& folder = QString(), QObject* parent = nullptr);
    // Stops polling and inhibits the acceptor: no coin is taken once the coin side is gone.
    ~TCoinCrediting() override;

    // At start, right after the acceptor check: the acceptor inhibited, its
    // buffer read once and taken up without booking (nobody was logged in),
    // then the pending bookings sent.
    void AvvioGettoniera();

    // Coin steps of the window's Login: false when the acceptor's port did not
    // open (text 283 has been shown) and nothing else happened.
    bool Login(int idUser, double credit);
    // Coin steps of the window's Logout: stop polling, inhibit the acceptor, and
    // take up what the acceptor accepted before it was inhibited.
    void Logout();
    // The station closes: with `sessioneAperta` as Logout does, else polling
    // stops and the acceptor is inhibited.
    void Chiudi(bool sessioneAperta);

    void TimerAccettaMoneteTimer();
    // The block-received handler: decodes the acceptor's event buffer and books new coins.
    void CoinEvent();

    // Coin poll, 450 ms, enabled from Login to Logout.
    QTimer TimerAccettaMonete;

    int IDUser() const { return FIDUser; }
    double Credito() const { return FCredito; }

    QString JournalFileName() const;
    QString CounterFileName() const;
    QString PendingFileName() const;
    // Bookings not sent yet, oldest first.
    int PendingCount() const { return int(FPending.size()); }

    // The stored counter of the last event taken up (0 when none is stored).
    static quint8 LoadLastCounter(const QString& folder);
    // The same, or nothing when no readable counter is stored.
    static std::optional<quint8> StoredCounter(const QString& folder);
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
        // Text 29 has been shown for it.
        bool Told = false;
    };

    // True when the answer shows that the acceptor was reset.
    bool TakeUp(const QByteArray& reply);
    // The whole buffer taken up without booking; `why` goes to the journal.
    void TakeUpUnbooked(quint8 counter, const QString& why);
    void BookPending();
    void LoadPending();
    void StorePending();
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
    // A counter is stored or has been read: events past it are new.
    bool FCounterKnown = false;
    // The start-up read is running: what the buffer holds is not booked.
    bool FStartRead = false;
    // The counter stands behind the one taken up (journalled once per episode).
    bool FBehind = false;
    // The customer whose session ended while the acceptor did not answer: the
    // events read next are theirs, and coins stay refused until then.
    int FIDUserDovuto = 0;
};

} // namespace vantor
