// The login window's create and destroy steps reach the lockdown in the order of the design.
#include "core/registry_memory.h"
#include "lockdown/lockdown.h"
#include "server/netscan_fake.h"
#include "station/loginwindow.h"

#include "fake_messagebox.h"
#include "recording.h"
#include "station_fixture.h"
#include "testenv.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

// The real TLockdown runs inside the login window, but its desktop and key lock are recorders.
// They write to the same log as the registry, so one list shows the order of every side effect of
// construction and destruction.
TEST(LockdownOrder, FormCreateAndFormDestroy)
{
    InstallLanguageFiles();
    QTemporaryDir dir;
    TMemoryRegistry store;
    QStringList log;
    RecordingRegistry registry(store, log);
    FakeMessageBox box;
    FakeNetworkList network;
    // Counts calls of ReleaseUACAccess; the end of the test requires exactly one, made as the very
    // last logged step.
    int released = 0;
    TLoginWindowServices services;
    services.CreateLockdown = [&](IRegistry& r) {
        TLockdown::Services s;
        s.Desktop = std::make_unique<RecordingDesktop>(log);
        s.CreateKeyLock = [&log] { return std::make_unique<RecordingKeyLock>(log); };
        s.StateFile = dir.filePath(QStringLiteral("lockdown.state"));
        // The same -1 is passed to StartPolicyValues and ExitPolicyValues below, so the expected
        // policy writes are built for the version code the lockdown was given.
        s.WindowsVersionCode = -1;
        s.FolderClasses = {QStringLiteral("CabinetWClass"), QStringLiteral("Thunar")};
        return std::make_unique<TLockdown>(r, std::move(s));
    };
    services.ReleaseUACAccess = [&] {
        log << QStringLiteral("ReleaseUACAccess");
        ++released;
    };

    // On create: icons and the start button go off before any policy write. The key lock is saved
    // before it is applied. The folder windows of both FolderClasses entries are closed last,
    // joined by a comma.
    QStringList expected = {QStringLiteral("EnableDesktopIcons 0"), QStringLiteral("EnableStartButton 0")};
    for (const TPolicyValue& v : StartPolicyValues(-1))
        expected << QStringLiteral("write %1=%2").arg(v.Name).arg(v.Value);
    expected << QStringLiteral("KeyLock saved")
             << QStringLiteral("KeyLock applied altTab=1 ctrlAltDel=0 rbutton=1")
             << QStringLiteral("ShowTaskbar 0") << QStringLiteral("EnableStartButton 0")
             << QStringLiteral("CloseFolderWindows CabinetWClass,Thunar");
    auto window = std::make_unique<TfrmGettonieraLogin>(box, registry, network, services);
    EXPECT_EQ(log, expected);

    // Clearing the log leaves only the destroy steps to compare; the create steps were already
    // checked.
    log.clear();
    window.reset();
    // On destroy: taskbar and start button come back first, then the desktop folder value is
    // written and the icons are shown. The exit policy writes and the shell end follow. The key
    // lock is freed before UAC access is released.
    expected = QStringList{QStringLiteral("ShowTaskbar 1"), QStringLiteral("EnableStartButton 1"),
                           QStringLiteral("write Desktop=%USERPROFILE%\\Desktop"),
                           QStringLiteral("EnableDesktopIcons 1")};
    for (const TPolicyValue& v : ExitPolicyValues(-1))
        expected << QStringLiteral("write %1=%2").arg(v.Name).arg(v.Value);
    expected << QStringLiteral("EndShellAtExit") << QStringLiteral("KeyLock freed")
             << QStringLiteral("ReleaseUACAccess");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(released, 1);
    // After a normal destroy no state file is left in the temporary folder.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("lockdown.state"))));
}
