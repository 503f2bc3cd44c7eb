// A print job while the station runs: the window's print job monitor watches
// a private cupsd and reports the job to the suite simulator.
#include "station_fixture.h"

#include "private_cupsd.h"

#include "core/wait.h"
#include "printing/spoolerwatch_cups.h"
#include "server/message.h"

using namespace vantor;
using namespace vantor::test;

namespace {

// Runs every test against a private cupsd whose printer the window's print job monitor watches;
// tests skip when cupsd cannot run here.
class PrintingStation : public StationTest
{
protected:
    void SetUp() override
    {
        const QString missing = TPrivateCupsd::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << "cupsd is not usable here, missing: " << qPrintable(missing)
                         << " (scripts/bootstrap installs the packages)";
        // Started before the base SetUp, so a cupsd that fails to start stops the test before any
        // station is set up.
        ASSERT_TRUE(cupsd.Start({QString::fromLatin1(kCupsPrivacySetting)})) << qPrintable(cupsd.ErrorText());
        StationTest::SetUp();
    }

    // Mario prints from this computer: CUPS names a local client "localhost".
    QString SimData() const override
    {
        QString data = StationTest::SimData();
        data.replace(QStringLiteral("computer=PC07"), QStringLiteral("computer=localhost"));
        return data;
    }

    // The window's engine, watching the private cupsd.
    std::unique_ptr<TPrinterMonitorEngine> MakeMonitor(int mode, const QString& server) override
    {
        // Recorded as the mode, a space and the server address, e.g. "3 " followed by the
        // simulator's address, as the base fixture's tests expect.
        monitorCalls << QStringLiteral("%1 %2").arg(mode).arg(server);
        TPrinterMonitorServices services;
        // The cupsd address is captured by value when the engine is made; PollMs of 200 has the
        // watch look at the spooler five times a second.
        services.CreateMonitor = [cups = cupsd.Server()] {
            TCupsWatchOptions options;
            options.Server = cups;
            options.PollMs = 200;
            return CreateCupsPrintersMonitor(options);
        };
        // Passing the fixture's box sends any message from the engine to the fake box the test
        // checks stays empty.
        return std::make_unique<TPrinterMonitorEngine>(mode, server, box, services);
    }

    TPrivateCupsd cupsd;
};

} // namespace

TEST_F(PrintingStation, PrintedJobIsReportedDuringASession)
{
    ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    ASSERT_NE(window->MonitorStampa(), nullptr);
    ASSERT_NE(window->MonitorStampa()->Monitor(), nullptr);
    TypeLogin(QStringLiteral("mario"), QStringLiteral("segreta"));
    ASSERT_TRUE(window->FLoggato);

    // With "-n 2" copies and "-t" for the title, the report below expects Pages 4 and this title
    // as Document.
    const int id = cupsd.Print(
        {QStringLiteral("-n"), QStringLiteral("2"), QStringLiteral("-t"), QStringLiteral("Orario treni")},
        cupsd.WriteDocument(2));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(WaitFor([&] { return !Received(18).isEmpty(); }, 60000));
    const QStringList report = SplitMessageLines(Received(18).constFirst());
    EXPECT_EQ(MessageValue(report, QStringLiteral("JobID")), QString::number(id));
    EXPECT_EQ(MessageValue(report, QStringLiteral("IDUser")), QStringLiteral("7"));
    EXPECT_EQ(MessageValue(report, QStringLiteral("Pages")), QStringLiteral("4"));
    EXPECT_EQ(MessageValue(report, QStringLiteral("Printer")), cupsd.Printer());
    // CUPS reports the client as "localhost"; the report carries it upper-cased.
    EXPECT_EQ(MessageValue(report, QStringLiteral("Host")), QStringLiteral("LOCALHOST"));
    EXPECT_EQ(MessageValue(report, QStringLiteral("Document")), QStringLiteral("Orario treni"));

    // The session went on undisturbed.
    EXPECT_TRUE(window->FLoggato);
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));
    // 600 ms spans three 200 ms polls after the first report: a job reported twice would show a
    // second message 18.
    WaitMs(600);
    EXPECT_EQ(Received(18).size(), 1);
}
