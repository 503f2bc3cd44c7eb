#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantor {

// What became of a report.
enum class TReportOutcome { Sent, Kept, Unsent, Unreadable };

// Completes a raw report (symbol names, settings), asks through the action
// hook and mails it. A sent report is removed; a cancelled one, or one that
// is only kept (no mail server), becomes ".kept"; one that could not be
// mailed becomes ".unsent", or ".kept" when it was `offered` already.
TReportOutcome ProcessReport(const QString& fileName, bool offered);

// The "--report <file>" switch of the report mode; nullopt without it, an
// empty text when the file is missing.
std::optional<QString> ReportModeFile(const QStringList& arguments);

// The report mode: a fresh process started by a crashed station. It takes no
// single-instance lock, sets no lockdown and talks to no suite server; the
// language comes from the report. Returns the exit code (2 for a file that is
// not a report of the reports folder).
int RunReportMode(const QString& fileName);

// The login module's start-up step: the action hook, then the crash handlers.
void InstallErrorReport();

// Offers every report that could not be mailed before, once; called after
// the login window is shown.
void OfferUnsentReports();

} // namespace vantor
