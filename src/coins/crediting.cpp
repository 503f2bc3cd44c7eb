#include "coins/crediting.h"

#include "coins/acceptor.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/catalogue.h"
#include "server/exchange.h"
#include "server/message.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcCoins, "vantor.coins")

constexpr quint8 kCreditPollHeader = 0xE5;
constexpr int kEventsInBuffer = 5;
// Reply to the credit poll: 01 0B 02 00, counter, five event pairs, checksum.
constexpr int kEventBufferLength = 16;
// Bounds of the last look at the acceptor when a session ends, and of the first one at start.
constexpr int kLogoutAnswerMs = 400;
// The counter runs 1..255 and on to 1. A counter at most this many steps ahead
// of the one taken up has moved forward (across 255 if need be); one further
// ahead stands behind it: no acceptor takes that many coins between two reads.
constexpr int kMaxForwardSteps = 127;

const QString kJournalFile = QStringLiteral("CoinJournal.txt");
const QString kCounterFile = QStringLiteral("CoinCounter.txt");
const QString kPendingFile = QStringLiteral("CoinPending.txt");

quint8 Byte(const QByteArray& bytes, int i)
{
    return static_cast<quint8>(bytes[i]);
}

// Steps from the counter taken up last to `counter`; the counter runs 1..255 and on to 1.
int CounterDistance(quint8 last, quint8 counter)
{
    return counter > last ? counter - last : counter - last + 255;
}

// Counter of the event `age` places older than the newest (counter `newest`).
quint8 EventCounter(quint8 newest, int age)
{
    int c = newest - age;
    while (c <= 0)
        c += 255;
    return quint8(c);
}

// Whether the places of the event buffer older than `counter` events are empty,
// as after a reset (reply bytes 5.. hold five (first, second) pairs, newest first).
bool OnlySinceReset(const QByteArray& reply, int counter)
{
    for (int age = counter; age < kEventsInBuffer; ++age)
        if (Byte(reply, 5 + 2 * age) != 0 || Byte(reply, 6 + 2 * age) != 0)
            return false;
    return true;
}

QString Amount(int hundredths)
{
    return QString::number(hundredths / 100.0, 'f', 2);
}

} // namespace

int CoinHundredths(int coinCode)
{
    if (coinCode < 1 || coinCode > int(ValoriMonete.size()))
        return 0;
    return qRound(ValoriMonete[size_t(coinCode - 1)] * 100);
}

QString CreditCaption(double credit)
{
    return CurrencySymbol() + QStringLiteral(" ") + FormatMoney(credit);
}

TCoinCrediting::TCoinCrediting(TdmGettonieraUtils& acceptor, IMessageBox& messages, ExchangeFunction exchange,
                               const QString& folder, QObject* parent)
    : QObject(parent), FAcceptor(acceptor), FMessages(messages), FExchange(std::move(exchange)),
      FFolder(folder.isEmpty() ? SettingsFolder() : folder)
{
    TimerAccettaMonete.setInterval(450);
    connect(&TimerAccettaMonete, &QTimer::timeout, this, [this] { TimerAccettaMoneteTimer(); });
    // What was taken up before the station last stopped stays taken up.
    const std::optional<quint8> stored = StoredCounter(FFolder);
    FCounterKnown = stored.has_value();
    FAcceptor.FUltimoEvento = stored.value_or(0);
    LoadPending();
}

TCoinCrediting::TCoinCrediting(TdmGettonieraUtils& acceptor, IMessageBox& messages,
                               PlainExchangeFunction exchange, const QString& folder, QObject* parent)
    : TCoinCrediting(
          acceptor, messages,
          [exchange = std::move(exchange)](const QByteArray& request) {
              return TExchangeResult{exchange(request), TExchangeOutcome::Replied};
          },
          folder, parent)
{
}

TCoinCrediting::~TCoinCrediting()
{
    Chiudi(false);
    // The module outlives this object; its port must not call back into it.
    FAcceptor.SerialPort().SetOnBlock(nullptr);
}

QString TCoinCrediting::JournalFileName() const
{
    return FFolder + QLatin1Char('/') + kJournalFile;
}

QString TCoinCrediting::CounterFileName() const
{
    return FFolder + QLatin1Char('/') + kCounterFile;
}

QString TCoinCrediting::PendingFileName() const
{
    return FFolder + QLatin1Char('/') + kPendingFile;
}

quint8 TCoinCrediting::LoadLastCounter(const QString& folder)
{
    return StoredCounter(folder).value_or(0);
}

std::optional<quint8> TCoinCrediting::StoredCounter(const QString& folder)
{
    QFile file(folder + QLatin1Char('/') + kCounterFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int value = QString::fromLatin1(file.read(64)).trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 255)
        return std::nullopt;
    return quint8(value);
}

bool TCoinCrediting::StoreLastCounter(const QString& folder, quint8 counter)
{
    QDir().mkpath(folder);
    QSaveFile file(folder + QLatin1Char('/') + kCounterFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(counter) + '\n');
    if (!file.commit())
        return false;
    // Customer numbers and amounts: for the station's user only.
    MakePrivateFile(file.fileName());
    return true;
}

bool TCoinCrediting::Login(int idUser, double credit)
{
    FIDUser = idUser;
    FCredito = credit;
    if (FIDUserDovuto != 0 && FAcceptor.SerialPort().IsOpen()) {
        // The last session ended unread: its events first, with coins still refused.
        ISerialPort& port = FAcceptor.SerialPort();
        port.SetOnBlock([this] { CoinEvent(); });
        port.Write(cctalk::CreditPoll);
        WaitFor([&] { return FIDUserDovuto == 0; }, kLogoutAnswerMs);
        if (FIDUserDovuto != 0) {
            // Still no answer: polling goes on, and the first answer enables the coins.
            Journal(0, 0, 0, idUser,
                    QStringLiteral("acceptor silent since customer %1 left: coins refused until it answers")
                        .arg(FIDUserDovuto));
            TimerAccettaMonete.start();
            return true;
        }
    }
    if (!FAcceptor.AbilitaMonete(false))
        return false;
    FAcceptor.SerialPort().SetOnBlock([this] { CoinEvent(); });
    SleepMs(300);
    ProcessMessages();
    TimerAccettaMonete.start();
    return true;
}

void TCoinCrediting::Logout()
{
    TimerAccettaMonete.stop();
    ISerialPort& port = FAcceptor.SerialPort();
    const int blocks = FBlocks;
    FAcceptor.DisabilitaMonete();
    if (!port.IsOpen())
        return;
    // A coin accepted after the last poll belongs to the customer who is
    // leaving: once the acceptor is inhibited, read its buffer one last time.
    WaitFor([&] { return FBlocks != blocks; }, kLogoutAnswerMs);
    const int answers = FPollAnswers;
    port.Write(cctalk::CreditPoll);
    // No answer: what the acceptor took meanwhile is read before the next
    // customer's coins, and booked for this one.
    if (!WaitFor([&] { return FPollAnswers != answers; }, kLogoutAnswerMs) && FIDUserDovuto == 0)
        FIDUserDovuto = FIDUser;
}

void TCoinCrediting::Chiudi(bool sessioneAperta)
{
    if (sessioneAperta) {
        Logout();
        return;
    }
    TimerAccettaMonete.stop();
    if (FAcceptor.SerialPort().IsOpen())
        FAcceptor.DisabilitaMonete();
}

void TCoinCrediting::AvvioGettoniera()
{
    ISerialPort& port = FAcceptor.SerialPort();
    if (port.IsOpen() || FAcceptor.ApriPorta(FAcceptor.FPortaCom)) {
        port.SetOnBlock([this] { CoinEvent(); });
        FStartRead = true;
        const int blocks = FBlocks;
        FAcceptor.DisabilitaMonete();
        WaitFor([&] { return FBlocks != blocks; }, kLogoutAnswerMs);
        const int answers = FPollAnswers;
        port.Write(cctalk::CreditPoll);
        WaitFor([&] { return FPollAnswers != answers; }, kLogoutAnswerMs);
        FStartRead = false;
    }
    BookPending();
}

void TCoinCrediting::TimerAccettaMoneteTimer()
{
    FAcceptor.SerialPort().Write(cctalk::CreditPoll);
}

void TCoinCrediting::CoinEvent()
{
    ISerialPort& port = FAcceptor.SerialPort();
    if (port.NextBlockSize() < 0)
        return;
    QByteArray block = port.TakeBlock();
    ++FBlocks;
    if (block.size() < 4)
        return;
    const quint8 header = Byte(block, 3);
    const QByteArray reply = block.mid(port.WrittenBytes());
    if (header != kCreditPollHeader)
        return;
    // Only a whole event buffer with a good checksum is read: the next poll
    // reads the same buffer again, so dropping a damaged one loses nothing.
    if (reply.size() < kEventBufferLength || Byte(reply, 1) != kEventBufferLength - 5)
        return;
    quint8 sum = 0;
    for (int i = 0; i < kEventBufferLength; ++i)
        sum = quint8(sum + Byte(reply, i));
    if (sum != 0)
        return;
    ++FPollAnswers;
    // An acceptor back from a reset or a power-up inhibits every coin.
    bool enable = TakeUp(reply.left(kEventBufferLength));
    if (FIDUserDovuto != 0 && !FStartRead) {
        FIDUserDovuto = 0;
        // A session waiting for this read gets its coins enabled now.
        enable = true;
    }
    // Outside a session the next login enables the coins.
    if (enable && TimerAccettaMonete.isActive())
        port.Write(cctalk::EnableAll);
    // At start the pending bookings go once the read is over.
    if (!FStartRead)
        BookPending();
}

void TCoinCrediting::TakeUpUnbooked(quint8 counter, const QString& why)
{
    FAcceptor.FUltimoEvento = counter;
    FCounterKnown = true;
    FBehind = false;
    if (!StoreLastCounter(FFolder, counter))
        Journal(counter, 0, 0, 0, QStringLiteral("counter could not be stored"));
    Journal(counter, 0, 0, 0, why);
}

bool TCoinCrediting::TakeUp(const QByteArray& reply)
{
    // Events read after a session that ended unread belong to its customer.
    const int owner = FIDUserDovuto != 0 ? FIDUserDovuto : FIDUser;
    const quint8 counter = Byte(reply, 4);
    const quint8 last = FAcceptor.FUltimoEvento;
    if (!FCounterKnown) {
        // Nothing tells which of these events were ever booked: none is.
        TakeUpUnbooked(
            counter,
            QStringLiteral("no stored counter: counter %1 taken up, buffer not booked").arg(counter));
        return false;
    }
    if (counter == last)
        return false;
    if (FStartRead) {
        TakeUpUnbooked(
            counter,
            QStringLiteral("counter moved from %1 to %2 while the station was not running: not booked")
                .arg(last)
                .arg(counter));
        return false;
    }
    if (counter == 0) {
        // The acceptor was reset: its count starts again from 1.
        FAcceptor.FUltimoEvento = 0;
        FBehind = false;
        StoreLastCounter(FFolder, 0);
        Journal(0, 0, 0, owner, QStringLiteral("acceptor reset"));
        return true;
    }
    int moved = CounterDistance(last, counter);
    bool reset = false;
    if (counter < last && counter <= kEventsInBuffer && OnlySinceReset(reply, counter)) {
        // The acceptor was reset and took events before the station read its
        // counter 0: its buffer holds those events only, the older places empty.
        Journal(
            counter, 0, 0, owner,
            QStringLiteral("acceptor reset unseen: counter from %1 to %2, the events since the reset booked")
                .arg(last)
                .arg(counter));
        moved = counter;
        reset = true;
    }
    if (moved > kMaxForwardSteps) {
        // Not a wrap (that passes 255, a restart passes 0): the events up to the
        // one taken up are done, so nothing is booked until the counter passes it.
        if (!FBehind)
            Journal(counter, 0, 0, owner,
                    QStringLiteral("counter went back from %1 to %2: nothing booked until it passes %1")
                        .arg(last)
                        .arg(counter));
        FBehind = true;
        return false;
    }
    FBehind = false;
    const int events = qMin(moved, kEventsInBuffer);
    // Taken up before anything is booked: a re-entered CoinEvent or a restart
    // finds these events done.
    FAcceptor.FUltimoEvento = counter;
    if (moved > kEventsInBuffer)
        Journal(counter, 0, 0, owner,
                QStringLiteral("counter moved from %1 to %2 (%3 events): coins may have been lost")
                    .arg(last)
                    .arg(counter)
                    .arg(moved));
    // Oldest first.
    for (int age = events - 1; age >= 0; --age) {
        const quint8 eventCounter = EventCounter(counter, age);
        const int code = Byte(reply, 5 + 2 * age);
        const int second = Byte(reply, 6 + 2 * age);
        const int hundredths = CoinHundredths(code);
        if (code == 0)
            Journal(eventCounter, code, 0, owner, QStringLiteral("error event %1").arg(second));
        else if (hundredths == 0)
            Journal(eventCounter, code, 0, owner, QStringLiteral("unknown coin, not booked"));
        else if (second != 1)
            Journal(eventCounter, code, hundredths, owner,
                    QStringLiteral("sorter path %1, not booked").arg(second));
        else {
            Journal(eventCounter, code, hundredths, owner, QStringLiteral("booking"));
            FPending.append({eventCounter, code, hundredths, owner});
        }
    }
    // The bookings first, then the counter: a crash in between leaves the
    // counter behind, and the next start takes that up without booking.
    StorePending();
    if (!StoreLastCounter(FFolder, counter))
        Journal(counter, 0, 0, owner, QStringLiteral("counter could not be stored"));
    if (moved > kEventsInBuffer) {
        // The customer asks the staff; the staff find the details in the journal.
        qCWarning(lcCoins) << "coins may have been lost: counter moved from" << last << "to" << counter
                           << "- see" << QDir::toNativeSeparators(JournalFileName());
        FMessages.Warning(GetText(270) + QStringLiteral("."));
    }
    return reset;
}

void TCoinCrediting::BookPending()
{
    // One entry books at a time and in order; a re-entered CoinEvent only queues.
    if (FBooking || FPending.isEmpty())
        return;
    FBooking = true;
    bool tell = false;
    while (!FPending.isEmpty()) {
        TBooking booking = FPending.takeFirst();
        // Out of the file while its fate is open: a crash now must not send it again.
        StorePending();
        const TExchangeResult result = FExchange(BuildCoinBooking(booking.IDUser, booking.Hundredths));
        if (result.Outcome == TExchangeOutcome::NotSent) {
            // Surely not at the server: kept, in its place, for the next try.
            if (!booking.Told)
                Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                        QStringLiteral("not sent, server not reachable: pending"));
            FPending.prepend(booking);
            StorePending();
            break;
        }
        if (result.Outcome == TExchangeOutcome::NoReply) {
            Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                    QStringLiteral("unknown: sent, no reply from the server; not sent again"));
            tell = tell || !booking.Told;
            continue;
        }
        const TCoinBookingResult reply = ReadCoinBookingReply(result.Reply);
        if (!reply.Ok) {
            const QString error =
                SingleLine(MessageValue(SplitMessageLines(result.Reply), QStringLiteral("ErrorMsg")));
            Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                    QStringLiteral("failed: ") + error);
            tell = tell || !booking.Told;
            continue;
        }
        if (!reply.HasCredit) {
            Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                    QStringLiteral("booked, credit unreadable"));
            continue;
        }
        Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                QStringLiteral("booked, credit ") + QString::number(reply.Credit, 'f', 2));
        if (booking.IDUser == FIDUser) {
            FCredito = reply.Credit;
            emit CreditChanged(FCredito);
        }
    }
    // Coins still pending are told once, not at every try.
    for (TBooking& booking : FPending) {
        tell = tell || !booking.Told;
        booking.Told = true;
    }
    StorePending();
    if (tell)
        FMessages.Plain(GetText(29) + QStringLiteral(" !"));
    FBooking = false;
}

void TCoinCrediting::LoadPending()
{
    FPending.clear();
    QFile file(PendingFileName());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Line: counter;coin code;hundredths;customer;told
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine(256)).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList f = line.split(QLatin1Char(';'));
        bool ok[5] = {};
        TBooking b{};
        if (f.size() == 5) {
            const int counter = f[0].toInt(&ok[0]);
            b.CoinCode = f[1].toInt(&ok[1]);
            b.Hundredths = f[2].toInt(&ok[2]);
            b.IDUser = f[3].toInt(&ok[3]);
            b.Told = f[4].toInt(&ok[4]) != 0;
            b.Counter = quint8(counter);
            ok[0] = ok[0] && counter >= 0 && counter <= 255;
        }
        // Only a value of the coin table is ever sent.
        if (f.size() == 5 && ok[0] && ok[1] && ok[2] && ok[3] && ok[4] &&
            CoinHundredths(b.CoinCode) == b.Hundredths && b.Hundredths > 0)
            FPending.append(b);
        else
            Journal(0, 0, 0, 0, QStringLiteral("pending booking unreadable, not sent: ") + line.left(80));
    }
}

void TCoinCrediting::StorePending()
{
    if (FPending.isEmpty()) {
        if (QFile::exists(PendingFileName()) && !QFile::remove(PendingFileName()))
            Journal(0, 0, 0, 0, QStringLiteral("pending file could not be emptied"));
        return;
    }
    QDir().mkpath(FFolder);
    // A new file renamed over the old one: a crash leaves one or the other whole.
    QSaveFile file(PendingFileName());
    QByteArray text;
    for (const TBooking& b : FPending)
        text += QStringLiteral("%1;%2;%3;%4;%5\n")
                    .arg(b.Counter)
                    .arg(b.CoinCode)
                    .arg(b.Hundredths)
                    .arg(b.IDUser)
                    .arg(b.Told ? 1 : 0)
                    .toLatin1();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        Journal(0, 0, 0, 0, QStringLiteral("pending file could not be written"));
    else
        MakePrivateFile(file.fileName());
}

void TCoinCrediting::Journal(quint8 counter, int coinCode, int hundredths, int idUser, const QString& outcome)
{
    QDir().mkpath(FFolder);
    QFile file(JournalFileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    MakePrivateFile(file.fileName());
    const QString line =
        QStringLiteral("%1;%2;%3;%4;%5;%6\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")))
            .arg(counter)
            .arg(coinCode)
            .arg(Amount(hundredths))
            .arg(idUser)
            .arg(outcome);
    file.write(line.toUtf8());
    file.flush();
}

} // namespace vantor
