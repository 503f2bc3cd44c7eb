/*
 * Checks how TCoinCrediting turns the acceptor's answers to the credit poll into bookings. A fake
 * serial port delivers a prepared answer block and calls CoinEvent. The crediting object compares
 * the block's event counter with the counter stored in a temporary folder, books each new coin as
 * a message 6 through an injected exchange function, and records the new counter, a journal and
 * any bookings still pending. The Station helper wires these parts together and records requests
 * and credit changes. The tests vary the stored counter, the block, the server's reply and the
 * exchange outcome.
 */
#include "coins/acceptor.h"
#include "coins/crediting.h"
#include "coins/serialport_fake.h"
#include "i18n/texttable.h"
#include "server/exchange.h"

#include "fake_messagebox.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace vantor;
using vantor::test::FakeMessageBox;

namespace {

using Event = std::pair<int, int>; // coin code (0: error event), sorter path or error code

// The acceptor's answer to the credit poll: 01 0B 02 00, counter, five events newest first, checksum.
QByteArray EventBuffer(int counter, std::initializer_list<Event> newestFirst)
{
    QByteArray frame = QByteArray::fromHex("010B0200");
    frame.append(char(counter));
    for (const Event& e : newestFirst)
        frame.append(char(e.first)).append(char(e.second));
    // Four header bytes, the counter and five pairs make 15 bytes. With fewer events the older
    // places stay as zero pairs, which the reset rows use as empty places.
    while (frame.size() < 15)
        frame.append('\0');
    quint8 sum = 0;
    for (char c : frame)
        sum = quint8(sum + quint8(c));
    // The checksum makes all 16 bytes sum to 0 modulo 256. For counter 7 and the single event (3,
    // 1) the bytes sum to 14 + 7 + 3 + 1 = 25, so 231 is appended. A sum of 0 gives 256, which the
    // cast turns into 0.
    frame.append(char(quint8(256 - sum)));
    return frame;
}

QByteArray PollAnswer(int counter, std::initializer_list<Event> newestFirst)
{
    // The block as read from the line starts with the poll command's own bytes, then the answer.
    // The "echo missing" row delivers the buffer alone and expects nothing booked.
    return cctalk::CreditPoll + EventBuffer(counter, newestFirst);
}

struct Station
{
    // The counter is stored before the crediting object is built, because the tests expect the
    // acceptor's FUltimoEvento to hold it straight away.
    explicit Station(quint8 lastCounter = 0)
    {
        auto port = std::make_unique<TFakeSerialPort>();
        fake = port.get();
        acceptor = std::make_unique<TdmGettonieraUtils>(std::move(port), messages);
        TCoinCrediting::StoreLastCounter(dir.path(), lastCounter);
        crediting = std::make_unique<TCoinCrediting>(
            *acceptor, messages, TCoinCrediting::ExchangeFunction([this](const QByteArray& request) {
                requests << request;
                if (onExchange)
                    onExchange();
                return TExchangeResult{reply, outcome};
            }),
            dir.path());
        QObject::connect(crediting.get(), &TCoinCrediting::CreditChanged, [this](double c) { credits << c; });
        acceptor->FPortaCom = 3;
        acceptor->ApriPorta(3);
        // Each delivered block calls CoinEvent directly, so a Poll finishes its booking before it
        // returns.
        fake->SetOnBlock([this] { crediting->CoinEvent(); });
    }

    // Writes a poll, as the timer does, and hands in the block that answers it.
    void Poll(const QByteArray& block)
    {
        crediting->TimerAccettaMoneteTimer();
        fake->Deliver(block);
    }

    QList<int> BookedValues() const
    {
        QList<int> values;
        for (const QByteArray& r : requests)
            values << r.mid(r.indexOf("Valore=") + 7).toInt();
        return values;
    }

    QString Journal() const
    {
        QFile f(crediting->JournalFileName());
        // A journal that is absent or cannot be opened reads as an empty string.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QTemporaryDir dir;
    FakeMessageBox messages;
    TFakeSerialPort* fake = nullptr;
    std::unique_ptr<TdmGettonieraUtils> acceptor;
    std::unique_ptr<TCoinCrediting> crediting;
    QList<QByteArray> requests;
    QList<double> credits;
    // The default reply sets the credit to 12,5, which the tests see as 12.5 in credits.
    QByteArray reply = "TipoMessaggio=6\r\nCreditoCorrente=12,5";
    TExchangeOutcome outcome = TExchangeOutcome::Replied;
    std::function<void()> onExchange;
};

} // namespace

TEST(CoinEvent, DecodesTheEventBufferAndBooksEachNewCoinOnce)
{
    struct Row
    {
        const char* name;
        quint8 last;
        QByteArray block;
        QList<int> booked; // values in hundredths, in booking order
        quint8 lastAfter;
        int warnings;
    };
    // The rows fix the coin values: code 1 books 200, 2 books 100, 3 books 50, 4 books 20, 5 books
    // 10 and 8 books 1. In "burst of three", going from 4 to 7 means three new events, booked
    // oldest first as 200, 100, 50. In "wrap across two coins", going from 254 to 1 covers 255 and
    // 1, since 0 is skipped after 255, so (8, 1) books 1 and then (2, 1) books 100. From 10 to 18
    // eight coins came but only five fit in the buffer, hence one warning.
    const Row rows[] = {
        {"one new coin", 6, PollAnswer(7, {{3, 1}, {2, 1}}), {50}, 7, 0},
        {"same counter again", 7, PollAnswer(7, {{3, 1}}), {}, 7, 0},
        {"wrap from 255 to 1", 255, PollAnswer(1, {{2, 1}}), {100}, 1, 0},
        {"wrap across two coins", 254, PollAnswer(1, {{2, 1}, {8, 1}}), {1, 100}, 1, 0},
        {"burst of three, oldest first",
         4,
         PollAnswer(7, {{3, 1}, {2, 1}, {1, 1}, {5, 1}}),
         {200, 100, 50},
         7,
         0},
        {"five coins fill the buffer",
         0,
         PollAnswer(5, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}),
         {10, 20, 50, 100, 200},
         5,
         0},
        {"more than five: five booked and a warning",
         10,
         PollAnswer(18, {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}),
         {10, 20, 50, 100, 200},
         18,
         1},
        {"newest is an error event, the coin before it still books",
         5,
         PollAnswer(7, {{0, 2}, {4, 1}}),
         {20},
         7,
         0},
        {"error event alone", 5, PollAnswer(6, {{0, 5}, {4, 1}}), {}, 6, 0},
        {"reset: counter 0 books nothing", 9, PollAnswer(0, {}), {}, 0, 0},
        {"unknown coin codes 9 to 16", 2, PollAnswer(4, {{16, 1}, {9, 1}}), {}, 4, 0},
        {"sorter path other than 1", 6, PollAnswer(7, {{3, 2}}), {}, 7, 0},
        {"answer to the enable command", 6, QByteArray::fromHex("020201E7FFFF1601000200FD"), {}, 6, 0},
        {"block shorter than 4 bytes", 6, QByteArray::fromHex("020001"), {}, 6, 0},
        {"poll echo with a short reply",
         6,
         cctalk::CreditPoll + QByteArray::fromHex("010B0200070301"),
         {},
         6,
         0},
        {"damaged buffer (checksum)",
         6,
         [] {
             QByteArray b = PollAnswer(7, {{3, 1}});
             b[b.size() - 1] = char(b.back() + 1);
             return b;
         }(),
         {},
         6,
         0},
        {"echo missing from the line", 6, EventBuffer(7, {{3, 1}}), {}, 6, 0},
        // A reset the station did not see: the counter starts again and the
        // older places of the buffer are empty.
        {"reset unseen, counter back to 2", 121, PollAnswer(2, {{1, 1}, {3, 1}}), {50, 200}, 2, 0},
        {"reset unseen from a high counter, no lost-coins warning",
         200,
         PollAnswer(1, {{2, 1}}),
         {100},
         1,
         0},
        {"counter back to 3 with older events: no reset, nothing booked",
         10,
         PollAnswer(3, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}),
         {},
         10,
         0},
    };
    // Each row gets a fresh Station and folder. A counter below the stored one counts as an unseen
    // reset when the older places are empty: 121 to 2 with two events books both, 50 then 200.
    // Going from 10 to 3 with four events books nothing and keeps 10. An error event (coin 0)
    // moves the counter without booking anything.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Station s(row.last);
        EXPECT_EQ(s.acceptor->FUltimoEvento, row.last);
        s.Poll(row.block);
        EXPECT_EQ(s.BookedValues(), row.booked);
        EXPECT_EQ(s.acceptor->FUltimoEvento, row.lastAfter);
        EXPECT_EQ(TCoinCrediting::LoadLastCounter(s.dir.path()), row.lastAfter);
        int warnings = 0;
        for (const auto& shown : s.messages.shown)
            warnings += shown.kind == FakeMessageBox::Kind::Warning;
        EXPECT_EQ(warnings, row.warnings);
        // The same answer read again books nothing more.
        s.Poll(row.block);
        EXPECT_EQ(s.BookedValues(), row.booked);
    }
}

TEST(CoinEvent, BookingRequestAndCredit)
{
    Station s(0);
    s.crediting->Login(42, 3.0);
    s.requests.clear();
    // Coin code 1 books 200 hundredths for user 42. The credit then comes from the reply's
    // CreditoCorrente=12,5, replacing the 3.0 given at Login. The journal records the counter,
    // coin code, 2.00 and the user both before and after the booking.
    s.Poll(PollAnswer(1, {{1, 1}}));
    ASSERT_EQ(s.requests.size(), 1);
    EXPECT_EQ(s.requests[0], QByteArray("TipoMessaggio=6\r\nIDUser=42\r\nValore=200"));
    EXPECT_EQ(s.credits, QList<double>{12.5});
    EXPECT_DOUBLE_EQ(s.crediting->Credito(), 12.5);
    EXPECT_TRUE(CreditCaption(12.5).endsWith(QStringLiteral(" 12,50")));
    EXPECT_TRUE(s.messages.shown.isEmpty());
    const QString journal = s.Journal();
    EXPECT_TRUE(journal.contains(QStringLiteral(";1;1;2.00;42;booking\n"))) << qPrintable(journal);
    EXPECT_TRUE(journal.contains(QStringLiteral(";1;1;2.00;42;booked, credit 12.50\n")))
        << qPrintable(journal);
}

TEST(CoinEvent, FailedBookingIsShownJournalledAndNotRetried)
{
    Station s(6);
    s.crediting->Login(7, 3.0);
    // A reply without CreditoCorrente is a failure: text 29 shows and the credit stays 3.0. The
    // counter still moves to 7, so the same event is not sent again even when the next reply would
    // succeed.
    s.reply = "ErrorMsg=Server non raggiungibile";
    s.Poll(PollAnswer(7, {{3, 1}}));
    ASSERT_EQ(s.messages.Texts(), QStringList{GetText(29) + QStringLiteral(" !")});
    EXPECT_TRUE(s.credits.isEmpty());
    EXPECT_DOUBLE_EQ(s.crediting->Credito(), 3.0);
    EXPECT_EQ(s.acceptor->FUltimoEvento, 7);
    EXPECT_TRUE(s.Journal().contains(QStringLiteral(";7;3;0.50;7;failed: Server non raggiungibile")));
    s.reply = "CreditoCorrente=3,5";
    s.Poll(PollAnswer(7, {{3, 1}}));
    EXPECT_EQ(s.requests.size(), 1);
}

// The exchange runs the event loop, so polls answer and CoinEvent runs again
// while a coin is still being booked.
TEST(CoinEvent, ReenteredEntryNeverBooksWhatAnEarlierOneIsBooking)
{
    Station s(0);
    s.crediting->Login(7, 0);
    s.requests.clear();
    int replies = 0;
    // This runs while the first booking waits for its reply. It polls again, with the same event
    // and with a newer coin, only on the first request, so the nested bookings do not poll in
    // turn. Setting reply before the exchange returns makes each booking's credit its order
    // number, 1 then 2.
    s.onExchange = [&] {
        if (s.requests.size() == 1) {
            s.Poll(PollAnswer(1, {{3, 1}}));         // the same event again
            s.Poll(PollAnswer(2, {{2, 1}, {3, 1}})); // a newer coin meanwhile
        }
        s.reply = QByteArray("CreditoCorrente=") + QByteArray::number(++replies);
    };
    s.Poll(PollAnswer(1, {{3, 1}}));
    EXPECT_EQ(s.BookedValues(), (QList<int>{50, 100}));
    // Credits follow the bookings' order, so the last one shown is the newest.
    EXPECT_EQ(s.credits, (QList<double>{1, 2}));
}

TEST(CoinEvent, CounterTakenUpSurvivesARestart)
{
    QTemporaryDir dir;
    TCoinCrediting::StoreLastCounter(dir.path(), 0);
    const QByteArray block = PollAnswer(3, {{3, 1}, {2, 1}, {1, 1}});
    // Each run builds a new port, acceptor and crediting object on the same folder, as a restart
    // would, so only the stored counter carries over. Going from 0 to 3 books three coins, the
    // same block again books none, and counter 5 with two new events books two.
    auto run = [&](const QByteArray& answer) {
        FakeMessageBox messages;
        auto port = std::make_unique<TFakeSerialPort>();
        TFakeSerialPort* fake = port.get();
        TdmGettonieraUtils acceptor(std::move(port), messages);
        int booked = 0;
        TCoinCrediting crediting(
            acceptor, messages,
            [&](const QByteArray&) {
                ++booked;
                return QByteArray("CreditoCorrente=1");
            },
            dir.path());
        acceptor.ApriPorta(3);
        crediting.TimerAccettaMoneteTimer();
        fake->SetOnBlock([&] { crediting.CoinEvent(); });
        fake->Deliver(answer);
        return booked;
    };
    EXPECT_EQ(run(block), 3);
    EXPECT_EQ(run(block), 0);
    // Two coins accepted while the station was down.
    EXPECT_EQ(run(PollAnswer(5, {{4, 1}, {4, 1}, {3, 1}})), 2);
}

// An acceptor that was reset inhibits every coin: during a session the station
// enables them again, once per reset; outside one the next login does.
TEST(CoinEvent, ResetAcceptorIsEnabledAgainOnlyDuringASession)
{
    enum class When { Session, NoSession, LogoutRead };
    struct Row
    {
        const char* name;
        quint8 last;
        When when;
        QByteArray block;
        int enables;
        QList<int> booked;
    };
    const Row rows[] = {
        {"counter 0 in a session", 9, When::Session, PollAnswer(0, {}), 1, {}},
        {"reset unseen, a refused coin since", 9, When::Session, PollAnswer(1, {{0, 2}}), 1, {}},
        {"reset unseen, coins accepted since",
         121,
         When::Session,
         PollAnswer(2, {{1, 1}, {3, 1}}),
         1,
         {50, 200}},
        {"a new coin is no reset", 9, When::Session, PollAnswer(10, {{3, 1}, {2, 1}}), 0, {50}},
        {"counter behind with older events is no reset",
         10,
         When::Session,
         PollAnswer(3, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}),
         0,
         {}},
        {"counter 0 with nobody logged in", 9, When::NoSession, PollAnswer(0, {}), 0, {}},
        {"counter 0 read by the last look at logout", 9, When::LogoutRead, PollAnswer(0, {}), 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Station s(row.last);
        if (row.when != When::NoSession) {
            ASSERT_TRUE(s.crediting->Login(7, 3.0));
        }
        // Writes are cleared after Login so only the EnableAll writes caused by what follows are
        // counted. In the LogoutRead row the responder answers the poll written during Logout with
        // counter 0. The counter is taken up, but since the session is ending, nothing is enabled.
        s.fake->Writes.clear();
        if (row.when == When::LogoutRead) {
            s.fake->Responder = [&](const QByteArray& bytes) {
                return bytes == cctalk::CreditPoll ? PollAnswer(0, {}) : QByteArray();
            };
            s.crediting->Logout();
            ASSERT_EQ(s.acceptor->FUltimoEvento, 0);
        } else {
            // Read twice: the same reset is enabled once.
            s.Poll(row.block);
            s.Poll(row.block);
        }
        EXPECT_EQ(s.fake->Writes.count(cctalk::EnableAll), row.enables);
        EXPECT_EQ(s.BookedValues(), row.booked);
        EXPECT_TRUE(s.messages.shown.isEmpty());
    }
}

TEST(CoinEvent, CounterBehindTheOneTakenUpBooksNothingUntilItPassesIt)
{
    Station s(10);
    s.crediting->Login(7, 0);
    s.requests.clear();
    // The same buffer read with a counter that swings back and forth.
    for (int i = 0; i < 4; ++i) {
        // 9 is behind 10 with older events still in the buffer, so it is no reset. Nothing is
        // booked and 10 stays; the journal notes the step back once, although it repeats four
        // times.
        s.Poll(PollAnswer(9, {{3, 1}, {2, 1}}));
        s.Poll(PollAnswer(10, {{3, 1}, {2, 1}}));
    }
    EXPECT_TRUE(s.requests.isEmpty());
    EXPECT_EQ(s.acceptor->FUltimoEvento, 10);
    EXPECT_EQ(TCoinCrediting::LoadLastCounter(s.dir.path()), 10);
    EXPECT_EQ(s.Journal().count(QStringLiteral("counter went back from 10 to 9")), 1)
        << qPrintable(s.Journal());
    EXPECT_TRUE(s.messages.shown.isEmpty());
    // Forward past it again: only the new event is booked.
    s.Poll(PollAnswer(11, {{1, 1}, {3, 1}, {2, 1}}));
    EXPECT_EQ(s.BookedValues(), QList<int>{200});
    // A wrap across 255 still books.
    Station w(253);
    // From 253, counter 2 covers 254, 255, 1 and 2, skipping 0. The four newest places book oldest
    // first: three code 8 coins worth 1, then 100.
    w.Poll(PollAnswer(2, {{2, 1}, {8, 1}, {8, 1}, {8, 1}}));
    EXPECT_EQ(w.BookedValues(), (QList<int>{1, 1, 1, 100}));
}

TEST(CoinEvent, BookingThatDidNotReachTheServerStaysPendingInOrder)
{
    Station s(0);
    s.crediting->Login(7, 3.0);
    s.requests.clear();
    // NotSent keeps the coin pending and shows text 29. The pending file holds one line per coin,
    // oldest first, starting with the counter, coin code, value and user, as in "1;3;50;7;1".
    s.outcome = TExchangeOutcome::NotSent;
    s.Poll(PollAnswer(1, {{3, 1}}));
    EXPECT_EQ(s.crediting->PendingCount(), 1);
    EXPECT_EQ(s.messages.Texts(), QStringList{GetText(29) + QStringLiteral(" !")});
    // Tried again at each poll; told once per coin.
    s.Poll(PollAnswer(1, {{3, 1}}));
    s.Poll(PollAnswer(2, {{2, 1}, {3, 1}}));
    EXPECT_EQ(s.crediting->PendingCount(), 2);
    EXPECT_EQ(s.messages.Texts().size(), 2);
    QFile file(s.crediting->PendingFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("1;3;50;7;1\n2;2;100;7;1\n"));
    file.close();
    // A new station on the same folder finds them.
    {
        FakeMessageBox messages;
        TdmGettonieraUtils acceptor(std::make_unique<TFakeSerialPort>(), messages);
        // A second crediting object on the same folder counts the pending bookings as soon as it
        // is built, without any exchange.
        TCoinCrediting again(
            acceptor, messages, [](const QByteArray&) { return QByteArray(); }, s.dir.path());
        EXPECT_EQ(again.PendingCount(), 2);
    }
    // The server answers again: both booked, oldest first, and nothing stays.
    s.outcome = TExchangeOutcome::Replied;
    s.Poll(PollAnswer(2, {{2, 1}, {3, 1}}));
    EXPECT_EQ(s.BookedValues(), (QList<int>{50, 50, 50, 50, 100}));
    EXPECT_EQ(s.crediting->PendingCount(), 0);
    EXPECT_FALSE(QFile::exists(s.crediting->PendingFileName()));
    EXPECT_EQ(s.credits, (QList<double>{12.5, 12.5}));
    EXPECT_EQ(s.messages.Texts().size(), 2);

    // Sent without a reply: the server may have booked it, so it is never sent again.
    s.outcome = TExchangeOutcome::NoReply;
    s.Poll(PollAnswer(3, {{1, 1}}));
    s.Poll(PollAnswer(3, {{1, 1}}));
    EXPECT_EQ(s.BookedValues(), (QList<int>{50, 50, 50, 50, 100, 200}));
    EXPECT_EQ(s.crediting->PendingCount(), 0);
    // The lost reply still shows a message, the third, and the journal marks that booking as
    // unknown.
    EXPECT_EQ(s.messages.Texts().size(), 3);
    EXPECT_TRUE(s.Journal().contains(QStringLiteral(";3;1;2.00;7;unknown: sent, no reply")))
        << qPrintable(s.Journal());
}

TEST(CoinEvent, UnreadablePendingLinesAreJournalledNotSent)
{
    QTemporaryDir dir;
    TCoinCrediting::StoreLastCounter(dir.path(), 0);
    {
        QFile file(dir.path() + QStringLiteral("/CoinPending.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A value outside the coin table, a broken line, then a good one.
        file.write("4;3;5000;7;0\ngarbage\n5;2;100;8;1\n");
    }
    FakeMessageBox messages;
    auto port = std::make_unique<TFakeSerialPort>();
    port->CanOpen = [](const QString&) { return false; };
    TdmGettonieraUtils acceptor(std::move(port), messages);
    QList<QByteArray> sent;
    TCoinCrediting crediting(acceptor, messages, TCoinCrediting::ExchangeFunction([&](const QByteArray& r) {
                                 sent << r;
                                 return TExchangeResult{"CreditoCorrente=1", TExchangeOutcome::Replied};
                             }),
                             dir.path());
    // Only the last line counts as pending: 5000 is no coin value, and "garbage" has no fields.
    EXPECT_EQ(crediting.PendingCount(), 1);
    crediting.AvvioGettoniera(); // no acceptor: the pending bookings go all the same
    EXPECT_EQ(sent, QList<QByteArray>{"TipoMessaggio=6\r\nIDUser=8\r\nValore=100"});
    QFile journal(crediting.JournalFileName());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_EQ(journal.readAll().count("pending booking unreadable"), 2);
}

TEST(CoinEvent, CoinFilesArePrivateToTheStationsUser)
{
    // The counter, the journal and the pending bookings hold customer numbers and amounts.
    Station s(0);
    s.crediting->Login(7, 3.0);
    // NotSent makes the pending file exist, so all three files can be checked; none may carry any
    // group or other permission bit.
    s.outcome = TExchangeOutcome::NotSent;
    s.Poll(PollAnswer(1, {{3, 1}}));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    for (const QString& path :
         {s.crediting->CounterFileName(), s.crediting->JournalFileName(), s.crediting->PendingFileName()}) {
        ASSERT_TRUE(QFile::exists(path)) << qPrintable(path);
        EXPECT_EQ(QFile::permissions(path) & others, QFileDevice::Permissions()) << qPrintable(path);
    }
}
