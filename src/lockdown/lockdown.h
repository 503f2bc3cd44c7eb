#pragma once

#include "lockdown/desktop.h"
#include "lockdown/keylock.h"
#include "lockdown/shellrestrictions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vantor {

class IRegistry;

// The lockdown state file in the station's data folder.
QString LockdownStateFileName();

// The station's lockdown while the login window lives: the shell
// restrictions, the key lock and the taskbar, with the state file that lets a
// later start undo them when this one could not. Before it changes anything it
// writes what it is about to change; the file goes once everything is lifted.
class TLockdown
{
public:
    struct Services
    {
        std::unique_ptr<IShellDesktop> Desktop;
        std::function<std::unique_ptr<IKeyLock>()> CreateKeyLock;
        QString StateFile;
        int WindowsVersionCode = -1;
        QStringList FolderClasses;
    };

    TLockdown(IRegistry& registry, Services services);
    // Lifts whatever is still set.
    ~TLockdown();
    TLockdown(const TLockdown&) = delete;
    TLockdown& operator=(const TLockdown&) = delete;

    void ApplyShellRestrictions();
    void AllocaWinLock();
    void ShowTaskbar(bool show);
    void CloseFolderWindows();
    void RemoveShellRestrictions();
    void DeallocaWinLock();

    // Combinations the key lock could not block.
    QStringList LockFailures() const { return FLockFailures; }
    IShellDesktop& Desktop() { return *FDesktop; }

private:
    void SaveState();
    void FinishIfLifted();

    IRegistry& FRegistry;
    std::unique_ptr<IShellDesktop> FDesktop;
    std::function<std::unique_ptr<IKeyLock>()> FCreateKeyLock;
    std::unique_ptr<IKeyLock> FWinLock;
    TShellRestrictions FShell;
    QString FStateFile;
    int FVersionCode;
    QStringList FFolderClasses;
    QStringList FLockFailures;
    // What is set now, and what the state file holds.
    bool FRestricted = false;
    bool FTaskbarHidden = false;
    QList<quint64> FHiddenWindows;
    QByteArray FKeyLockState;
    QList<QPair<TPolicyValue, QString>> FFound;
};

// The lockdown of this session with the platform's backends and the settings' folder classes.
std::unique_ptr<TLockdown> CreateLockdown(IRegistry& registry);

// Undoes what the state file says a station left locked: the taskbar and the
// hidden windows shown, the shell restrictions removed, the key lock's saved
// settings put back; the file is removed when that is done. False when there
// was no file; a restore with failures keeps the file and logs them.
bool RestoreLockdown(const QString& stateFile, IRegistry& registry, IShellDesktop& desktop);

} // namespace vantor
