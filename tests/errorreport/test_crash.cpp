// The built station made to fail on purpose: an exception out of an event
// handler, a segmentation fault, an abort and a stack overflow. Each leaves a
// report, ends with the crash code and starts the report process, whose
// dialog is answered by script; the mail reaches an SMTP sink on loopback.
#include "crash_fixture.h"

#include <ostream>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

struct Fault
{
    const char* command;
    const char* error;
};

void PrintTo(const Fault& fault, std::ostream* os)
{
    *os << fault.command;
}

class CrashKindTest : public CrashTest, public ::testing::WithParamInterface<Fault>
{
};

} // namespace

TEST_P(CrashKindTest, IsReportedAndMailedOnce)
{
    if (!TSmtpSink::Available())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    ASSERT_TRUE(sink.Start(sim.Address(), kSinkPort)) << sink.Output().constData();
    ASSERT_TRUE(StartChild(QStringLiteral("ok"))) << stationErr.constData();
    LogIn();
    Crash(GetParam().command);
    ASSERT_TRUE(ReportHandled()) << ReportsIn(QStringLiteral("*")).join(u' ').toStdString();

    ASSERT_TRUE(PollFor([&] { return !sink.Mails().isEmpty(); }, 30000));
    WaitMs(500);
    const QList<TSunkMail> mails = sink.Mails();
    ASSERT_EQ(mails.size(), 1);
    const TSunkMail& mail = mails.first();
    EXPECT_EQ(mail.Subject, QStringLiteral("Bug Report Vantor Coins 4.01"));
    EXPECT_EQ(mail.Body, QByteArray("I pressed Config.\r\nthen it closed\r\nExtra info : Language=eng"));
    EXPECT_EQ(mail.Recipients, QStringList{QStringLiteral("help@example.test")});
    ExpectStationStack(mail.Attachment, GetParam().error);
    ExpectNoSecrets(mail.Raw);
    ExpectNoSecrets(mail.Attachment);
    // A sent report leaves the folder.
    EXPECT_TRUE(PollFor([] { return ReportsIn(QStringLiteral("*")).isEmpty(); }, 10000))
        << ReportsIn(QStringLiteral("*")).join(u' ').toStdString();

    const QByteArray dialogs = ReadAll(dialogLog);
    EXPECT_EQ(dialogs.count("caption=Bug Report\n"), 1) << dialogs.constData();
    EXPECT_TRUE(dialogs.contains("cancel=Cancel\n")) << dialogs.constData();
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashKindTest,
                         ::testing::Values(Fault{"throw", "std::runtime_error: fault on purpose"},
                                           Fault{"segv", "Signal 11 (SIGSEGV) at address 0x0"},
                                           Fault{"abort", "Signal 6 (SIGABRT)"},
                                           Fault{"overflow", "Signal 11 (SIGSEGV)"}),
                         [](const auto& info) { return std::string(info.param.command); });

// Cancel sends nothing; the report stays for the staff and is not offered again.
TEST_F(CrashTest, CancelSendsNothingAndKeepsTheReport)
{
    if (!TSmtpSink::Available())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    ASSERT_TRUE(sink.Start(sim.Address(), kSinkPort)) << sink.Output().constData();
    ASSERT_TRUE(StartChild(QStringLiteral("cancel"))) << stationErr.constData();
    LogIn();
    Crash("throw");
    ASSERT_TRUE(ReportHandled());
    const QStringList kept = ReportsIn(QStringLiteral("kept"));
    ASSERT_EQ(kept.size(), 1) << ReportsIn(QStringLiteral("*")).join(u' ').toStdString();
    const QByteArray report = ReadAll(ReportFolder() + QLatin1Char('/') + kept.first());
    ExpectStationStack(report, "std::runtime_error: fault on purpose");
    EXPECT_TRUE(report.contains("Subject=Bug Report Vantor Coins 4.01"));
    ExpectNoSecrets(report);
    EXPECT_EQ(ReadAll(dialogLog).count("caption=Bug Report\n"), 1);

    // The next start offers nothing.
    ASSERT_TRUE(StartChild(QStringLiteral("ok"))) << stationErr.constData();
    WaitMs(1500);
    EXPECT_EQ(ReadAll(dialogLog).count("caption=Bug Report\n"), 1);
    EXPECT_TRUE(sink.Mails().isEmpty());
    EXPECT_EQ(ReportsIn(QStringLiteral("kept")), kept);
}

// No mail server answers: the report stays and the next start offers it
// once; once sent it is gone, and the start after that offers nothing.
TEST_F(CrashTest, UnsentReportIsOfferedOnceAtTheNextStart)
{
    if (!TSmtpSink::Available())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    ASSERT_TRUE(StartChild(QStringLiteral("ok"))) << stationErr.constData();
    LogIn();
    Crash("segv");
    ASSERT_TRUE(ReportHandled());
    ASSERT_EQ(ReportsIn(QStringLiteral("unsent")).size(), 1)
        << ReportsIn(QStringLiteral("*")).join(u' ').toStdString();
    EXPECT_EQ(ReadAll(dialogLog).count("caption=Bug Report\n"), 1);

    ASSERT_TRUE(sink.Start(sim.Address(), kSinkPort)) << sink.Output().constData();
    ASSERT_TRUE(StartChild(QStringLiteral("ok"))) << stationErr.constData();
    ASSERT_TRUE(PollFor([&] { return sink.Mails().size() == 1; }, 30000));
    EXPECT_EQ(ReadAll(dialogLog).count("caption=Bug Report\n"), 2);
    const TSunkMail mail = sink.Mails().first();
    EXPECT_EQ(mail.Subject, QStringLiteral("Bug Report Vantor Coins 4.01"));
    ExpectStationStack(mail.Attachment, "Signal 11 (SIGSEGV)");
    ExpectNoSecrets(mail.Attachment);
    EXPECT_TRUE(PollFor([] { return ReportsIn(QStringLiteral("unsent")).isEmpty(); }, 5000));
    station.kill();
    station.waitForFinished(10000);

    ASSERT_TRUE(StartChild(QStringLiteral("ok"))) << stationErr.constData();
    WaitMs(1500);
    EXPECT_EQ(ReadAll(dialogLog).count("caption=Bug Report\n"), 2);
    EXPECT_EQ(sink.Mails().size(), 1);
}
