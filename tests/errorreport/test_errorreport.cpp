// The error report's own logic: the dialog hook, the report file, the reports
// folder, the report mode's guard and the mail, against an SMTP sink.
#include "core/helpers.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "core/wait.h"
#include "errorreport/eurekadialog.h"
#include "errorreport/mail.h"
#include "errorreport/reporter.h"
#include "errorreport/reportfile.h"
#include "errorreport/reportmode.h"
#include "i18n/texttable.h"
#include "server/exchange.h"

#include "smtp_sink.h"
#include "testenv.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

// Each file is removed before it is copied, since QFile::copy does not replace an existing file. A
// failing ASSERT only returns from this helper.
void InstallLanguageFiles()
{
    QDir().mkpath(ProductCommonFolder());
    for (const char* name : {"language.txt", "userlanguage.txt"}) {
        const QString target = ProductCommonFolder() + QLatin1Char('/') + QLatin1String(name);
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(SourceDir() + QStringLiteral("/lang/") + QLatin1String(name), target));
    }
}

// Writes into the settings file the code reads, so the handler under test sees the value.
void WriteSetting(const QString& section, const QString& key, const QString& value)
{
    ASSERT_TRUE(TIniFile(SettingsFileName()).WriteString(section, key, value));
}

// What the answered dialog showed; Shown stays false if no report dialog appeared.
struct TSeenDialog
{
    bool Shown = false;
    QString Caption;
    QString Label;
    QString Cancel;
};

// Answers the next report dialog: types `comment` and presses OK, or Annulla.
// The watch ends when the returned flag is cleared.
std::shared_ptr<bool> AnswerNextDialog(TSeenDialog& seen, bool ok, const QString& comment)
{
    // The caller holds this flag too; clearing it stops the polling at its next turn.
    auto active = std::make_shared<bool>(true);
    // Kept in a shared_ptr so the lambda can schedule itself again; it captures its own holder,
    // and that cycle is broken by setting the function to nullptr when polling ends.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [&seen, ok, comment, poll, active] {
        if (!*active) {
            *poll = nullptr;
            return;
        }
        // Polls every 10 ms through the event loop, so it only runs while a loop turns: the
        // dialog's own modal loop, or a wait in the test.
        auto* dialog = dynamic_cast<TfrmEurekaDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, qApp, *poll);
            return;
        }
        *poll = nullptr;
        // seen is a reference, so the caller's TSeenDialog must outlive the poll; the texts are
        // copied before the click closes the dialog.
        seen = {true, dialog->windowTitle(), dialog->lbMessaggio->text(), dialog->btAnnulla->text()};
        if (ok) {
            dialog->meMsg->setPlainText(comment);
            dialog->btOk->click();
        } else {
            dialog->btAnnulla->click();
        }
    };
    // The first look is 10 ms later, so the handler called next has time to open its dialog.
    QTimer::singleShot(10, qApp, *poll);
    return active;
}

// These options differ from the settings the tests write, so any change the handler makes is
// visible.
TErrorReport SampleReport()
{
    TErrorReport report;
    report.Options.Subject = QStringLiteral("Bug Report Vantor Coins 4.01");
    report.Options.Body = QStringLiteral("before");
    report.Options.SmtpHost = QStringLiteral("configured.invalid");
    report.Options.Sender = QStringLiteral("someone@configured.invalid");
    report.Options.Recipients = {QStringLiteral("old@configured.invalid")};
    return report;
}

// Compares all six fields, so a handler that only touched the port would also be caught.
bool SameOptions(const TReportOptions& a, const TReportOptions& b)
{
    return a.Subject == b.Subject && a.Body == b.Body && a.SmtpHost == b.SmtpHost &&
           a.SmtpPort == b.SmtpPort && a.Sender == b.Sender && a.Recipients == b.Recipients;
}

} // namespace

// Only action 4 acts; OK takes the comment and the mail settings, cancel
// empties the mail server and stops the mail.
TEST(ReportSendingHandler, AsksOnlyJustBeforeSending)
{
    InstallLanguageFiles();
    WriteSetting(QStringLiteral("ErrorReport"), QStringLiteral("MailServer"),
                 QStringLiteral("mail.example.test"));
    WriteSetting(QStringLiteral("ErrorReport"), QStringLiteral("MailTo"),
                 QStringLiteral("help@example.test"));
    SetLanguage(1);

    // The actions listed exclude 4, atSendingEmail, which is tried in the cases below.
    for (const int action : {0, 1, 2, 3, 5, 6}) {
        TErrorReport report = SampleReport();
        bool go = true;
        TSeenDialog seen;
        const auto watch = AnswerNextDialog(seen, true, QStringLiteral("x"));
        ReportSendingHandler(report, action, go);
        // 60 ms give the 10 ms poll several turns to spot a dialog, had one been shown; the flag
        // is then cleared so the poll stops.
        WaitMs(60);
        *watch = false;
        EXPECT_FALSE(seen.Shown) << action;
        EXPECT_TRUE(go) << action;
        EXPECT_TRUE(SameOptions(report.Options, SampleReport().Options)) << action;
    }

    struct Case
    {
        const char* name;
        bool ok;
        QString comment;
        QString body;
    };
    const Case cases[] = {
        {"two lines", true, QStringLiteral("I put a coin\nthen it closed"),
         QStringLiteral("I put a coin\r\nthen it closed\r\nExtra info : Language=eng")},
        {"empty comment", true, QString(), QStringLiteral("\r\nExtra info : Language=eng")},
        {"cancel", false, QStringLiteral("not sent"), QStringLiteral("before")},
    };
    for (const Case& c : cases) {
        TErrorReport report = SampleReport();
        bool go = true;
        TSeenDialog seen;
        // The flag returned is dropped, since the poll stops itself once it has found the dialog.
        AnswerNextDialog(seen, c.ok, c.comment);
        ReportSendingHandler(report, atSendingEmail, go);
        // Checked right after the call, because the dialog is modal and is answered inside
        // ReportSendingHandler.
        ASSERT_TRUE(seen.Shown) << c.name;
        EXPECT_EQ(seen.Caption, QStringLiteral("Bug Report")) << c.name;
        // Both texts come from the language table loaded by SetLanguage(1).
        EXPECT_EQ(seen.Cancel, GetText(173)) << c.name;
        EXPECT_EQ(seen.Label, GetText(295)) << c.name;
        EXPECT_EQ(go, c.ok) << c.name;
        EXPECT_EQ(report.Options.Body, c.body) << c.name;
        EXPECT_EQ(report.Options.Subject, QStringLiteral("Bug Report Vantor Coins 4.01")) << c.name;
        if (c.ok) {
            EXPECT_EQ(report.Options.SmtpHost, QStringLiteral("mail.example.test")) << c.name;
            // On OK the sender from SampleReport is replaced by an empty one, and the server and
            // recipient come from the settings written above.
            EXPECT_EQ(report.Options.Sender, QString()) << c.name;
            EXPECT_EQ(report.Options.Recipients, QStringList{QStringLiteral("help@example.test")}) << c.name;
        } else {
            EXPECT_TRUE(report.Options.SmtpHost.isEmpty()) << c.name;
        }
    }
}

// The failure being reported may be an unreadable language file: the dialog
// then shows its design texts.
TEST(ReportSendingHandler, KeepsTheDesignTextsWithoutLanguageFiles)
{
    // Without language.txt SetLanguage throws, which stands for a failure during the language file
    // load.
    QFile::remove(ProductCommonFolder() + QStringLiteral("/language.txt"));
    EXPECT_ANY_THROW(SetLanguage(1));
    TErrorReport report = SampleReport();
    bool go = true;
    TSeenDialog seen;
    AnswerNextDialog(seen, false, QString());
    ReportSendingHandler(report, atSendingEmail, go);
    ASSERT_TRUE(seen.Shown);
    EXPECT_EQ(seen.Caption, QStringLiteral("Bug Report"));
    // With no language table, the button and label keep the texts the dialog was designed with.
    EXPECT_EQ(seen.Cancel, QStringLiteral("Annulla"));
    EXPECT_EQ(seen.Label,
              QStringLiteral(
                  "La preghiamo di riportare le procedure che hanno portato al verificarsi dell'errore"));
    EXPECT_FALSE(go);
}

namespace {

// A function of this program whose name the resolver must find.
[[gnu::noinline]] quint64 KnownPlace()
{
    // noinline keeps it a function of its own, so an address inside it resolves to this name.
    return reinterpret_cast<quint64>(__builtin_return_address(0));
}

} // namespace

// A raw report is completed with symbol names and only the settings that
// matter: nothing secret from the settings file.
TEST(ReportFile, CompletesARawReportWithoutSecrets)
{
    const QString settings = TestRoot() + QStringLiteral("/report-settings.ini");
    QFile::remove(settings);
    TIniFile ini(settings);
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("Server"), QStringLiteral("127.0.0.9")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Misc"), QStringLiteral("Language"), QStringLiteral("eng")));
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("SmartCard"), QStringLiteral("AccessCode"), QStringLiteral("C0DE99")));
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("Password"), QStringLiteral("hush-hush")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("ErrorReport"), QStringLiteral("MailServer"),
                                QStringLiteral("m.test")));

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    // An address a few bytes into KnownPlace, not at its first byte, so it falls inside the
    // function's code.
    const quint64 inside = reinterpret_cast<quint64>(&KnownPlace) + 4;
    // The file holds Body as a\nb with a literal backslash; reading decodes it to a real line
    // break and ReportText escapes it again. Time=0 is the epoch, hence the 1970 time expected
    // below.
    const QString raw =
        QStringLiteral("[Report]\nVersion=4.01\nSubject=Bug Report Vantor Coins 4.01\nBody=a\\nb\n"
                       "ExtraInfo=\nTime=0\nLanguage=eng\nError=Signal 11 (SIGSEGV) at address 0x0\n"
                       "[Stack]\n0x%1\n0x%2\n")
            .arg(inside, 0, 16)
            .arg(inside, 0, 16);
    const QString file = TestRoot() + QStringLiteral("/raw-report.new");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The process maps are what let CompleteReport tie each address to the test binary and resolve
    // it.
    out.write(raw.toUtf8() + "[Maps]\n" + maps.readAll());
    out.close();

    TReportFile report;
    ASSERT_TRUE(ReadReportFile(file, report));
    ASSERT_TRUE(report.Raw());
    EXPECT_EQ(report.Value(QStringLiteral("Body")), QStringLiteral("a\nb"));
    // The settings path is passed in, so this test's file with its access code and password is the
    // one that is read.
    CompleteReport(report, settings);
    const QByteArray text = ReportText(report);
    EXPECT_FALSE(report.Raw());
    ASSERT_EQ(report.Stack.size(), 2) << text.constData();
    EXPECT_TRUE(report.Stack.at(0).contains(QStringLiteral("KnownPlace"))) << text.constData();
    EXPECT_TRUE(report.Stack.at(1).contains(QStringLiteral("KnownPlace"))) << text.constData();
    EXPECT_TRUE(report.Stack.at(0).contains(QStringLiteral("errorreport_tests+0x"))) << text.constData();
    EXPECT_TRUE(text.contains("Time=1970-01-01 00:00:00 UTC"));
    EXPECT_TRUE(text.contains("Misc.Server=127.0.0.9"));
    EXPECT_TRUE(text.contains("ErrorReport.MailServer=m.test"));
    EXPECT_TRUE(text.contains("Body=a\\nb"));
    EXPECT_FALSE(text.contains("C0DE99"));
    EXPECT_FALSE(text.contains("hush-hush"));
    EXPECT_FALSE(text.contains("[Maps]"));
    (void)KnownPlace();
}

// A crash loop must not fill the disk: the newest 20 stay. A file opened in
// advance by a station that is gone is dropped; a running station's stays.
TEST(ReportFolder, KeepsTheNewestTwenty)
{
    QDir(ReportFolder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(ReportFolder()));
    const QDateTime start = QDateTime::currentDateTime().addDays(-1);
    QStringList names;
    // 25 files with states alternating between unsent and kept, and modification times one minute
    // apart from a day ago, so index 0 is the oldest. Keeping the newest 20 leaves indices 5 to 24
    // whatever their state.
    for (int i = 0; i < 25; ++i) {
        const QString name =
            ReportFolder() + QStringLiteral("/report-20260101-000000-%1-99.%2")
                                 .arg(i, 3, 10, QLatin1Char('0'))
                                 .arg(i % 2 ? QStringLiteral("kept") : QStringLiteral("unsent"));
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.setFileTime(start.addSecs(i * 60), QFileDevice::FileModificationTime);
        f.close();
        names << name;
    }
    // No process can have id 999999999, since Linux process ids stay well below that, so this
    // .open file belongs to a station that is gone.
    const QString dead = ReportFolder() + QStringLiteral("/report-20260101-000000-000-999999999.open");
    // Named with this test's own process id, so it counts as a running station's file.
    const QString alive =
        ReportFolder() +
        QStringLiteral("/report-20260101-000000-000-%1.open").arg(QCoreApplication::applicationPid());
    for (const QString& name : {dead, alive}) {
        QFile f(name);
        // Opening for writing creates each file empty.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    PruneReports();
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(QFile::exists(names.at(i)), i >= 5) << i;
    EXPECT_FALSE(QFile::exists(dead));
    EXPECT_TRUE(QFile::exists(alive));
    QDir(ReportFolder()).removeRecursively();
}

// The report mode reads, mails and removes only the reporter's own files.
TEST(ReportMode, RefusesAFileOutsideTheReportsFolder)
{
    ASSERT_TRUE(QDir().mkpath(ReportFolder()));
    const QString outside = TestRoot() + QStringLiteral("/report-1.new");
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Report]\nVersion=4.01\n");
    f.close();
    // Inside the folder but in the .kept state, which the report mode does not take.
    const QString wrongState = ReportFolder() + QStringLiteral("/report-2.kept");
    QFile::copy(outside, wrongState);
    // 2 is the refusal code for all four paths, and neither refused file is removed.
    EXPECT_EQ(RunReportMode(outside), 2);
    EXPECT_EQ(RunReportMode(wrongState), 2);
    // Resolves to a file outside the folder, so the ".." form is refused like the plain outside
    // path.
    EXPECT_EQ(RunReportMode(ReportFolder() + QStringLiteral("/../report-1.new")), 2);
    EXPECT_EQ(RunReportMode(QString()), 2);
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(wrongState));
    // The file is the argument that follows --report; without the flag there is none.
    EXPECT_EQ(ReportModeFile({QStringLiteral("VantorCoins")}), std::nullopt);
    EXPECT_EQ(
        ReportModeFile({QStringLiteral("VantorCoins"), QStringLiteral("--report"), QStringLiteral("f")}),
        std::optional<QString>(QStringLiteral("f")));
}

// The mail: subject, body and attachment arrive as they were; a line break in
// the subject cannot add a header; a server that does not answer is a failure.
TEST(ReportMail, SendsOneMailAndReportsFailures)
{
    if (!TSmtpSink::Available())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    TSmtpSink sink;
    const QString address = CurrentTestLoopback();
    // The sink listens on the test's own loopback address and port 2525, and the mail is sent to
    // the same place.
    ASSERT_TRUE(sink.Start(address, 2525)) << sink.Output().constData();
    const QString attachment = TestRoot() + QStringLiteral("/mail-attachment.txt");
    QFile f(attachment);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[Report]\nVersion=4.01\n");
    f.close();

    TReportOptions options;
    // The CRLF and Bcc line in the subject must end up neither as a second Subject header nor as a
    // Bcc header.
    options.Subject = QStringLiteral("Bug Report Vantor Coins 4.01\r\nBcc: other@example.test");
    options.Body = QStringLiteral("line one\r\nline two\r\nExtra info : Language=ita");
    options.SmtpHost = address;
    options.SmtpPort = 2525;
    options.Recipients = {QStringLiteral("help@example.test")};
    // An empty string means the mail was sent; any failure comes back as text.
    EXPECT_EQ(SendReportMail(options, attachment), QString());
    ASSERT_TRUE(PollFor([&] { return sink.Mails().size() == 1; }, 10000));
    const TSunkMail mail = sink.Mails().first();
    EXPECT_EQ(mail.Recipients, QStringList{QStringLiteral("help@example.test")});
    EXPECT_EQ(mail.MailFrom, QStringLiteral("<>")); // the null sender
    EXPECT_EQ(mail.SubjectHeaders, 1);
    EXPECT_FALSE(mail.Raw.contains("\r\nBcc:"));
    EXPECT_EQ(mail.Body, options.Body.toUtf8());
    EXPECT_EQ(mail.Attachment, QByteArray("[Report]\nVersion=4.01\n"));

    // With the sink stopped nothing answers on the port, which must fail; an empty host must fail
    // too.
    sink.Stop();
    EXPECT_FALSE(SendReportMail(options, attachment).isEmpty());
    options.SmtpHost.clear();
    EXPECT_FALSE(SendReportMail(options, attachment).isEmpty());
}

// The extra information is a field of every report; the server link's
// start-up empties it.
TEST(CrashReporter, ServerLinkStartUpClearsTheExtraInformation)
{
    // Two CrashReporter() calls show the same value, so both calls reach the same reporter.
    CrashReporter().SetExtraInfo(QStringLiteral("left from before"));
    EXPECT_EQ(CrashReporter().ExtraInfo(), QStringLiteral("left from before"));
    // Start-up of the server link empties whatever extra information an earlier run left.
    InitServerLink();
    EXPECT_TRUE(CrashReporter().ExtraInfo().isEmpty());
}
