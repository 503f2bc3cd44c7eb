// The Qt side of the Explorer shell backend.
#include "lockdown/desktop_win.h"

#include "core/ansi.h"
#include "lockdown/shell_win.h"

namespace vantor {

namespace {

class TWinDesktop final : public IShellDesktop
{
public:
    void EnableDesktopIcons(bool enable) override { win::EnableDesktopIcons(enable); }
    void EnableStartButton(bool enable) override { win::EnableTaskbarStartButton(enable); }
    void ShowTaskbar(bool show) override { win::ShowTaskbarWindows(show); }
    int CloseFolderWindows(const QStringList& classes) override
    {
        std::vector<std::string> names;
        for (const QString& name : classes)
            names.push_back(ToAnsi(name).toStdString());
        return win::CloseWindowsOfClasses(names);
    }
    // Explorer is ended so that, started again, it reads the policies anew.
    void EndShellAtExit() override { win::KillProcessByName("Explorer.Exe"); }
    // Windows hides nothing by handle that a restore would need: the taskbar is found by class.
    void ShowHiddenWindows(const QList<quint64>&) override {}
};

} // namespace

std::unique_ptr<IShellDesktop> CreateWinDesktop()
{
    return std::make_unique<TWinDesktop>();
}

bool KillProcessByName(const QString& name)
{
    return win::KillProcessByName(ToAnsi(name).toStdString());
}

} // namespace vantor
