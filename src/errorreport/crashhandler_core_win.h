#pragma once

#include <string>

// The Windows side of the crash reporter, free of Qt: an unhandled SEH
// exception, std::terminate and abort write the report to a file opened in
// advance, start the report process and end the process with exit code 70.
namespace vantor::win::crash {

struct TCrashSetup
{
    std::wstring OpenPath;       // the report file, opened now
    std::wstring NewPath;        // its name once written
    std::wstring Program;        // started as: Program --report NewPath
    int (*Language)() = nullptr; // the station language number at the crash
};

constexpr unsigned kCrashExitCode = 70;

bool InstallHandlers(const TCrashSetup& setup);
void UninstallHandlers();
// The fixed part of the report ("key=value" lines), swapped in whole.
void SetHeader(const std::string& header);
// Writes the report with `error` and the current stack and starts the report
// process; only the first call in a process does anything. False when no
// report was written.
bool WriteReportAndLaunch(const char* error);

} // namespace vantor::win::crash
