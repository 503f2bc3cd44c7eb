#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace vantor {

// Actions of the crash reporter. The action hook is called before and after
// each one; a false flag at a "before" action stops that action.
enum TReportAction : int {
    atSavingReport = 2, // before the completed report replaces the raw one
    atSavedReport = 3,
    atSendingEmail = 4, // just before the report is mailed
    atSentEmail = 5,    // after mailing; the flag tells whether it went out
};

// What the reporter puts on the mail.
struct TReportOptions
{
    QString Subject;
    QString Body;
    QString SmtpHost; // empty: nothing is sent
    int SmtpPort = 25;
    QString Sender; // empty: the null sender
    QStringList Recipients;
};

// One report file, as the report mode and the offer at start handle it.
struct TErrorReport
{
    QString FileName;
    QString Language; // code of the station language at the time of the error
    QString Error;
    TReportOptions Options;
};

using TReportActionHook = std::function<void(TErrorReport& report, int action, bool& go)>;

// The station's crash reporter: one per process, because the fatal-signal
// path has nothing but process-wide state to work with.
class TCrashReporter
{
public:
    // Subject and body used by the next report; the extra information is a
    // field of every report.
    void SetSubject(const QString& subject);
    void SetBody(const QString& body);
    void SetExtraInfo(const QString& text);
    QString Subject() const { return FSubject; }
    QString Body() const { return FBody; }
    QString ExtraInfo() const { return FExtraInfo; }

    void SetActionHook(TReportActionHook hook) { FHook = std::move(hook); }
    // Calls the hook; without one every action goes on.
    void Notify(TErrorReport& report, int action, bool& go) const;

    // Catches fatal signals and std::terminate from now on: opens this
    // process's report file in the reports folder and remembers `program`,
    // which is started in report mode after a crash. False when the reports
    // folder cannot be made (errors are then not reported).
    bool Install(const QString& program);
    // Removes the unused report file and the handlers (a normal end).
    void Uninstall();
    bool Installed() const { return FInstalled; }

    // An error that the program caught but cannot go on from (an exception out
    // of an event handler): writes the report and starts the report process.
    // Only the first one is reported. False when nothing could be written.
    bool ReportError(const QString& error);

private:
    void Render();

    QString FSubject = QStringLiteral("Vantor Coins error report");
    QString FBody;
    QString FExtraInfo;
    TReportActionHook FHook;
    bool FInstalled = false;
};

TCrashReporter& CrashReporter();

// The process exit code after a crash that the reporter handled.
constexpr int kCrashExitCode = 70;

// Reports folder: ProductAppDataFolder + "/Reports". Only the newest
// kKeptReports reports stay, so a crash loop cannot fill the disk.
QString ReportFolder();
constexpr int kKeptReports = 20;
// Removes the oldest finished reports beyond kKeptReports.
void PruneReports();

// Report file names end in a state: ".open" (opened in advance by a running
// station), ".new" (written by a crash), ".unsent" (mailing failed: offered
// once at the next start), ".kept" (kept for the staff). A sent one is removed.
QString ReportInState(const QString& fileName, const QString& state);

// Escaping of one-line values in the report file.
QString EscapeReportValue(const QString& value);
QString UnescapeReportValue(const QString& value);

} // namespace vantor
