// The built station under test, made to fail on purpose: started with the
// fault library preloaded, driven through a command file, its report dialog
// answered by script and its mail caught by an SMTP sink on loopback.
#pragma once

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

#include <gtest/gtest.h>

namespace vantor::test {

inline const QString kProgram = QStringLiteral(VANTOR_STATION_PROGRAM);
constexpr quint16 kSinkPort = 2525;
inline const QString kCardCode = QStringLiteral("7C0D3A");
inline const QString kComment = QStringLiteral("I pressed Config.\\nthen it closed");

inline QStringList ReportsIn(const QString& state)
{
    return QDir(ReportFolder()).entryList({QStringLiteral("report-*.") + state}, QDir::Files, QDir::Name);
}

inline QByteArray ReadAll(const QString& path)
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
        // The simulated server writes amounts with a decimal comma, which the
        // station reads in its own locale's way: without it no login is taken.
        env.remove(QStringLiteral("LC_ALL"));
        env.insert(QStringLiteral("LC_NUMERIC"), QStringLiteral("it_IT.UTF-8"));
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

    // Everything the station said so far.
    QByteArray StationOutput()
    {
        stationErr += station.readAllStandardError();
        return stationErr;
    }

    // A customer logs in by password, so the station holds secrets. The
    // session is open once the acceptor is enabled for the customer's coins.
    void LogIn()
    {
        const int before = static_cast<int>(Received(19).size());
        const int enables = FramesOf(kEnableAll);
        Command("login mario segreta");
        ASSERT_TRUE(PollFor([&] { return Received(19).size() > before; }, 20000))
            << StationOutput().constData();
        ASSERT_TRUE(PollFor([&] { return FramesOf(kEnableAll) > enables; }, 20000))
            << StationOutput().constData();
        WaitMs(300);
    }

    // Ends the customer's session, as the log-out button does: the acceptor
    // is inhibited, then its buffer looked at a last time (at most 0.8 s).
    void LogOut()
    {
        const int inhibits = FramesOf(kInhibitAll);
        Command("logout");
        ASSERT_TRUE(PollFor([&] { return FramesOf(kInhibitAll) > inhibits; }, 20000))
            << StationOutput().constData();
        WaitMs(1000);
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
    // digest) nor the card access code (as set, in either case, spaced, or as
    // the bytes sent to the card), nor the operator list.
    static void ExpectNoSecrets(const QByteArray& text)
    {
        // The station sends the digest of the password in capitals; the one
        // of the password as typed is looked for as well.
        const QByteArray digest = QCryptographicHash::hash("SEGRETA", QCryptographicHash::Md5).toHex();
        const QByteArray typedDigest = QCryptographicHash::hash("segreta", QCryptographicHash::Md5).toHex();
        const QByteArray code = kCardCode.toUtf8();
        const QByteArray codeBytes = QByteArray::fromHex(code);
        for (const QByteArray& secret :
             {QByteArray("segreta"), digest, digest.toUpper(), typedDigest, typedDigest.toUpper(),
              QByteArray("Chiave"), QByteArray("aiuto"), QByteArray("capo"), code, code.toLower(),
              codeBytes.toHex(' '), codeBytes.toHex(' ').toUpper(), codeBytes})
            EXPECT_FALSE(text.contains(secret)) << secret.toHex(' ').constData();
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

} // namespace vantor::test
