// The crash reporter's process side on Windows: the paths arrive in the local
// 8-bit encoding (QFile::encodeName) and go to the Win32 core as UTF-16.
#include "errorreport/crashhandler.h"

#include "errorreport/crashhandler_core_win.h"
#include "i18n/texttable.h"

#include <QString>

namespace vantor::crash {

namespace {

std::wstring Wide(const std::string& path)
{
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size())).toStdWString();
}

} // namespace

bool InstallHandlers(const std::string& openPath, const std::string& newPath, const std::string& program)
{
    win::crash::TCrashSetup setup;
    setup.OpenPath = Wide(openPath);
    setup.NewPath = Wide(newPath);
    setup.Program = Wide(program);
    setup.Language = StationLanguage;
    return win::crash::InstallHandlers(setup);
}

void UninstallHandlers()
{
    win::crash::UninstallHandlers();
}

void SetHeader(const std::string& header)
{
    win::crash::SetHeader(header);
}

bool WriteReportAndLaunch(const char* error)
{
    return win::crash::WriteReportAndLaunch(error);
}

} // namespace vantor::crash
