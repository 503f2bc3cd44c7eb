#include "coins/crediting.h"

#include "coins/acceptor.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/catalogue.h"
#include "server/message.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace vantor {

namespace {

constexpr quint8 kCreditPollHeader = 0xE5;
constexpr int kEventsInBuffer = 5;
// Reply to the credit poll: 01 0B 02 00, counter, five event pairs, checksum.
constexpr int kEventBufferLength = 16;
// Bounds of the last look at the acceptor when a session ends.
constexpr int kLogoutAnswerMs = 400;

const QString kJournalFile = QStringLiteral("CoinJournal.txt");
const QString kCounterFile = QStringLiteral("CoinCounter.txt");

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
    FAcceptor.FUltimoEvento = LoadLastCounter(FFolder);
}

TCoinCrediting::~TCoinCrediting()
{
    TimerAccettaMonete.stop();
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

quint8 TCoinCrediting::LoadLastCounter(const QString& folder)
{
    QFile file(folder + QLatin1Char('/') + kCounterFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const int value = QString::fromLatin1(file.readAll()).trimmed().toInt(&ok);
    return ok && value >= 0 && value <= 255 ? quint8(value) : 0;
}

bool TCoinCrediting::StoreLastCounter(const QString& folder, quint8 counter)
{
    QDir().mkpath(folder);
    QSaveFile file(folder + QLatin1Char('/') + kCounterFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(counter) + '\n');
    return file.commit();
}

bool TCoinCrediting::Login(int idUser, double credit)
{
    FIDUser = idUser;
    FCredito = credit;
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
    WaitFor([&] { return FPollAnswers != answers; }, kLogoutAnswerMs);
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
    TakeUp(reply.left(kEventBufferLength));
    BookPending();
}

void TCoinCrediting::TakeUp(const QByteArray& reply)
{
    const quint8 counter = Byte(reply, 4);
    const quint8 last = FAcceptor.FUltimoEvento;
    if (counter == last)
        return;
    if (counter == 0) {
        // The acceptor was reset: its count starts again from 1.
        FAcceptor.FUltimoEvento = 0;
        StoreLastCounter(FFolder, 0);
        Journal(0, 0, 0, FIDUser, QStringLiteral("acceptor reset"));
        return;
    }
    const int moved = CounterDistance(last, counter);
    const int events = qMin(moved, kEventsInBuffer);
    // Taken up before anything is booked: a re-entered CoinEvent or a restart
    // finds these events done.
    FAcceptor.FUltimoEvento = counter;
    if (!StoreLastCounter(FFolder, counter))
        Journal(counter, 0, 0, FIDUser, QStringLiteral("counter could not be stored"));
    if (moved > kEventsInBuffer)
        Journal(counter, 0, 0, FIDUser,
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
            Journal(eventCounter, code, 0, FIDUser, QStringLiteral("error event %1").arg(second));
        else if (hundredths == 0)
            Journal(eventCounter, code, 0, FIDUser, QStringLiteral("unknown coin, not booked"));
        else if (second != 1)
            Journal(eventCounter, code, hundredths, FIDUser,
                    QStringLiteral("sorter path %1, not booked").arg(second));
        else {
            Journal(eventCounter, code, hundredths, FIDUser, QStringLiteral("booking"));
            FPending.append({eventCounter, code, hundredths, FIDUser});
        }
    }
    if (moved > kEventsInBuffer)
        FMessages.Warning(GetText(270) + QStringLiteral(" (") + QDir::toNativeSeparators(JournalFileName()) +
                          QStringLiteral(").")); // coins may have been lost
}

void TCoinCrediting::BookPending()
{
    // One entry books at a time and in order; a re-entered CoinEvent only queues.
    if (FBooking)
        return;
    FBooking = true;
    while (!FPending.isEmpty()) {
        const TBooking booking = FPending.takeFirst();
        const QByteArray reply = FExchange(BuildCoinBooking(booking.IDUser, booking.Hundredths));
        const TCoinBookingResult result = ReadCoinBookingReply(reply);
        if (!result.Ok) {
            const QString error =
                SingleLine(MessageValue(SplitMessageLines(reply), QStringLiteral("ErrorMsg")));
            Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                    QStringLiteral("failed: ") + error);
            FMessages.Plain(GetText(29) + QStringLiteral(" !"));
            continue;
        }
        if (!result.HasCredit) {
            Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                    QStringLiteral("booked, credit unreadable"));
            continue;
        }
        Journal(booking.Counter, booking.CoinCode, booking.Hundredths, booking.IDUser,
                QStringLiteral("booked, credit ") + QString::number(result.Credit, 'f', 2));
        if (booking.IDUser == FIDUser) {
            FCredito = result.Credit;
            emit CreditChanged(FCredito);
        }
    }
    FBooking = false;
}

void TCoinCrediting::Journal(quint8 counter, int coinCode, int hundredths, int idUser, const QString& outcome)
{
    QDir().mkpath(FFolder);
    QFile file(JournalFileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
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
