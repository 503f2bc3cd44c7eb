// The acceptor emulator on a pseudo-terminal and the suite simulator on
// loopback: probes that leave the acceptor alone, a counter that swings back,
// the lost-coins warning, a flooding line, and bookings that the server did
// not get or did not answer.
#include "coins/acceptor.h"
#include "coins/crediting.h"
#include "coins/serialport.h"
#include "core/registry_memory.h"
#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/exchange.h"

#include "acceptorsim_process.h"
#include "fake_messagebox.h"
#include "pty_support.h"
#include "suitesim_process.h"
#include "testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::sim::TSuiteSimProcess;
using vantor::test::FakeMessageBox;

namespace {

// Customer id the simulator's sample accounts are expected to hold; Booked checks that every coin
// booking carries it as IDUser.
constexpr int kMario = 7;

// The emulator's replies to commands begin with "ok" when the command was taken, so Send can
// assert on this alone.
bool Ok(const QString& reply)
{
    return reply.startsWith(QLatin1String("ok"));
}

struct Station
{
    explicit Station(const QString& server)
    {
        acceptor = std::make_unique<TdmGettonieraUtils>(CreateSerialPort(), messages);
        // Port 3 is the number SetUp maps to the emulator's pty, so the module opens the emulator
        // and no real port.
        acceptor->FPortaCom = 3;
        crediting = std::make_unique<TCoinCrediting>(
            *acceptor, messages, TCoinCrediting::ExchangeFunction([server](const QByteArray& r) {
                return ExchangeWithOutcome(r, server);
            }));
        // The lambda keeps this; it stays valid because each Station is only reached through the
        // unique_ptr NewStation returns.
        QObject::connect(crediting.get(), &TCoinCrediting::CreditChanged, [this](double c) { credits << c; });
        crediting->AvvioGettoniera();
    }

    // Counts the times text 29 followed by " !" was shown; tests use it to prove the customer is
    // told once while retries go on.
    int Texts29() const { return int(messages.Texts().count(GetText(29) + QStringLiteral(" !"))); }

    QString Journal() const
    {
        QFile f(crediting->JournalFileName());
        // An unreadable or absent journal yields an empty string, so the contains and count checks
        // fail instead of throwing.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    FakeMessageBox messages;
    std::unique_ptr<TdmGettonieraUtils> acceptor;
    std::unique_ptr<TCoinCrediting> crediting;
    QList<double> credits;
};

class Corrections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vantor::test::InstallLanguageFiles();
        // The server starts first on this test's loopback address, then the emulator, then port 3
        // is mapped; a failed ASSERT here ends the test before its body runs.
        ASSERT_TRUE(server.Start(vantor::test::CurrentTestLoopback(), TSuiteSimProcess::SampleData(),
                                 ServerOptions()))
            << qPrintable(server.ErrorText());
        ASSERT_TRUE(acceptor.Start()) << qPrintable(acceptor.Output().join(QLatin1Char('\n')));
        vantor::test::MapPorts({{3, acceptor.PtyPath()}});
    }

    // Subclasses override this to start the simulator with fault options, as CorrectionsMuteServer
    // does.
    virtual QStringList ServerOptions() const { return {}; }

    std::unique_ptr<Station> NewStation() { return std::make_unique<Station>(server.Address()); }

    // The simulator again on the same address, refusing connections or answering.
    void RestartServer(bool refuse)
    {
        server.Stop();
        // The same address is reused so stations already built, which hold the address string,
        // reach the restarted server.
        ASSERT_TRUE(server.Start(server.Address(), TSuiteSimProcess::SampleData(),
                                 refuse ? QStringList{QStringLiteral("--fault"), QStringLiteral("refuse")}
                                        : QStringList{}))
            << qPrintable(server.ErrorText());
    }

    void Send(const QString& command) { ASSERT_TRUE(Ok(acceptor.Command(command))) << qPrintable(command); }

    void Coin(int code)
    {
        // A reply without "accepted" means the emulator refused the coin, for example while
        // inhibited, and fails the test.
        const QString reply = acceptor.Command(QStringLiteral("coin %1").arg(code));
        ASSERT_TRUE(reply.contains(QLatin1String("accepted"))) << qPrintable(reply);
    }

    QList<int> Booked() const
    {
        QList<int> values;
        for (const QByteArray& m : server.ReceivedMessages()) {
            // Only messages of type 6 count as bookings; the value is read after the 7 characters
            // of "Valore=", so "Valore=50" gives 50.
            if (!m.startsWith("TipoMessaggio=6\r\n"))
                continue;
            EXPECT_TRUE(m.contains(QByteArray("\r\nIDUser=") + QByteArray::number(kMario) + "\r\n"))
                << m.data();
            values << m.mid(m.indexOf("Valore=") + 7).toInt();
        }
        return values;
    }

    void ExpectBooked(const QList<int>& values)
    {
        // The WaitFor result is ignored; the extra 1200 ms lets any duplicate booking arrive so
        // that EXPECT_EQ catches it.
        WaitFor([&] { return Booked().size() >= values.size(); }, 15000);
        WaitMs(1200);
        EXPECT_EQ(Booked(), values);
    }

    TSuiteSimProcess server;
    TAcceptorSimProcess acceptor;
};

// A server that takes the request and never answers.
class CorrectionsMuteServer : public Corrections
{
protected:
    QStringList ServerOptions() const override
    {
        // The reply is held back 60 s, longer than any wait in the test, so the station never sees
        // an answer.
        return {QStringLiteral("--fault"), QStringLiteral("late:60000")};
    }
};

} // namespace

TEST_F(Corrections, ProbeScanAndStartUpCheckLeaveCounterAndInhibitStateAlone)
{
    // Port 4 is mapped to the same pty, so the probing module on port 4 talks to the emulator.
    vantor::test::MapPorts({{4, acceptor.PtyPath()}});
    // Mask ffff and two coins leave the emulator at counter 2, the state the probes must not
    // change.
    Send(QStringLiteral("mask ffff"));
    Send(QStringLiteral("coin 1"));
    Send(QStringLiteral("coin 2"));
    FakeMessageBox messages;
    TdmGettonieraUtils module(CreateSerialPort(), messages);
    TMemoryRegistry registry;
    TGettConfig config(registry);
    config.ComPort = 4;

    EXPECT_TRUE(module.TestPorta(4));       // the configuration dialog's Test
    EXPECT_EQ(module.CercaGettoniera(), 4); // its Auto Scan
    module.VerificaGettoniera(config);      // the start-up check
    EXPECT_TRUE(messages.shown.isEmpty());

    const QString status = acceptor.Command(QStringLiteral("status"));
    EXPECT_TRUE(status.contains(QLatin1String(" counter 2 mask ffff "))) << qPrintable(status);
    EXPECT_TRUE(status.endsWith(QLatin1String(" resets 0"))) << qPrintable(status);
    const QList<QByteArray> frames = acceptor.ReceivedFrames();
    // Each of the three probes must have sent exactly this one frame and nothing else.
    ASSERT_EQ(frames.size(), 3);
    for (const QByteArray& f : frames)
        EXPECT_EQ(f, QByteArray::fromHex("020001FEFF"));
}

TEST_F(Corrections, CounterSwingingBackBooksNothingAndIsJournalledOnce)
{
    // Two coins booked by an earlier run, which stored counter 10.
    Send(QStringLiteral("mask ffff"));
    // Counter 8 plus two coins puts the emulator at 10, matching the stored 10, so both coins
    // count as already booked.
    Send(QStringLiteral("counter 8"));
    Coin(3);
    Coin(3);
    ASSERT_TRUE(TCoinCrediting::StoreLastCounter(SettingsFolder(), 10));
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, 12.5));
    // Four swings 10 to 9 to 10: none may be booked, and the journal line must be written only
    // once.
    for (int i = 0; i < 4; ++i) {
        Send(QStringLiteral("counter 9"));
        WaitMs(600);
        Send(QStringLiteral("counter 10"));
        WaitMs(600);
    }
    EXPECT_TRUE(Booked().isEmpty());
    EXPECT_EQ(s->acceptor->FUltimoEvento, 10);
    EXPECT_EQ(TCoinCrediting::LoadLastCounter(SettingsFolder()), 10);
    EXPECT_EQ(s->Journal().count(QStringLiteral("counter went back from 10 to 9")), 1)
        << qPrintable(s->Journal());
    // Past the counter taken up, bookings go on.
    Coin(2);
    ExpectBooked({100});
    EXPECT_TRUE(s->messages.shown.isEmpty()) << qPrintable(s->messages.Texts().join(QLatin1Char('|')));
}

TEST_F(Corrections, LostCoinsWarningSpeaksToTheCustomer)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, 12.5));
    // With the poll timer stopped, all seven coins wait in the acceptor until the single manual
    // poll below.
    s->crediting->TimerAccettaMonete.stop();
    for (int i = 0; i < 7; ++i)
        Coin(5);
    s->crediting->TimerAccettaMoneteTimer();
    // Seven events but only five bookings expected, with one warning, text 270, and the journal
    // recording 0 to 7.
    ExpectBooked({10, 10, 10, 10, 10});
    ASSERT_EQ(s->messages.shown.size(), 1);
    EXPECT_EQ(s->messages.shown[0].kind, FakeMessageBox::Kind::Warning);
    EXPECT_EQ(s->messages.shown[0].text, GetText(270) + QStringLiteral("."));
    EXPECT_FALSE(s->messages.shown[0].text.contains(QDir::toNativeSeparators(SettingsFolder())));
    EXPECT_TRUE(s->Journal().contains(QStringLiteral("counter moved from 0 to 7 (7 events)")));
}

TEST_F(Corrections, BytesNobodyTakesAreDroppedBeyondABound)
{
    // The port is opened with nothing taking its blocks, so the flood piles up unread.
    const std::unique_ptr<ISerialPort> port = CreateSerialPort();
    ASSERT_TRUE(port->Open(QStringLiteral("COM3")));
    Send(QStringLiteral("flood on"));
    WaitMs(1500);
    Send(QStringLiteral("flood off"));
    WaitMs(400);
    qsizetype kept = 0;
    // NextBlockSize is negative once no block is queued, which ends the drain.
    while (port->NextBlockSize() >= 0)
        kept += port->TakeBlock().size();
    EXPECT_GT(kept, 0);
    // At most 16 KiB of the flood may be kept.
    EXPECT_LE(kept, 16 * 1024);
    // The line still works afterwards.
    int blocks = 0;
    QByteArray last;
    port->SetOnBlock([&] {
        if (port->NextBlockSize() < 0)
            return;
        last = port->TakeBlock();
        ++blocks;
    });
    ASSERT_TRUE(port->Write(cctalk::CreditPoll));
    // Waits for a block that begins with the poll just written and is 21 bytes long.
    ASSERT_TRUE(WaitFor([&] { return last.startsWith(cctalk::CreditPoll) && last.size() == 21; }, 5000))
        << last.toHex().constData();
}

TEST_F(Corrections, CoinBookedWhileTheServerRefusesIsBookedOnceWhenItIsBack)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, 12.5));
    // The server refuses from here on, after the login went through.
    RestartServer(true);
    Coin(3);
    ASSERT_TRUE(WaitFor([&] { return s->Texts29() == 1; }, 10000));
    EXPECT_EQ(s->crediting->PendingCount(), 1);
    EXPECT_TRUE(QFile::exists(s->crediting->PendingFileName()));
    WaitMs(1500); // tried again at each poll, told once
    EXPECT_EQ(s->Texts29(), 1);
    RestartServer(false);
    ExpectBooked({50});
    EXPECT_EQ(s->crediting->PendingCount(), 0);
    EXPECT_FALSE(QFile::exists(s->crediting->PendingFileName()));
    // One credit change only: 12.50 plus the 0.50 of coin code 3.
    EXPECT_EQ(s->credits, QList<double>{13.00});
    EXPECT_EQ(s->Texts29(), 1);
}

TEST_F(Corrections, PendingBookingSurvivesARestartOfTheStation)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, 12.5));
    RestartServer(true);
    Coin(2);
    ASSERT_TRUE(WaitFor([&] { return s->crediting->PendingCount() == 1 && s->Texts29() == 1; }, 10000));
    // The station goes away with the booking still pending; the next station books it at start,
    // without a Login, and Booked checks that it is for kMario.
    s.reset();
    RestartServer(false);
    // Booked at the next start, for the customer who inserted the coin.
    s = NewStation();
    ExpectBooked({100});
    EXPECT_EQ(s->crediting->PendingCount(), 0);
    EXPECT_TRUE(s->messages.shown.isEmpty());
    s.reset();
    // A further restart must not book it again, so the list stays at 100.
    s = NewStation();
    ExpectBooked({100});
}

TEST_F(CorrectionsMuteServer, CoinWhoseReplyNeverCameIsJournalledUnknownAndNotSentAgain)
{
    auto s = NewStation();
    ASSERT_TRUE(s->crediting->Login(kMario, 12.5));
    Coin(3);
    ASSERT_TRUE(WaitFor([&] { return s->Texts29() == 1; }, 15000));
    WaitMs(2000);
    // The server did receive the booking, yet nothing stays pending and the journal marks the
    // outcome unknown.
    EXPECT_EQ(Booked(), QList<int>{50});
    EXPECT_EQ(s->crediting->PendingCount(), 0);
    EXPECT_TRUE(s->Journal().contains(QStringLiteral(";3;0.50;7;unknown: sent, no reply")))
        << qPrintable(s->Journal());
    EXPECT_EQ(s->Texts29(), 1);
}
