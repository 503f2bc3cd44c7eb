/*
 * Builds the shell policy values written at lock and unlock time, reads the folder window classes
 * from the settings, and applies or removes the shell restrictions through the registry and the
 * desktop interface. TShellRestrictions holds only references and the version code, so it can be
 * made for a single call, as RestoreLockdown does. Every write is attempted in table order; a
 * failure only turns the result false and is logged. The client folder helpers create their
 * folders on demand and throw when they cannot.
 */
#include "lockdown/shellrestrictions.h"

#include "core/helpers.h"
#include "core/inifile.h"
#include "lockdown/desktop.h"
#include "lockdown/startlibrary.h"

#include <QDir>
#include <QLoggingCategory>

#include <stdexcept>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcShell, "vantor.lockdown")

constexpr int kWindowsXP = 6;

} // namespace

QList<TPolicyValue> StartPolicyValues(int code)
{
    QList<TPolicyValue> values;
    const auto user = RegHive::CurrentUser;
    // Version code 6 leaves out these two values, so the list has 13 entries there and 15
    // elsewhere.
    if (code != kWindowsXP) {
        values.append({user, kExplorerPolicies, QStringLiteral("NoClose"), 1});
        values.append({user, kExplorerPolicies, QStringLiteral("NoLogOff"), 1});
    }
    for (const char* name : {"NoRun", "NoAddPrinter", "NoDeletePrinter", "NoFolderOptions", "NoNetHood",
                             "NoViewContextMenu", "NoControlPanel"})
        values.append({user, kExplorerPolicies, QString::fromLatin1(name), 1});
    values.append({user, kComDlg32Policies, QStringLiteral("NoPlacesBar"), 1});
    values.append({user, kComDlg32Policies, QStringLiteral("NoFileMRU"), 1});
    for (const char* name : {"DisableChangePassword", "DisableLockWorkstation", "DisableTaskMgr"})
        values.append({user, kSystemPolicies, QString::fromLatin1(name), 1});
    // The only LocalMachine value, and the only one written as 255 rather than 1.
    values.append({RegHive::LocalMachine, kExplorerPolicies, QStringLiteral("NoDriveTypeAutorun"), 255});
    return values;
}

QList<TPolicyValue> ExitPolicyValues(int code)
{
    QList<TPolicyValue> values;
    const auto user = RegHive::CurrentUser;
    if (code != kWindowsXP) {
        values.append({user, kExplorerPolicies, QStringLiteral("NoClose"), 0});
        values.append({user, kExplorerPolicies, QStringLiteral("NoLogOff"), 0});
    }
    // Resets to 0 more names than the start list sets, among them NoFileUrl, NoDrives and
    // NoViewOnDrive: 17 values, or 15 on version code 6.
    for (const char* name : {"NoFileUrl", "NoRun", "NoAddPrinter", "NoDeletePrinter", "NoFolderOptions",
                             "NoNetHood", "NoViewContextMenu", "NoControlPanel", "NoDrives", "NoViewOnDrive"})
        values.append({user, kExplorerPolicies, QString::fromLatin1(name), 0});
    values.append({user, kComDlg32Policies, QStringLiteral("NoPlacesBar"), 0});
    values.append({user, kComDlg32Policies, QStringLiteral("NoFileMRU"), 0});
    for (const char* name : {"DisableChangePassword", "DisableLockWorkstation", "DisableTaskMgr"})
        values.append({user, kSystemPolicies, QString::fromLatin1(name), 0});
    // "NoDriveTypeAutorun" stays as set at start.
    return values;
}

QStringList DefaultFolderWindowClasses()
{
    return {
        QStringLiteral("CabinetWClass"),  QStringLiteral("Nautilus"), QStringLiteral("org.gnome.Nautilus"),
        QStringLiteral("Thunar"),         QStringLiteral("Pcmanfm"),  QStringLiteral("pcmanfm-qt"),
        QStringLiteral("Caja"),           QStringLiteral("Nemo"),     QStringLiteral("dolphin"),
        QStringLiteral("org.kde.dolphin")};
}

QStringList FolderWindowClasses(const QString& settingsFile)
{
    // An absent key reads as empty and ends in the default list.
    const QString text =
        TIniFile(settingsFile).ReadString(kLockdownSection, kFolderWindowClassesKey, QString());
    QStringList classes;
    for (const QString& part :
         QString(text).replace(QLatin1Char(','), QLatin1Char(';')).split(QLatin1Char(';'))) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            classes.append(name);
    }
    return classes.isEmpty() ? DefaultFolderWindowClasses() : classes;
}

TShellRestrictions::TShellRestrictions(IRegistry& registry, IShellDesktop& desktop, int windowsVersionCode)
    : FRegistry(registry), FDesktop(desktop), FVersionCode(windowsVersionCode)
{
}

bool TShellRestrictions::Write(const TPolicyValue& value)
{
    // The log line forms the full path by plain concatenation, which works because each key
    // constant ends with a backslash.
    if (FRegistry.RegWriteInteger(value.Hive, value.Key, value.Name, value.Value))
        return true;
    qCWarning(lcShell).noquote() << "shell restrictions: cannot write"
                                 << RegHiveName(value.Hive) + QLatin1Char('\\') + value.Key + value.Name
                                 << "=" << value.Value;
    return false;
}

bool TShellRestrictions::ApplyShellRestrictions()
{
    // The desktop is disabled before any write, whatever the writes later return.
    FDesktop.EnableDesktopIcons(false);
    FDesktop.EnableStartButton(false);
    bool ok = true;
    for (const TPolicyValue& value : StartPolicyValues(FVersionCode))
        ok = Write(value) && ok;
    return ok;
}

bool TShellRestrictions::RemoveShellRestrictions()
{
    // The desktop folder goes back to the default before the icons are enabled again.
    bool ok = SetDesktopFolder(kDefaultDesktopFolder);
    FDesktop.EnableDesktopIcons(true);
    for (const TPolicyValue& value : ExitPolicyValues(FVersionCode))
        ok = Write(value) && ok;
    // Called after all exit values are written; its result is not part of ok.
    FDesktop.EndShellAtExit();
    return ok;
}

void TShellRestrictions::ShowTaskbar(bool show)
{
    FDesktop.ShowTaskbar(show);
    // The Start button follows the taskbar: disabled when hidden, enabled when shown.
    FDesktop.EnableStartButton(show);
}

void TShellRestrictions::CloseFolderWindows(const QStringList& classes)
{
    const int asked = FDesktop.CloseFolderWindows(classes);
    // Only a nonzero count is logged.
    if (asked > 0)
        qCInfo(lcShell) << "shell restrictions: asked" << asked << "folder windows to close";
}

bool TShellRestrictions::SetDesktopFolder(const QString& path)
{
    // Written as an expandable string, so the %USERPROFILE% in the default path resolves for each
    // account.
    if (FRegistry.RegWriteExpandString(RegHive::CurrentUser, kUserShellFolders, QStringLiteral("Desktop"),
                                       path))
        return true;
    qCWarning(lcShell).noquote() << "shell restrictions: cannot write the desktop folder" << path;
    return false;
}

QString ClientFolder()
{
    const QString folder = ProductAppDataFolder() + QStringLiteral("/Vantor Client");
    // A fresh account has no product folder yet: the parents are made too.
    if (!QDir(folder).exists() && !QDir().mkpath(folder))
        throw std::runtime_error(
            ("Cannot create folder " + QDir::toNativeSeparators(folder)).toLocal8Bit().toStdString());
    return folder;
}

QString ClientTempFolder()
{
    return ClientFolder() + QStringLiteral("/Temp");
}

void StartShellRestrictions()
{
    // The library is loaded before the temp folder is made, so a throw below leaves it loaded
    // until StopShellRestrictions.
    LoadStartLibrary();
    const QString temp = ClientTempFolder();
    // ClientTempFolder has already made the client folder, so only Temp itself can be missing
    // here.
    if (!QDir(temp).exists() && !QDir().mkpath(temp))
        throw std::runtime_error(
            ("Cannot create folder " + QDir::toNativeSeparators(temp)).toLocal8Bit().toStdString());
}

void StopShellRestrictions()
{
    FreeStartLibrary();
}

} // namespace vantor
