#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace vantor {

// The shell's windows and processes, as the shell restrictions touch them.
// Windows: the Explorer desktop, taskbar and Start buttons. X11: the desktop
// and dock (panel) windows of EWMH; the station's own windows are never touched.
class IShellDesktop
{
public:
    virtual ~IShellDesktop() = default;

    // The desktop icon view (X11: the desktop windows, unmapped and mapped again).
    virtual void EnableDesktopIcons(bool enable) = 0;
    // The Start button inside the taskbar.
    virtual void EnableStartButton(bool enable) = 0;
    // The taskbar and the separate Start button (X11: the dock windows).
    virtual void ShowTaskbar(bool show) = 0;
    // Asks every top-level window whose class is in `classes` to close; how many were asked.
    virtual int CloseFolderWindows(const QStringList& classes) = 0;
    // What the shell restrictions do last at exit: Windows ends Explorer so it
    // reads the policies again; elsewhere nothing is ended.
    virtual void EndShellAtExit() = 0;
    // Shows again windows hidden by a station that did not end normally.
    virtual void ShowHiddenWindows(const QList<quint64>& ids) = 0;

    // Told the windows about to be hidden, before they are; the state file keeps them.
    std::function<void(const QList<quint64>& ids)> BeforeHide;
};

// The desktop of this session: X11 when the station shows its windows there,
// Windows on Windows, otherwise (offscreen, Wayland) nothing to lock.
std::unique_ptr<IShellDesktop> CreateShellDesktop();
// The same, chosen by the X11 display alone (the restore switch runs without windows).
std::unique_ptr<IShellDesktop> CreateShellDesktopForRestore();

// Terminates every running process whose executable file name (or whole
// path) is `name`, ASCII case ignored. The outcome of the last attempt; false
// when none matched.
bool KillProcessByName(const QString& name);

} // namespace vantor
