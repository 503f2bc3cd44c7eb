// The built station made to fail on purpose: an exception out of an event
// handler, a segmentation fault, an abort and a stack overflow. Each leaves a
// report, ends with the crash code and starts the report process, whose
// dialog is answered by script; the mail reaches an SMTP sink on loopback.
#include "station_fixture.h"

#include "core/helpers.h"
#include "core/settings.h"
#include "core/wait.h"
#include "errorreport/reporter.h"

#include "smtp_sink.h"
#include "testenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ostream>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

const QString kProgram = QStringLiteral(VANTOR_STATION_PROGRAM);
constexpr quint16 kSinkPort = 2525;
const QString kCardCode = QStringLiteral("7C0D3A");
const QString kComment = QStringLiteral("I pressed Config.\\nthen it closed");

QStringList ReportsIn(const QString& state)
{
    return QDir(ReportFolder()).entryList({QStringLiteral("report-*.") + state}, QDir::Files, QDir::Name);
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CrashTest : public StationTest
{
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer owns the fatal signals and the preloaded fault
        // library clashes with its runtime: the crash path runs in the normal build.
        GTEST_SKIP() << "the crash reporter is tested in the build without sanitizers";
#endif
        StationTest::SetUp();
        QDir(ReportFolder()).removeRecursively();
        WriteSetting(QStringLiteral("Misc"), QStringLiteral("Language"), QStringLiteral("eng"));
        WriteSetting(QStringLiteral("SmartCard"), QStringLiteral("AccessCode"), kCardCode);
        WriteSetting(QStringLiteral("ErrorReport"), QStringLiteral("MailServer"), sim.Address());
        WriteSetting(QStringLiteral("ErrorReport"), QStringLiteral("MailPort"), QString::number(kSinkPort));
        WriteSetting(QStringLiteral("ErrorReport"), QStringLiteral("MailTo"),
                     QStringLiteral("help@example.test"));
        commands = work.filePath(QStringLiteral("commands"));
        dialogLog = work.filePath(QStringLiteral("dialogs"));
    }

    void TearDown() override
    {
        for (QProcess* p : {&station}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        StationTest::TearDown();
    }

    // Starts the station with the injected library; true once it is ready.
    bool StartChild(const QString& answer)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VANTOR_FAULT_LIBRARY));
        env.insert(QStringLiteral("VANTOR_TEST_COMMANDS"), commands);
        env.insert(QStringLiteral("VANTOR_TEST_DIALOG_LOG"), dialogLog);
        env.insert(QStringLiteral("VANTOR_TEST_ANSWER"), answer);
        env.insert(QStringLiteral("VANTOR_TEST_COMMENT"), kComment);
        station.setProcessEnvironment(env);
        stationErr.clear();
        station.start(kProgram, {});
        if (!station.waitForStarted(10000))
            return false;
        PollFor(
            [&] {
                stationErr += station.readAllStandardError();
                return stationErr.contains("ready for a login") || station.state() != QProcess::Running;
            },
            60000);
        return station.state() == QProcess::Running;
    }

    void Command(const QByteArray& line)
    {
        QFile f(commands + QStringLiteral(".tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(line + '\n');
        f.close();
        ASSERT_TRUE(QFile::rename(commands + QStringLiteral(".tmp"), commands));
    }

    // A customer logs in by password, so the station holds secrets.
    void LogIn()
    {
        const int before = static_cast<int>(Received(19).size());
        Command("login mario segreta");
        ASSERT_TRUE(PollFor([&] { return Received(19).size() > before; }, 20000)) << stationErr.constData();
        WaitMs(300);
    }

    // The crash: the station ends with the crash code.
    void Crash(const QByteArray& fault)
    {
        Command(fault);
        ASSERT_TRUE(PollFor([&] { return station.state() == QProcess::NotRunning; }, 60000))
            << (stationErr + station.readAllStandardError()).constData();
        stationErr += station.readAllStandardError();
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit) << stationErr.constData();
        EXPECT_EQ(station.exitCode(), kCrashExitCode) << stationErr.constData();
    }

    // The report process is done with the report: none is new any more, and
    // it was either mailed or kept.
    bool ReportHandled()
    {
        const bool handled = PollFor(
            [&] {
                const QStringList kept =
                    ReportsIn(QStringLiteral("kept")) + ReportsIn(QStringLiteral("unsent"));
                return ReportsIn(QStringLiteral("new")).isEmpty() &&
                       (!kept.isEmpty() || !sink.Mails().isEmpty());
            },
            60000);
        if (!handled)
            ADD_FAILURE() << "reports: " << ReportsIn(QStringLiteral("*")).join(u' ').toStdString();
        return handled;
    }

    // Neither the operators' passwords nor the customer's (plain or as its MD5
    // digest) nor the card access code, nor the operator list.
    static void ExpectNoSecrets(const QByteArray& text)
    {
        const QByteArray digest = QCryptographicHash::hash("segreta", QCryptographicHash::Md5).toHex();
        for (const QByteArray& secret :
             {QByteArray("segreta"), digest, digest.toUpper(), QByteArray("Chiave"), QByteArray("aiuto"),
              QByteArray("capo"), kCardCode.toUtf8()})
            EXPECT_FALSE(text.contains(secret)) << secret.constData();
    }

    static void ExpectStationStack(const QByteArray& report, const char* error)
    {
        EXPECT_TRUE(report.contains("Version=4.01")) << report.constData();
        EXPECT_TRUE(report.contains(QByteArray("Error=") + error)) << report.constData();
        EXPECT_TRUE(report.contains("Language=eng"));
        EXPECT_TRUE(report.contains("ExtraInfo="));
        // A frame of the station program with its symbol name.
        const QRegularExpression stationFrame(
            QStringLiteral("^#\\d+ 0x[0-9a-f]+ [^?\\s].* \\(VantorCoins\\+0x"),
            QRegularExpression::MultilineOption);
        EXPECT_TRUE(stationFrame.match(QString::fromUtf8(report)).hasMatch()) << report.constData();
    }

    QTemporaryDir work;
    QString commands;
    QString dialogLog;
    QProcess station;
    QByteArray stationErr;
    TSmtpSink sink;
};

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
