#include "coins/acceptor.h"
#include "coins/crediting.h"
#include "core/settings.h"
#include "core/wait.h"
#include "server/exchange.h"
#include "server/message.h"

#include "acceptorsim_process.h"
#include "fake_messagebox.h"
#include "pty_support.h"
#include "suitesim_process.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace vantor;
using vantor::sim::TSuiteSimProcess;
using vantor::test::FakeMessageBox;

namespace {

// Customer "mario" of the simulator's sample accounts.
constexpr int kMario = 7;
constexpr double kMarioCredit = 12.50;

// One station: the acceptor module on the emulator's pty and the coin crediting
// that books through the suite simulator.
struct Station
{
    Station(const QString& server)
    {
        acceptor = std::make_unique<TdmGettonieraUtils>(CreateSerialPort(), messages);
        acceptor->FPortaCom = 3;
        crediting = std::make_unique<TCoinCrediting>(
            *acceptor, messages, TCoinCrediting::ExchangeFunction([server](const QByteArray& r) {
                return ExchangeWithOutcome(r, server);
            }));
        QObject::connect(crediting.get(), &TCoinCrediting::CreditChanged, [this](double c) { credits << c; });
        // As the station starts: the acceptor inhibited and its buffer taken up.
        crediting->AvvioGettoniera();
    }

    FakeMessageBox messages;
    std::unique_ptr<TdmGettonieraUtils> acceptor;
    std::unique_ptr<TCoinCrediting> crediting;
    QList<double> credits;
};

class CreditingPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start(vantor::test::CurrentTestLoopback(), TSuiteSimProcess::SampleData(),
                                 ServerOptions()))
            << qPrintable(server.ErrorText());
        ASSERT_TRUE(acceptor.Start()) << qPrintable(acceptor.Output().join(QLatin1Char('\n')));
        vantor::test::MapPorts({{3, acceptor.PtyPath()}});
    }

    virtual QStringList ServerOptions() const { return {}; }

    std::unique_ptr<Station> NewStation() { return std::make_unique<Station>(server.Address()); }

    void Coin(int code)
    {
        const QString reply = acceptor.Command(QStringLiteral("coin %1").arg(code));
        ASSERT_TRUE(reply.contains(QLatin1String("accepted"))) << qPrintable(reply);
    }

    // The values of the coin bookings the server received, in hundredths.
    QList<int> Booked() const
    {
        QList<int> values;
        for (const QByteArray& m : server.ReceivedMessages()) {
            if (!m.startsWith("TipoMessaggio=6\r\n"))
                continue;
            EXPECT_TRUE(m.contains(QByteArray("\r\nIDUser=") + QByteArray::number(kMario) + "\r\n"))
                << m.data();
            values << m.mid(m.indexOf("Valore=") + 7).toInt();
        }
        return values;
    }

    // Waits for the bookings, then a few more polls to see that none follows.
    void ExpectBooked(const QList<int>& values)
    {
        WaitFor([&] { return Booked().size() >= values.size(); }, 15000);
        WaitMs(1200);
        EXPECT_EQ(Booked(), values);
    }

    TSuiteSimProcess server;
    TAcceptorSimProcess acceptor;
};

class CreditingPtySlowServer : public CreditingPty
{
protected:
    QStringList ServerOptions() const override
    {
        return {QStringLiteral("--fault"), QStringLiteral("late:1500")};
    }
};

} // namespace

TEST_F(CreditingPty, OneCoinBooksOneMessageAndShowsTheNewCredit)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    Coin(3);
    ExpectBooked({50});
    EXPECT_EQ(server.ReceivedMessages().back(), QByteArray("TipoMessaggio=6\r\nIDUser=7\r\nValore=50"));
    EXPECT_EQ(s->credits, QList<double>{13.00});
    EXPECT_TRUE(s->messages.shown.isEmpty());
}

TEST_F(CreditingPty, BurstOfThreeBetweenTwoPollsBooksThree)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    s->crediting->TimerAccettaMonete.stop();
    Coin(1);
    Coin(2);
    Coin(3);
    s->crediting->TimerAccettaMoneteTimer();
    ExpectBooked({200, 100, 50});
    ASSERT_FALSE(s->credits.isEmpty());
    EXPECT_DOUBLE_EQ(s->credits.back(), 16.00);
}

TEST_F(CreditingPty, WrapFrom255To1Books)
{
    ASSERT_TRUE(acceptor.Command(QStringLiteral("counter 254")).startsWith(QLatin1String("ok")));
    TCoinCrediting::StoreLastCounter(SettingsFolder(), 254);
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    Coin(2); // counter 255
    ExpectBooked({100});
    Coin(1); // counter 1
    ExpectBooked({100, 200});
    EXPECT_EQ(s->acceptor->FUltimoEvento, 1);
}

// A reset acceptor comes back with every coin inhibited: the station enables
// the coins again as soon as it reads the reset, whether it reads counter 0 or,
// when it missed that, a count started again with a refused coin in it.
TEST_F(CreditingPty, ResetAcceptorIsEnabledAgainAndItsCoinsBooked)
{
    struct Row
    {
        const char* name;
        QList<QPair<QString, QString>> commands; // to the emulator, and what its answer holds
        int coinAfter;
        int valueAfter;
    };
    const Row rows[] = {
        {"reset read as counter 0", {{"reset", "ok"}}, 4, 20},
        {"reset read after a refused coin",
         {{"silent on", "ok"},
          {"reset", "ok"},
          {"status", " mask 0000 "},
          {"coin 2", "rejected counter 1"},
          {"silent off", "ok"}},
         1,
         200},
    };
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    QList<int> booked;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Coin(3);
        Coin(3);
        booked << 50 << 50;
        ExpectBooked(booked);
        acceptor.ClearReceivedFrames();
        for (const auto& [command, answer] : row.commands) {
            const QString reply = acceptor.Command(command);
            ASSERT_TRUE(reply.startsWith(QLatin1String("ok")) && reply.contains(answer)) << qPrintable(reply);
        }
        ASSERT_TRUE(WaitFor([&] { return acceptor.ReceivedFrames().contains(cctalk::EnableAll); }, 10000));
        Coin(row.coinAfter);
        booked << row.valueAfter;
        ExpectBooked(booked);
        // One reset, one enable; polling went on.
        EXPECT_EQ(acceptor.ReceivedFrames().count(cctalk::EnableAll), 1);
        EXPECT_GT(acceptor.ReceivedFrames().count(cctalk::CreditPoll), 2);
    }
    ASSERT_FALSE(s->credits.isEmpty());
    EXPECT_DOUBLE_EQ(s->credits.back(), kMarioCredit + 2.20 + 2.00);
    EXPECT_TRUE(s->messages.shown.isEmpty());
}

TEST_F(CreditingPty, RestartBooksNothingTwice)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    Coin(3);
    ExpectBooked({50});
    // The station stops without a logout: the acceptor refuses coins all the same.
    s.reset();
    EXPECT_TRUE(acceptor.Command(QStringLiteral("coin 2")).contains(QLatin1String("rejected")));
    s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    Coin(1);
    ExpectBooked({50, 200});
}

TEST_F(CreditingPty, CoinJustBeforeLogoutGoesToTheLeavingCustomer)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    s->crediting->TimerAccettaMonete.stop();
    acceptor.ClearReceivedFrames();
    Coin(5);
    s->crediting->Logout();
    ExpectBooked({10});
    const QList<QByteArray> frames = acceptor.ReceivedFrames();
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames[0], cctalk::InhibitAll);
    EXPECT_EQ(frames[1], cctalk::CreditPoll);
}

// Polls go on while the server is slow: the same event comes back to CoinEvent
// while it is being booked, and a second coin arrives meanwhile.
TEST_F(CreditingPtySlowServer, EachCoinIsBookedOnceWhileTheServerIsSlow)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    Coin(3);
    ASSERT_TRUE(WaitFor([&] { return s->acceptor->FUltimoEvento == 1; }, 10000));
    WaitMs(500);
    Coin(2);
    ExpectBooked({50, 100});
    WaitFor([&] { return s->credits.size() >= 2; }, 10000);
    EXPECT_EQ(s->credits, (QList<double>{13.00, 14.00}));
}

// The acceptor stops answering while a customer inserts coins, and that
// customer leaves: the coins are booked for them once it answers again, not
// for the next customer, whose coins stay refused until then.
TEST_F(CreditingPty, CoinsUnreadAtLogoutGoToTheLeavingCustomer)
{
    constexpr int kAnna = 8;
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, kMarioCredit));
    ASSERT_TRUE(acceptor.Command(QStringLiteral("silent on")).startsWith(QLatin1String("ok")));
    Coin(5);
    Coin(3);
    s->crediting->Logout();

    acceptor.ClearReceivedFrames();
    ASSERT_TRUE(s->crediting->Login(kAnna, 0));
    WaitMs(1000);
    EXPECT_FALSE(acceptor.ReceivedFrames().contains(cctalk::EnableAll));
    EXPECT_TRUE(acceptor.Command(QStringLiteral("coin 2")).contains(QLatin1String("rejected")));

    ASSERT_TRUE(acceptor.Command(QStringLiteral("silent off")).startsWith(QLatin1String("ok")));
    ASSERT_TRUE(WaitFor([&] { return acceptor.ReceivedFrames().contains(cctalk::EnableAll); }, 10000));
    Coin(1);
    QList<QPair<int, int>> booked;
    const auto bookings = [&] {
        booked.clear();
        for (const QByteArray& m : server.ReceivedMessages()) {
            if (!m.startsWith("TipoMessaggio=6\r\n"))
                continue;
            const QStringList lines = SplitMessageLines(m);
            booked.append({MessageValue(lines, QStringLiteral("IDUser")).toInt(),
                           MessageValue(lines, QStringLiteral("Valore")).toInt()});
        }
        return booked.size();
    };
    ASSERT_TRUE(WaitFor([&] { return bookings() >= 3; }, 15000));
    WaitMs(1000);
    bookings();
    EXPECT_EQ(booked, (QList<QPair<int, int>>{{kMario, 10}, {kMario, 50}, {kAnna, 200}}));
    s->crediting->Logout();
}
