#include "station/programstart.h"

#include "core/helpers.h"
#include "core/messagebox.h"
#include "errorreport/reportmode.h"
#include "i18n/texttable.h"
#include "server/exchange.h"

#include <QGuiApplication>

#include <cstdio>
#include <exception>

namespace vantor {

bool StartModules(IMessageBox& box)
{
    // The update service's interface is registered first, with the update check.
    try {
        CreateDataFolders();
        InitServerLink();
    } catch (const std::exception& e) {
        box.Error(QString::fromLocal8Bit(e.what()));
        return false;
    }
    // A missing customer language file is reported; the station goes on.
    const QString textError = InitTextTable();
    if (!textError.isEmpty())
        box.Error(textError);
    // Then the shell-restriction module's start-up (the client folders) and the
    // login module's: ProgramVersion is a constant; the error report hook and
    // the crash handlers.
    InstallErrorReport();
    return true;
}

bool InteractiveDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void NotifyAlreadyRunning(IMessageBox& box)
{
    std::fprintf(stderr, "%s\n", kAlreadyRunningText.toLocal8Bit().constData());
    std::fflush(stderr);
    if (InteractiveDisplay())
        box.Plain(kAlreadyRunningText);
}

} // namespace vantor
