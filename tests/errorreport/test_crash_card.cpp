// A crash after a customer has logged in by password and then by smart card
// (a private pcscd with the vpcd reader and the virtual card): the card access
// code stays out of the report and the mail, as the passwords do.
#include "crash_fixture.h"

#include "cardsim_process.h"
#include "pcscd_process.h"

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

constexpr int kCardWaitMs = 20000; // a card is seen 0.1-0.4 s after it connects

class CardCrashTest : public CrashTest
{
protected:
    // The station started below inherits the private socket's path.
    static void SetUpTestSuite() { TPcscdProcess::UsePrivateSocket(); }

    void SetUp() override
    {
        const QString skip = TPcscdProcess::SkipReason();
        if (!skip.isEmpty())
            GTEST_SKIP() << qPrintable(skip);
        if (!TSmtpSink::Available())
            GTEST_SKIP() << "python3-aiosmtpd is not installed";
        CrashTest::SetUp();
    }

    void TearDown() override
    {
        CrashTest::TearDown();
        card.Stop();
        pcscd.Stop();
    }

    TPcscdProcess pcscd;
    sim::TCardSimProcess card;
};

} // namespace

// The report is kept unsent first (no mail server answers), so the file itself
// is looked at; the next start mails it, so the mail is looked at too.
TEST_F(CardCrashTest, CardAccessCodeStaysOutOfTheReportAndTheMail)
{
    ASSERT_TRUE(pcscd.Start()) << qPrintable(pcscd.ErrorText());
    sim::TCardSimOptions options;
    options.Code = kCardCode; // the code the station's settings hold
    ASSERT_TRUE(card.Start(options)) << qPrintable(card.ErrorText());
    ASSERT_TRUE(StartChild(QStringLiteral("ok"))) << stationErr.constData();

    // A password session first, then the card's.
    LogIn();
    LogOut();
    const int logins = static_cast<int>(Received(19).size());
    const int enables = FramesOf(kEnableAll);
    ASSERT_TRUE(card.Insert()) << qPrintable(card.ErrorText());
    ASSERT_TRUE(PollFor([&] { return Received(19).size() > logins; }, kCardWaitMs))
        << StationOutput().constData() << qPrintable(card.Events().join(u',')) << '\n'
        << pcscd.Log().right(3000).constData();
    // The station opened the card with the code, the server took the card's
    // login and the session is open: the acceptor takes coins again.
    EXPECT_TRUE(PollFor([&] { return FramesOf(kEnableAll) > enables; }, 20000))
        << StationOutput().constData();
    EXPECT_EQ(card.Count(QStringLiteral("verify ok")), 1) << qPrintable(card.Events().join(u','));
    EXPECT_EQ(card.Count(QStringLiteral("verify wrong")), 0);
    EXPECT_EQ(Received(19).mid(logins),
              QList<QByteArray>{QByteArrayLiteral("TipoMessaggio=19\r\nSmartCard=TRUE\r\nIDUser=1234\r\n"
                                                  "Name=Mario\r\nLastName=Rossi\r\n")});

    Crash("segv");
    ASSERT_TRUE(ReportHandled());
    const QStringList unsent = ReportsIn(QStringLiteral("unsent"));
    ASSERT_EQ(unsent.size(), 1) << ReportsIn(QStringLiteral("*")).join(u' ').toStdString();
    const QByteArray report = ReadAll(ReportFolder() + QLatin1Char('/') + unsent.first());
    ExpectStationStack(report, "Signal 11 (SIGSEGV)");
    ExpectNoSecrets(report);

    ASSERT_TRUE(sink.Start(sim.Address(), kSinkPort)) << sink.Output().constData();
    ASSERT_TRUE(StartChild(QStringLiteral("ok"))) << stationErr.constData();
    ASSERT_TRUE(PollFor([&] { return sink.Mails().size() == 1; }, 30000));
    const TSunkMail mail = sink.Mails().first();
    EXPECT_EQ(mail.Subject, QStringLiteral("Bug Report Vantor Coins 4.01"));
    ExpectStationStack(mail.Attachment, "Signal 11 (SIGSEGV)");
    ExpectNoSecrets(mail.Raw);
    ExpectNoSecrets(mail.Attachment);
}
