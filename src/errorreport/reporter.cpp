/*
 * Keeps the process-wide crash reporter and its report files in the reports folder. Each setter
 * re-renders the report header and hands it to the crash module ahead of time, so a crash only has
 * to write text that already exists. Install prunes old reports, then gives the crash handlers an
 * ".open" file name and a ".new" file name built from the UTC start time and the process id, plus
 * the program to start in report mode. PruneReports removes ".open" files of processes that are
 * gone and keeps only the newest finished reports. EscapeReportValue and UnescapeReportValue let a
 * value with line breaks sit on one key=value line.
 */
#include "errorreport/reporter.h"

#include "core/helpers.h"
#include "errorreport/crashhandler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace vantor {

namespace {

const QString kOpen = QStringLiteral("open");
const QString kNew = QStringLiteral("new");

// "report-20261213-034012-345-4711.open": the start time and process id.
qint64 ProcessOf(const QString& fileName)
{
    const QString base = QFileInfo(fileName).completeBaseName();
    // The text after the last '-' is the pid: "report-20261213-034012-345-4711.open" gives 4711;
    // text that is not a number gives 0.
    return base.section(QLatin1Char('-'), -1).toLongLong();
}

bool ProcessAlive(qint64 pid)
{
#ifdef Q_OS_WIN
    // On Windows every pid counts as alive, so ".open" files are never removed there.
    Q_UNUSED(pid);
    return true;
#else
    // Pid 0 or less, including an unparsable name, counts as dead, so its ".open" file is removed.
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
#endif
}

} // namespace

QString EscapeReportValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    // Backslash is escaped first in the same pass, so "a\nb\" (a real line break) becomes
    // "a\\nb\\\\" and decodes back unchanged.
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString UnescapeReportValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A lone backslash at the very end is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value.at(++i);
        // Any other escaped character stands for itself, so "\\x" gives "x".
        out += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    return out;
}

QString ReportFolder()
{
    return ProductAppDataFolder() + QStringLiteral("/Reports");
}

QString ReportInState(const QString& fileName, const QString& state)
{
    const QFileInfo info(fileName);
    // Only the last suffix is replaced: "report-1.new" in state "kept" becomes "report-1.kept" in
    // the same folder.
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') + state;
}

void PruneReports()
{
    QDir folder(ReportFolder());
    QFileInfoList finished;
    // Every "report-*" file that is not ".open" counts as finished, whatever its state.
    for (const QFileInfo& info : folder.entryInfoList({QStringLiteral("report-*")}, QDir::Files)) {
        if (info.suffix() == kOpen) {
            // Left by a station that was killed: nothing was ever written to it.
            if (!ProcessAlive(ProcessOf(info.fileName())))
                QFile::remove(info.filePath());
            continue;
        }
        finished << info;
    }
    // Newest first, with equal times ordered by name descending, so the kept set does not depend
    // on the order the folder lists its files.
    std::sort(finished.begin(), finished.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() != b.lastModified() ? a.lastModified() > b.lastModified()
                                                    : a.fileName() > b.fileName();
    });
    // With 23 finished reports and kKeptReports 20, the three oldest are removed; with 20 or
    // fewer, none are.
    for (qsizetype i = kKeptReports; i < finished.size(); ++i)
        QFile::remove(finished.at(i).filePath());
}

void TCrashReporter::SetSubject(const QString& subject)
{
    FSubject = subject;
    // Each setter re-renders at once, so the crash module never holds an older subject, body or
    // extra information.
    Render();
}

void TCrashReporter::SetBody(const QString& body)
{
    FBody = body;
    Render();
}

void TCrashReporter::SetExtraInfo(const QString& text)
{
    FExtraInfo = text;
    Render();
}

void TCrashReporter::Notify(TErrorReport& report, int action, bool& go) const
{
    if (FHook)
        FHook(report, action, go);
}

void TCrashReporter::Render()
{
    const QString header = QStringLiteral("Version=") + ProgramVersionText() + QLatin1Char('\n') +
                           QStringLiteral("Subject=") + EscapeReportValue(FSubject) + QLatin1Char('\n') +
                           QStringLiteral("Body=") + EscapeReportValue(FBody) + QLatin1Char('\n') +
                           QStringLiteral("ExtraInfo=") + EscapeReportValue(FExtraInfo) + QLatin1Char('\n');
    // The header is handed over as plain bytes while the program is still healthy; the crash path
    // then writes it without building any Qt strings.
    crash::SetHeader(header.toStdString());
}

bool TCrashReporter::Install(const QString& program)
{
    // A second Install keeps the first report file names and program.
    if (FInstalled)
        return true;
    if (!QDir().mkpath(ReportFolder()))
        return false;
    // Pruning comes before the new ".open" file is made, so this process's own file is never among
    // those looked at.
    PruneReports();
    // Time to the millisecond plus the pid gives each start its own name, and ProcessOf later
    // reads the pid back from it.
    const QString base = ReportFolder() + QStringLiteral("/report-") +
                         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) +
                         QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    // The header must be current before the handlers can fire.
    Render();
    FInstalled = crash::InstallHandlers(QFile::encodeName(base + QLatin1Char('.') + kOpen).toStdString(),
                                        QFile::encodeName(base + QLatin1Char('.') + kNew).toStdString(),
                                        QFile::encodeName(program).toStdString());
    return FInstalled;
}

void TCrashReporter::Uninstall()
{
    crash::UninstallHandlers();
    FInstalled = false;
}

bool TCrashReporter::ReportError(const QString& error)
{
    if (!FInstalled)
        return false;
    QString line = error;
    // The error goes into the report as a single line, so line breaks become spaces.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return crash::WriteReportAndLaunch(line.toStdString().c_str());
}

TCrashReporter& CrashReporter()
{
    // One function-local static per process, built on first use.
    static TCrashReporter reporter;
    return reporter;
}

} // namespace vantor
