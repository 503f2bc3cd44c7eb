/*
 * Start-up helpers the program runs around the login window. StartModules runs the module start
 * steps in order: a failure creating the data folders, opening the server link or starting the
 * shell restrictions stops the start, while a text table error is only reported.
 * RestoreLeftLockdown and RunRestoreDesktop undo a lockdown from its state file. The latter is a
 * separate run that first takes the single-instance lock, so it never touches a running station's
 * lockdown.
 */
#include "station/programstart.h"

#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/registry.h"
#include "core/singleinstance.h"
#include "core/uacaccess.h"
#include "errorreport/reportmode.h"
#include "i18n/texttable.h"
#include "lockdown/lockdown.h"
#include "server/exchange.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <exception>

namespace vantor {

bool StartModules(IMessageBox& box)
{
    // The update service's client is written by hand: it has no interface to register.
    try {
        CreateDataFolders();
        InitServerLink();
    } catch (const std::exception& e) {
        box.Error(QString::fromLocal8Bit(e.what()));
        return false;
    }
    // A missing customer language file is reported; the station goes on.
    const QString textError = InitTextTable();
    // An empty text means the text table loaded.
    if (!textError.isEmpty())
        box.Error(textError);
    // The shell-restriction module's start-up: the client folders.
    try {
        StartShellRestrictions();
    } catch (const std::exception& e) {
        box.Error(QString::fromLocal8Bit(e.what()));
        return false;
    }
    // Then the login module's: ProgramVersion is a constant; the error report
    // hook and the crash handlers.
    InstallErrorReport();
    return true;
}

bool EnsureElevatedAccess(TUACAccess& access)
{
    // Before Vista there is no UAC to pass, so no elevated server is started and the start goes
    // on.
    if (!access.IsVistaOrLater())
        return true;
    return access.EnsureUACAccess(true);
}

void RestoreLeftLockdown(IRegistry& registry)
{
    try {
        const QString stateFile = LockdownStateFileName();
        // No state file means no lockdown was left behind.
        if (!QFile::exists(stateFile))
            return;
        const std::unique_ptr<IShellDesktop> desktop = CreateShellDesktop();
        RestoreLockdown(stateFile, registry, *desktop);
    } catch (const std::exception& e) {
        // A failed restore is only written to the error output; the start goes on with whatever
        // lockdown remains.
        std::fprintf(stderr, "Vantor Coins: the left lockdown cannot be restored: %s\n", e.what());
    }
}

int RunRestoreDesktop(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("VantorCoins"));
    // A running station's lock is its own: it lifts it when it closes.
    const std::unique_ptr<ISingleInstance> instance = CreateSingleInstance(QStringLiteral("VantorCoins"));
    // Any claim other than Acquired means another copy holds the lock.
    if (instance->Acquire() != TInstanceClaim::Acquired) {
        std::fprintf(stderr, "Vantor Coins is running: close it to unlock the desktop.\n");
        return 1;
    }
    int result = 0;
    try {
        const std::unique_ptr<TElevatedRegistry> registry = CreateStationRegistry();
        const QString stateFile = LockdownStateFileName();
        if (!QFile::exists(stateFile)) {
            std::fprintf(stderr, "Vantor Coins: no lockdown to restore.\n");
        } else if (EnsureElevatedAccess(registry->Access())) {
            const std::unique_ptr<IShellDesktop> desktop = CreateShellDesktopForRestore();
            RestoreLockdown(stateFile, *registry, *desktop);
            // A state file still present after the restore counts as an incomplete restore and
            // gives exit code 1.
            result = QFile::exists(stateFile) ? 1 : 0;
            std::fprintf(stderr, result == 0 ? "Vantor Coins: desktop restored.\n"
                                             : "Vantor Coins: the restore was not complete.\n");
        } else {
            // Without elevated access nothing is restored.
            result = 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Vantor Coins: %s\n", e.what());
        result = 1;
    }
    // Reached on every path, including after a caught exception, so the lock is always released.
    instance->Release();
    return result;
}

bool InteractiveDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void NotifyAlreadyRunning(IMessageBox& box)
{
    // Flushed before the box so the text shows even where no person can answer a box.
    std::fprintf(stderr, "%s\n", kAlreadyRunningText.toLocal8Bit().constData());
    std::fflush(stderr);
    if (InteractiveDisplay())
        box.Plain(kAlreadyRunningText);
}

} // namespace vantor
