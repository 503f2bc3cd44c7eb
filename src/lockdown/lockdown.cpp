/*
 * Drives the station lockdown through its shell restrictions, key lock and taskbar, and keeps a
 * JSON state file in step with them. Each step that locks something sets its flag in TLockdown and
 * writes the file before it acts. Each step that unlocks clears its flag and calls FinishIfLifted,
 * which removes the file only once the restrictions, the hidden taskbar and the key lock are all
 * gone. RestoreLockdown reads such a file on a later start and undoes what it lists without a
 * TLockdown. The desktop's BeforeHide callback feeds hidden window ids into the same file.
 */
#include "lockdown/lockdown.h"

#include "core/helpers.h"
#include "core/registry.h"
#include "core/settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>

#include <exception>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcLock, "vantor.lockdown")

// A value as it was found, in the registry store's notation; empty when absent.
QString FoundValue(IRegistry& registry, const TPolicyValue& v)
{
    // An absent value gives an empty result. A DWORD of 1 becomes "dword:1", and any other kind is
    // read as a string, so a string "x" becomes "sz:x".
    const auto kind = registry.RegValueKind(v.Hive, v.Key, v.Name);
    if (!kind)
        return QString();
    if (*kind == RegKind::DWord)
        return QStringLiteral("dword:%1")
            .arg(static_cast<quint32>(registry.RegReadInteger(v.Hive, v.Key, v.Name).value_or(0)));
    return QStringLiteral("sz:") + registry.RegReadString(v.Hive, v.Key, v.Name).value_or(QString());
}

} // namespace

QString LockdownStateFileName()
{
    // A data folder that cannot be made must not stop the lock: the file
    // write then fails and says so in the log.
    try {
        // SettingsFolder may throw when its folder cannot be made; the fallback only builds a path
        // under the product data folder and creates nothing.
        return SettingsFolder() + QStringLiteral("/lockdown.state");
    } catch (const std::exception&) {
        return ProductAppDataFolder() + QStringLiteral("/Vantor Coins/lockdown.state");
    }
}

// FShell is built from *FDesktop, so FDesktop must stay declared before FShell in the class:
// members are initialised in declaration order, not in the order of this list.
TLockdown::TLockdown(IRegistry& registry, Services services)
    : FRegistry(registry), FDesktop(std::move(services.Desktop)),
      FCreateKeyLock(std::move(services.CreateKeyLock)),
      FShell(registry, *FDesktop, services.WindowsVersionCode), FStateFile(std::move(services.StateFile)),
      FVersionCode(services.WindowsVersionCode), FFolderClasses(std::move(services.FolderClasses))
{
    // Runs before the desktop hides windows, so the file already lists them if this process dies
    // while they are hidden. Each id is added once, however often it is hidden.
    FDesktop->BeforeHide = [this](const QList<quint64>& ids) {
        for (quint64 id : ids)
            if (!FHiddenWindows.contains(id))
                FHiddenWindows.append(id);
        SaveState();
    };
}

TLockdown::~TLockdown()
{
    // Every way out lifts the lock, also one that skipped the destroy steps.
    if (FTaskbarHidden)
        ShowTaskbar(true);
    if (FRestricted)
        RemoveShellRestrictions();
    if (FWinLock)
        DeallocaWinLock();
    // The callback captures this; clearing it means no later call through the desktop reaches this
    // object.
    FDesktop->BeforeHide = nullptr;
}

void TLockdown::SaveState()
{
    QJsonObject state;
    state[QStringLiteral("windowsVersionCode")] = FVersionCode;
    state[QStringLiteral("restricted")] = FRestricted;
    state[QStringLiteral("taskbarHidden")] = FTaskbarHidden;
    QJsonArray windows;
    // Window ids go out as decimal strings because JSON numbers are doubles and would lose digits
    // of a 64-bit id above 2^53; RestoreLockdown reads them back with toULongLong.
    for (quint64 id : FHiddenWindows)
        windows.append(QString::number(id));
    state[QStringLiteral("hiddenWindows")] = windows;
    QJsonArray found;
    for (const auto& [value, data] : FFound) {
        QJsonObject entry;
        entry[QStringLiteral("hive")] = RegHiveName(value.Hive);
        entry[QStringLiteral("key")] = value.Key;
        entry[QStringLiteral("name")] = value.Name;
        // An absent value is stored as JSON null rather than as an empty string.
        entry[QStringLiteral("found")] = data.isEmpty() ? QJsonValue() : QJsonValue(data);
        found.append(entry);
    }
    state[QStringLiteral("registryFound")] = found;
    state[QStringLiteral("keyLock")] = QString::fromLatin1(FKeyLockState.toBase64());
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous state file intact.
    QSaveFile file(FStateFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(state).toJson()) < 0 || !file.commit())
        qCWarning(lcLock).noquote() << "lockdown: cannot write the state file" << FStateFile
                                    << file.errorString();
}

void TLockdown::FinishIfLifted()
{
    // While any of the three is still set, the file and the saved lists stay.
    if (FRestricted || FTaskbarHidden || FWinLock)
        return;
    FHiddenWindows.clear();
    FKeyLockState.clear();
    if (QFile::exists(FStateFile) && !QFile::remove(FStateFile))
        qCWarning(lcLock).noquote() << "lockdown: cannot remove the state file" << FStateFile;
}

void TLockdown::ApplyShellRestrictions()
{
    // The found values are taken before any write. The flag and the file are saved before FShell
    // touches the registry, so a crash part way through still leaves a file that says the shell is
    // restricted.
    FFound.clear();
    for (const TPolicyValue& value : StartPolicyValues(FVersionCode))
        FFound.append({value, FoundValue(FRegistry, value)});
    FRestricted = true;
    SaveState();
    FShell.ApplyShellRestrictions();
}

void TLockdown::AllocaWinLock()
{
    // A missing factory or a null result leaves no key lock: nothing is saved and no failures are
    // recorded.
    FWinLock = FCreateKeyLock ? FCreateKeyLock() : nullptr;
    if (!FWinLock)
        return;
    // The lock's saved state goes into the file before Apply changes anything, so a later start
    // can pass it to RestoreKeyLockState.
    FKeyLockState = FWinLock->SavedState();
    SaveState();
    FWinLock->Apply(StationWinLockSettings());
    FLockFailures = FWinLock->Failures();
    for (const QString& failure : FLockFailures)
        qCWarning(lcLock).noquote() << "key lock: cannot block" << failure << "(another program holds it)";
}

void TLockdown::ShowTaskbar(bool show)
{
    // Hiding records the flag before the taskbar goes, and showing clears it only after the
    // taskbar is back, so the file covers every moment the taskbar may be hidden.
    if (!show) {
        FTaskbarHidden = true;
        SaveState();
    }
    FShell.ShowTaskbar(show);
    if (show) {
        FTaskbarHidden = false;
        FinishIfLifted();
    }
}

void TLockdown::CloseFolderWindows()
{
    FShell.CloseFolderWindows(FFolderClasses);
}

void TLockdown::RemoveShellRestrictions()
{
    FShell.RemoveShellRestrictions();
    // The flag is cleared once all removal steps have been attempted, whatever their result.
    FRestricted = false;
    FinishIfLifted();
}

void TLockdown::DeallocaWinLock()
{
    try {
        FWinLock.reset();
    } catch (...) {
        // Freeing the lock never stops the destroy steps.
    }
    // With the lock gone, the file goes too if the shell and the taskbar are already lifted.
    FinishIfLifted();
}

std::unique_ptr<TLockdown> CreateLockdown(IRegistry& registry)
{
    TLockdown::Services services;
    services.Desktop = CreateShellDesktop();
    services.CreateKeyLock = [] { return CreateKeyLock(); };
    services.StateFile = LockdownStateFileName();
    services.WindowsVersionCode = WindowsVersionCode();
    try {
        // A settings file that cannot be read gives the default class list instead of failing the
        // lockdown.
        services.FolderClasses = FolderWindowClasses(SettingsFileName());
    } catch (const std::exception&) {
        services.FolderClasses = DefaultFolderWindowClasses();
    }
    return std::make_unique<TLockdown>(registry, std::move(services));
}

bool RestoreLockdown(const QString& stateFile, IRegistry& registry, IShellDesktop& desktop)
{
    QFile file(stateFile);
    // No file means the last run ended with nothing locked.
    if (!file.exists())
        return false;
    QJsonObject state;
    // A file that cannot be opened or parsed leaves an empty object, so every lookup below takes
    // its default.
    if (file.open(QIODevice::ReadOnly))
        state = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // A file that cannot be read still means a locked desktop: lift everything.
    const int code = state.value(QStringLiteral("windowsVersionCode")).toInt(WindowsVersionCode());
    qCInfo(lcLock).noquote() << "lockdown: restoring what an earlier run left locked (" << stateFile << ")";
    QList<quint64> windows;
    for (const QJsonValue& id : state.value(QStringLiteral("hiddenWindows")).toArray())
        windows.append(id.toString().toULongLong());
    // Hidden windows come back first, then the taskbar, the policy values and the key lock
    // settings.
    desktop.ShowHiddenWindows(windows);
    TShellRestrictions shell(registry, desktop, code);
    shell.ShowTaskbar(true);
    const bool ok = shell.RemoveShellRestrictions();
    RestoreKeyLockState(QByteArray::fromBase64(state.value(QStringLiteral("keyLock")).toString().toLatin1()));
    // Only the registry result decides whether the file stays; the function returns true either
    // way, since a file was found.
    if (!ok) {
        qCWarning(lcLock) << "lockdown: the restore was not complete; the state file is kept";
        return true;
    }
    if (!QFile::remove(stateFile))
        qCWarning(lcLock).noquote() << "lockdown: cannot remove the state file" << stateFile;
    return true;
}

} // namespace vantor
