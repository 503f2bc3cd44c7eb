// The suite simulator over real TCP, through the station's own exchange and
// message catalogue: what other subsystems' tests rely on.
#include "core/wait.h"
#include "fixture.h"
#include "server/catalogue.h"
#include "server/exchange.h"
#include "server/message.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::sim::TSuiteSimProcess;

namespace {

// SetUp loads the server texts before starting the simulator, so each test talks to a running
// simulator.
class SuiteSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::LoadServerTexts();
        test::StartSimulator(sim);
    }
    // One framed request and its raw reply, over a new exchange with the simulator.
    QByteArray Ask(const QByteArray& request) { return Exchange(request, sim.Address()); }

    TSuiteSimProcess sim;
};

} // namespace

TEST_F(SuiteSimTest, HandshakeCarriesTheOperatorList)
{
    const THandshakeResult reply = ReadHandshakeReply(Ask(BuildHandshake("PC01", "127.0.0.1")));
    ASSERT_TRUE(reply.Ok) << qPrintable(reply.ErrorMsg);
    // These values come from the simulator's sample data.
    const struct
    {
        const char* key;
        const char* value;
    } expected[] = {
        {"OperatoriCount", "2"},           {"Operatore1.Login", "capo"},
        {"Operatore1.Password", "Chiave"}, {"Operatore1.opChiusura", "TRUE"},
        {"Operatore1.opConfig", "TRUE"},   {"Operatore2.Login", "aiuto"},
        {"Operatore2.Password", "aiuto"},  {"Operatore2.opChiusura", "FALSE"},
        {"Operatore2.opConfig", "TRUE"},
    };
    for (const auto& e : expected)
        EXPECT_EQ(MessageValue(reply.Lines, e.key), e.value) << e.key;
}

TEST_F(SuiteSimTest, LoginsBookingsOwnersAndReports)
{
    // Accepted although it differs from "segreta" in case and has a trailing blank.
    TLoginResult login = ReadLoginReply(Ask(BuildPasswordLogin("mario", "SEGRETA ")));
    ASSERT_TRUE(login.Ok) << qPrintable(login.ErrorMsg);
    EXPECT_EQ(login.IDUser, 7);
    EXPECT_EQ(login.FullName(), "Mario Rossi");
    EXPECT_DOUBLE_EQ(login.Balance, 12.5);
    EXPECT_EQ(login.Language, 0);

    // A wrong password and an unknown user are both refused with an error text.
    EXPECT_FALSE(ReadLoginReply(Ask(BuildPasswordLogin("mario", "sbagliata"))).ErrorMsg.isEmpty());
    EXPECT_FALSE(ReadLoginReply(Ask(BuildPasswordLogin("nessuno", "segreta"))).ErrorMsg.isEmpty());

    const TLoginResult card = ReadLoginReply(Ask(BuildCardLogin("5678", "Anna", "Bianchi")));
    ASSERT_TRUE(card.Ok) << qPrintable(card.ErrorMsg);
    EXPECT_EQ(card.IDUser, 8);
    EXPECT_EQ(card.Language, 1);
    EXPECT_FALSE(ReadLoginReply(Ask(BuildCardLogin("9999", "Anna", "Bianchi"))).Ok);

    // A 50-cent booking raises 12.50 to 13.00. The 200-cent one after it gives 15.00.
    TCoinBookingResult coin = ReadCoinBookingReply(Ask(BuildCoinBooking(7, 50)));
    ASSERT_TRUE(coin.Ok && coin.HasCredit);
    EXPECT_DOUBLE_EQ(coin.Credit, 13.0);
    coin = ReadCoinBookingReply(Ask(BuildCoinBooking(7, 200)));
    EXPECT_DOUBLE_EQ(coin.Credit, 15.0);
    EXPECT_FALSE(ReadCoinBookingReply(Ask(BuildCoinBooking(99, 50))).Ok);

    // "pc07" finds user 7, so the host is matched without regard to case.
    const TOwnerResult owner = ReadOwnerReply(Ask(BuildOwnerQuery("pc07")));
    ASSERT_TRUE(owner.Ok) << qPrintable(owner.ErrorMsg);
    EXPECT_EQ(owner.IDUser, 7);
    EXPECT_EQ(owner.UserName, "Mario Rossi");
    EXPECT_FALSE(ReadOwnerReply(Ask(BuildOwnerQuery("PC99"))).Named);

    // Three colour pages and then five black-and-white pages are charged to user 7. An unknown
    // user's job is refused.
    TJobReport job;
    job.IDUser = 7;
    job.JobID = 3;
    job.Pages = 3;
    job.Printer = "Laser";
    job.Color = true;
    job.Host = "PC07";
    job.Document = "foto.jpg";
    job.Start = QDateTime::currentDateTime();
    EXPECT_EQ(ReadJobReportError(Ask(BuildJobReport(job))), "");
    job.Color = false;
    job.Pages = 5;
    EXPECT_EQ(ReadJobReportError(Ask(BuildJobReport(job))), "");
    job.IDUser = 99;
    EXPECT_FALSE(ReadJobReportError(Ask(BuildJobReport(job))).isEmpty());

    // 15.00 - 3 x 0.50 - 5 x 0.10
    login = ReadLoginReply(Ask(BuildPasswordLogin("mario", "segreta")));
    EXPECT_DOUBLE_EQ(login.Balance, 13.0);

    EXPECT_TRUE(Ask("TipoMessaggio=99\r\n").startsWith("ErrorMsg=Messaggio sconosciuto"));
    // Fifteen requests: five logins, three bookings, two owner queries, three job reports, one
    // login and the unknown type.
    EXPECT_EQ(sim.ReceivedMessages().size(), 15);
}

TEST_F(SuiteSimTest, AnnouncementKeepsTheConnectionOpen)
{
    QTcpSocket socket;
    // A raw socket on the server port: an announcement expects no reply, so Exchange cannot be
    // used.
    socket.connectToHost(sim.Address(), kServerPort);
    ASSERT_TRUE(WaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000));
    const QByteArray announcement = BuildAnnouncement("PC01", "127.0.0.1");
    SendFramed(socket, announcement);
    ASSERT_TRUE(sim.WaitForMessages(1));
    EXPECT_EQ(sim.ReceivedMessages().first(), announcement);
    // Gives the simulator time to answer or close, had it been going to.
    WaitMs(300);
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(socket.bytesAvailable(), 0);
}

TEST_F(SuiteSimTest, DotDecimalsAndRestartWithFreshAccounts)
{
    // This booking raises the balance to 13.00. The login after Start shows 12.50 again, so Start
    // reloads the sample accounts.
    ASSERT_TRUE(ReadCoinBookingReply(Ask(BuildCoinBooking(7, 50))).Ok);
    ASSERT_TRUE(sim.Start(sim.Address(), TSuiteSimProcess::SampleData(), {"--decimal", "dot"}))
        << qPrintable(sim.ErrorText());
    const QStringList lines = SplitMessageLines(Ask(BuildPasswordLogin("mario", "segreta")));
    EXPECT_EQ(MessageValue(lines, "Balance"), "12.50");

    const qint64 pid = sim.ProcessId();
    ASSERT_TRUE(sim.Restart()) << qPrintable(sim.ErrorText());
    EXPECT_NE(sim.ProcessId(), pid);
    // Restart keeps the dot option of the previous Start and again begins from 12.50, so 50 cents
    // give "13.00".
    EXPECT_TRUE(Ask(BuildCoinBooking(7, 50)).startsWith("CreditoCorrente=13.00"));
    EXPECT_EQ(sim.ReceivedMessages().size(), 2);
}

TEST_F(SuiteSimTest, RefusedHandshakeFromTheDataFile)
{
    // The data file alone makes the simulator refuse every handshake with this text.
    ASSERT_TRUE(sim.Start(sim.Address(), "[server]\nhandshakeerror=Postazione non autorizzata\n"));
    const THandshakeResult reply = ReadHandshakeReply(Ask(BuildHandshake("PC01", "")));
    EXPECT_FALSE(reply.Ok);
    EXPECT_EQ(reply.ErrorMsg, "Postazione non autorizzata");
}

// A soak switches faults while the simulator runs: each switch applies to the
// next replies, the request is still recorded, and "none" brings answers back.
TEST_F(SuiteSimTest, FaultSwitchedWhileRunning)
{
    // 12.50 becomes 13.00.
    ASSERT_TRUE(ReadCoinBookingReply(Ask(BuildCoinBooking(7, 50))).Ok);

    ASSERT_TRUE(sim.SetFault("garbage"));
    // Under each fault the reply is broken, yet the booking still happens: 20 cents and then 10
    // cents are added.
    EXPECT_EQ(Ask(BuildCoinBooking(7, 20)), test::kIncompleteReply);
    ASSERT_TRUE(sim.SetFault("partial"));
    EXPECT_EQ(Ask(BuildCoinBooking(7, 10)), test::kIncompleteReply);

    ASSERT_TRUE(sim.SetFault("none"));
    // The server booked every request, whatever it answered.
    EXPECT_TRUE(Ask(BuildCoinBooking(7, 5)).startsWith("CreditoCorrente=13,35"));
    EXPECT_EQ(sim.ReceivedMessages().size(), 4);

    // Refusing connections is chosen at start only; unknown modes are refused.
    EXPECT_FALSE(sim.SetFault("refuse"));
    EXPECT_FALSE(sim.SetFault("sideways"));
    // The earlier "none" still holds after the refused switches.
    EXPECT_TRUE(ReadCoinBookingReply(Ask(BuildCoinBooking(7, 5))).Ok);
}
