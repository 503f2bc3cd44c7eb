#pragma once

#include <string>

// The process side of the crash reporter, free of Qt: what runs in a crashed
// process must be async-signal-safe, so everything it writes is prepared here
// in advance.
namespace vantor::crash {

// Opens `openPath` for the report, installs the fatal-signal handlers (on an
// alternate stack) and the terminate handler. After a crash the file is
// renamed to `newPath` and `program` is started with "--report" newPath.
bool InstallHandlers(const std::string& openPath, const std::string& newPath, const std::string& program);
void UninstallHandlers();
// The fixed part of the report ("key=value" lines), swapped in whole.
void SetHeader(const std::string& header);
// Writes the report with `error` and the current stack, starts the report
// process; only the first call in a process does anything. False when no
// report was written.
bool WriteReportAndLaunch(const char* error);

} // namespace vantor::crash
