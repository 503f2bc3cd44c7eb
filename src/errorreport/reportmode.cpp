/*
 * The report side of the station: the report mode that a crashed process starts, and the offer of
 * unsent reports at the next start. ProcessReport reads a report, completes it if raw, builds the
 * mail options from the settings file and mails it, calling the action hook at each step; the file
 * is then removed, or renamed to ".kept" or ".unsent". RunReportMode accepts only a ".new" or
 * ".unsent" file inside the reports folder, and sets the station language from the report before
 * any dialog appears. InstallErrorReport sets the hook before the handlers are installed, and
 * OfferUnsentReports passes each ".unsent" file once with offered set.
 */
#include "errorreport/reportmode.h"

#include "core/settings.h"
#include "errorreport/eurekadialog.h"
#include "errorreport/mail.h"
#include "errorreport/reporter.h"
#include "errorreport/reportfile.h"
#include "i18n/texttable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cstdio>
#include <exception>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcReport, "vantor.errorreport")

QString StationSettingsFile()
{
    // A settings file name that cannot be found gives an empty text, which later means there is no
    // mail server and the report is kept.
    try {
        return SettingsFileName();
    } catch (const std::exception&) {
        return {};
    }
}

void MoveTo(const QString& fileName, const QString& state)
{
    const QString target = ReportInState(fileName, state);
    // A file already in the wanted state stays where it is.
    if (target == fileName)
        return;
    // QFile::rename does not overwrite an existing file, so an older file of the same name in the
    // target state is removed first.
    QFile::remove(target);
    QFile::rename(fileName, target);
}

bool WriteReport(const QString& fileName, const TReportFile& report)
{
    // QSaveFile replaces the file only on commit, so a failed write leaves the raw report readable
    // for a later try.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(ReportText(report));
    return file.commit();
}

// Only the reporter's own files, inside its folder, are read, mailed and removed.
bool IsReportOfFolder(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QFileInfo folder(ReportFolder());
    const QString suffix = info.suffix();
    // Canonical paths resolve links and ".." parts, so a file outside the reports folder cannot be
    // named as if it were inside it; only ".new" and ".unsent" files pass.
    return info.exists() && info.isFile() && folder.exists() &&
           info.canonicalPath() == folder.canonicalFilePath() &&
           info.fileName().startsWith(QLatin1String("report-")) &&
           (suffix == QLatin1String("new") || suffix == QLatin1String("unsent"));
}

} // namespace

TReportOutcome ProcessReport(const QString& fileName, bool offered)
{
    TReportFile file;
    if (!ReadReportFile(fileName, file))
        return TReportOutcome::Unreadable;
    const TCrashReporter& reporter = CrashReporter();
    TErrorReport report;
    report.FileName = fileName;
    report.Language = file.Value(QStringLiteral("Language"));
    report.Error = file.Value(QStringLiteral("Error"));
    const QString settingsFile = StationSettingsFile();

    // The hook may refuse the save; after it, go tells whether the completed report was written,
    // and a raw report that was not written is still mailed as it is.
    if (file.Raw()) {
        bool go = true;
        reporter.Notify(report, atSavingReport, go);
        if (go) {
            CompleteReport(file, settingsFile);
            go = WriteReport(fileName, file);
        }
        reporter.Notify(report, atSavedReport, go);
    }

    // With no settings file, the empty default server means the report is kept and not mailed.
    const TMailSettings mail = settingsFile.isEmpty() ? TMailSettings{} : ReadMailSettings(settingsFile);
    report.Options.Subject = file.Value(QStringLiteral("Subject"));
    report.Options.Body = file.Value(QStringLiteral("Body"));
    report.Options.SmtpHost = mail.Server;
    report.Options.SmtpPort = mail.Port;
    report.Options.Sender = mail.Sender;
    report.Options.Recipients = QStringList{mail.Mailbox};
    if (mail.Server.trimmed().isEmpty()) {
        MoveTo(fileName, QStringLiteral("kept"));
        return TReportOutcome::Kept;
    }

    bool go = true;
    reporter.Notify(report, atSendingEmail, go);
    // The host is checked again because the hook gets report by reference and may change the
    // options; a cancel keeps the report.
    if (!go || report.Options.SmtpHost.trimmed().isEmpty()) {
        MoveTo(fileName, QStringLiteral("kept"));
        return TReportOutcome::Kept;
    }
    const QString error = SendReportMail(report.Options, fileName);
    bool sent = error.isEmpty();
    // The hook sees whether the mail went out; what happens to the file depends only on the error
    // text, and not on the flag after the hook.
    reporter.Notify(report, atSentEmail, sent);
    if (error.isEmpty()) {
        QFile::remove(fileName);
        return TReportOutcome::Sent;
    }
    qCWarning(lcReport).noquote() << "error report not sent:" << error;
    // A report that had already been offered, and still fails, becomes ".kept", so it is never
    // offered again.
    MoveTo(fileName, offered ? QStringLiteral("kept") : QStringLiteral("unsent"));
    return offered ? TReportOutcome::Kept : TReportOutcome::Unsent;
}

std::optional<QString> ReportModeFile(const QStringList& arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--report"));
    if (at < 0)
        return std::nullopt;
    // "--report" as the last argument gives an empty text, which RunReportMode then rejects.
    return arguments.value(at + 1);
}

int RunReportMode(const QString& fileName)
{
    if (!IsReportOfFolder(fileName)) {
        std::fprintf(stderr, "Vantor Coins: not an error report of %s: %s\n", qPrintable(ReportFolder()),
                     qPrintable(fileName));
        return 2;
    }
    TReportFile file;
    // The report is read here only for its language; ProcessReport reads the file again itself.
    if (ReadReportFile(fileName, file)) {
        try {
            SetLanguage(LanguageIndex(file.Value(QStringLiteral("Language"))));
        } catch (const std::exception& e) {
            // The dialog keeps its design texts.
            qCWarning(lcReport) << "language file:" << e.what();
        }
    }
    // The hook must be set before ProcessReport, since only the hook asks the user and can cancel
    // the mail.
    CrashReporter().SetActionHook(ReportSendingHandler);
    const TReportOutcome outcome = ProcessReport(fileName, false);
    // Pruning runs after the report has reached its final state, so that state counts among the
    // kept reports.
    PruneReports();
    if (outcome == TReportOutcome::Unreadable) {
        std::fprintf(stderr, "Vantor Coins: the error report cannot be read: %s\n", qPrintable(fileName));
        return 1;
    }
    // Sent, Kept and Unsent all end with 0; only an unreadable report gives 1.
    return 0;
}

void InstallErrorReport()
{
    // The hook is set first, so it is in place before any crash can be caught.
    CrashReporter().SetActionHook(ReportSendingHandler);
    if (!CrashReporter().Install(QCoreApplication::applicationFilePath()))
        qCWarning(lcReport) << "the reports folder cannot be made; errors are not reported:"
                            << ReportFolder();
}

void OfferUnsentReports()
{
    const QDir folder(ReportFolder());
    // Sorting by name means oldest first, because names begin with the start time; offered set to
    // true turns a second failure into ".kept".
    for (const QFileInfo& info :
         folder.entryInfoList({QStringLiteral("report-*.unsent")}, QDir::Files, QDir::Name))
        ProcessReport(info.filePath(), true);
}

} // namespace vantor
