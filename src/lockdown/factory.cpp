// The one place that picks the lockdown backends of the platform.
#include "lockdown/desktop.h"
#include "lockdown/keylock.h"

#if defined(_WIN32)
#include "lockdown/desktop_win.h"
#include "lockdown/keylock_win.h"
#else
#include "lockdown/desktop_x11.h"
#include "lockdown/keylock_x11.h"

#include <QGuiApplication>
#endif

namespace vantor {

namespace {

// Nothing to lock: no desktop of a shell on this display (offscreen, Wayland).
class TNoDesktop final : public IShellDesktop
{
public:
    void EnableDesktopIcons(bool) override {}
    void EnableStartButton(bool) override {}
    void ShowTaskbar(bool) override {}
    int CloseFolderWindows(const QStringList&) override { return 0; }
    void EndShellAtExit() override {}
    void ShowHiddenWindows(const QList<quint64>&) override {}
};

#if !defined(_WIN32)
bool OnX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
#endif

} // namespace

std::unique_ptr<IShellDesktop> CreateShellDesktop()
{
#if defined(_WIN32)
    return CreateWinDesktop();
#else
    if (OnX11())
        if (auto desktop = CreateX11Desktop())
            return desktop;
    return std::make_unique<TNoDesktop>();
#endif
}

std::unique_ptr<IShellDesktop> CreateShellDesktopForRestore()
{
#if defined(_WIN32)
    return CreateWinDesktop();
#else
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        if (auto desktop = CreateX11Desktop())
            return desktop;
    return std::make_unique<TNoDesktop>();
#endif
}

std::unique_ptr<IKeyLock> CreateKeyLock()
{
#if defined(_WIN32)
    return CreateWinKeyLock();
#else
    if (OnX11())
        return CreateX11KeyLock();
    return nullptr;
#endif
}

void RestoreKeyLockState(const QByteArray& saved)
{
#if defined(_WIN32)
    RestoreWinKeyLockState(saved);
#else
    // X11 grabs end with the process that held them: nothing is left to undo.
    (void)saved;
#endif
}

} // namespace vantor
