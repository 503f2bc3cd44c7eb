#pragma once

#include "core/registry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantor {

class IShellDesktop;

inline const QString kExplorerPolicies =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\");
inline const QString kComDlg32Policies =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\ComDlg32\\");
inline const QString kSystemPolicies =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\");
inline const QString kUserShellFolders =
    QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders\\");
inline const QString kDefaultDesktopFolder = QStringLiteral("%USERPROFILE%\\Desktop");

// One policy value of the shell restrictions.
struct TPolicyValue
{
    RegHive Hive;
    QString Key;
    QString Name;
    int Value;
};

// The values written at start and at exit, in the table's order; "NoClose"
// and "NoLogOff" are left out on Windows XP (version code 6).
QList<TPolicyValue> StartPolicyValues(int windowsVersionCode);
QList<TPolicyValue> ExitPolicyValues(int windowsVersionCode);

// The window classes of folder windows: the settings key below, a list
// separated by ";" (or ","), else the default.
inline const QString kLockdownSection = QStringLiteral("Lockdown");
inline const QString kFolderWindowClassesKey = QStringLiteral("FolderWindowClasses");
QStringList DefaultFolderWindowClasses();
QStringList FolderWindowClasses(const QString& settingsFile);

// The shell restrictions: policy values, desktop, taskbar and folder windows.
// Every step is attempted even when an earlier one failed; failures are
// logged, so the desktop is never left half locked or half unlocked.
class TShellRestrictions
{
public:
    TShellRestrictions(IRegistry& registry, IShellDesktop& desktop, int windowsVersionCode);

    // False when a write failed (all were attempted).
    bool ApplyShellRestrictions();
    bool RemoveShellRestrictions();
    void ShowTaskbar(bool show);
    void CloseFolderWindows(const QStringList& classes);
    bool SetDesktopFolder(const QString& path);

private:
    bool Write(const TPolicyValue& value);

    IRegistry& FRegistry;
    IShellDesktop& FDesktop;
    int FVersionCode;
};

// The client folders: ProductAppDataFolder + "/Vantor Client" and its "Temp".
// ClientFolder creates its folder (with its parents) when missing.
QString ClientFolder();
QString ClientTempFolder();
// The module start-up: the client folders (throws std::runtime_error naming
// the folder that cannot be made) and, on Windows Vista and later, the
// start-up library from the system folder.
void StartShellRestrictions();
void StopShellRestrictions();

} // namespace vantor
