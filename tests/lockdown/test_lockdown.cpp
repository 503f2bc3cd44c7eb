// The shell restrictions, the state file and its restore, the key rules and
// the process list, without a desktop.
#include "core/helpers.h"
#include "core/inifile.h"
#include "core/registry_file.h"
#include "core/registry_memory.h"
#include "lockdown/keyrules.h"
#include "lockdown/lockdown.h"

#include "recording.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace vantor;
using namespace vantor::test;

namespace {

// Builds a TLockdown whose desktop and key locks all write to `log`. The factory captures `log` by
// reference, so each key lock it makes shares the test's list. The version code -1 is the one the
// first test treats as Windows 7.
std::unique_ptr<TLockdown> MakeLockdown(IRegistry& registry, QStringList& log, const QString& stateFile,
                                        QList<quint64> docks = {})
{
    auto desktop = std::make_unique<RecordingDesktop>(log);
    desktop->docks = std::move(docks);
    TLockdown::Services services;
    services.Desktop = std::move(desktop);
    services.CreateKeyLock = [&log] { return std::make_unique<RecordingKeyLock>(log); };
    services.StateFile = stateFile;
    services.WindowsVersionCode = -1;
    services.FolderClasses = {QStringLiteral("CabinetWClass")};
    return std::make_unique<TLockdown>(registry, std::move(services));
}

// The start steps in station order. After them the state file already holds the hidden docks, the
// saved key lock state and the values found in the registry.
void Create(TLockdown& lock)
{
    lock.ApplyShellRestrictions();
    lock.AllocaWinLock();
    lock.ShowTaskbar(false);
    lock.CloseFolderWindows();
}

// The stop steps. After them the state file must be gone.
void Destroy(TLockdown& lock)
{
    lock.ShowTaskbar(true);
    lock.RemoveShellRestrictions();
    lock.DeallocaWinLock();
}

} // namespace

// The table of policy values in the registry store, on Windows 7 (-1) and XP (6).
TEST(ShellRestrictions, RegistryStoreAtStartAndAtExit)
{
    // The same checks run for both version codes. Only NoClose and NoLogOff differ: code 6 leaves
    // them at the 9 set here.
    for (const int code : {-1, 6}) {
        SCOPED_TRACE(code);
        QTemporaryDir dir;
        TFileRegistry registry(dir.filePath(QStringLiteral("registry.ini")));
        QStringList log;
        RecordingDesktop desktop(log);
        // Values the start leaves alone, and on XP the two it never touches.
        registry.RegWriteInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoFileUrl"), 7);
        registry.RegWriteInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoDrives"), 3);
        registry.RegWriteInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoViewOnDrive"), 4);
        registry.RegWriteExpandString(RegHive::CurrentUser, kUserShellFolders, QStringLiteral("Desktop"),
                                      QStringLiteral("D:\\Custom"));
        registry.RegWriteInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoClose"), 9);
        registry.RegWriteInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoLogOff"), 9);

        TShellRestrictions shell(registry, desktop, code);
        EXPECT_TRUE(shell.ApplyShellRestrictions());
        const auto dword = [&](RegHive hive, const QString& key, const char* name) {
            return registry.RegReadInteger(hive, key, QString::fromLatin1(name));
        };
        const auto user = RegHive::CurrentUser;
        for (const char* name : {"NoRun", "NoAddPrinter", "NoDeletePrinter", "NoFolderOptions", "NoNetHood",
                                 "NoViewContextMenu", "NoControlPanel"})
            EXPECT_EQ(dword(user, kExplorerPolicies, name), 1) << name;
        EXPECT_EQ(dword(user, kComDlg32Policies, "NoPlacesBar"), 1);
        EXPECT_EQ(dword(user, kComDlg32Policies, "NoFileMRU"), 1);
        for (const char* name : {"DisableChangePassword", "DisableLockWorkstation", "DisableTaskMgr"})
            EXPECT_EQ(dword(user, kSystemPolicies, name), 1) << name;
        // NoDriveTypeAutorun is in the local machine hive and keeps 255 after removal too, as
        // checked further down.
        EXPECT_EQ(dword(RegHive::LocalMachine, kExplorerPolicies, "NoDriveTypeAutorun"), 255);
        EXPECT_EQ(dword(user, kExplorerPolicies, "NoFileUrl"), 7);
        EXPECT_EQ(dword(user, kExplorerPolicies, "NoDrives"), 3);
        EXPECT_EQ(dword(user, kExplorerPolicies, "NoViewOnDrive"), 4);
        EXPECT_EQ(registry.RegReadString(user, kUserShellFolders, QStringLiteral("Desktop")),
                  QStringLiteral("D:\\Custom"));
        EXPECT_EQ(dword(user, kExplorerPolicies, "NoClose"), code == 6 ? 9 : 1);
        EXPECT_EQ(dword(user, kExplorerPolicies, "NoLogOff"), code == 6 ? 9 : 1);

        // Removal writes 0 to every listed policy, including those that held other values before
        // the start (NoFileUrl 7, NoDrives 3), and resets the desktop folder from D:\Custom to the
        // expandable default.
        EXPECT_TRUE(shell.RemoveShellRestrictions());
        for (const char* name :
             {"NoFileUrl", "NoRun", "NoAddPrinter", "NoDeletePrinter", "NoFolderOptions", "NoNetHood",
              "NoViewContextMenu", "NoControlPanel", "NoDrives", "NoViewOnDrive"})
            EXPECT_EQ(dword(user, kExplorerPolicies, name), 0) << name;
        EXPECT_EQ(dword(user, kComDlg32Policies, "NoPlacesBar"), 0);
        EXPECT_EQ(dword(user, kComDlg32Policies, "NoFileMRU"), 0);
        for (const char* name : {"DisableChangePassword", "DisableLockWorkstation", "DisableTaskMgr"})
            EXPECT_EQ(dword(user, kSystemPolicies, name), 0) << name;
        EXPECT_EQ(dword(RegHive::LocalMachine, kExplorerPolicies, "NoDriveTypeAutorun"), 255);
        EXPECT_EQ(registry.RegReadString(user, kUserShellFolders, QStringLiteral("Desktop")),
                  QStringLiteral("%USERPROFILE%\\Desktop"));
        EXPECT_EQ(registry.RegValueKind(user, kUserShellFolders, QStringLiteral("Desktop")),
                  RegKind::ExpandString);
        EXPECT_EQ(dword(user, kExplorerPolicies, "NoClose"), code == 6 ? 9 : 0);
        EXPECT_EQ(dword(user, kExplorerPolicies, "NoLogOff"), code == 6 ? 9 : 0);
    }
}

// A write that fails neither stops the lock half way nor its removal.
TEST(ShellRestrictions, AFailedWriteLeavesNoStepUndone)
{
    TMemoryRegistry registry;
    // Writes of these two names fail while every other write goes through.
    registry.failing = QStringList{QStringLiteral("NoRun"), QStringLiteral("Desktop")};
    QStringList log;
    RecordingDesktop desktop(log);
    TShellRestrictions shell(registry, desktop, -1);

    // A failed write makes the result false, but the write counter shows that every value of the
    // start table was still attempted.
    EXPECT_FALSE(shell.ApplyShellRestrictions());
    EXPECT_EQ(registry.writes, StartPolicyValues(-1).size());
    EXPECT_EQ(
        registry.RegReadInteger(RegHive::CurrentUser, kSystemPolicies, QStringLiteral("DisableTaskMgr")), 1);
    EXPECT_EQ(registry.RegReadInteger(RegHive::LocalMachine, kExplorerPolicies,
                                      QStringLiteral("NoDriveTypeAutorun")),
              255);

    registry.writes = 0;
    EXPECT_FALSE(shell.RemoveShellRestrictions());
    // Removal also goes on past the failures: all exit values plus one more write are attempted.
    EXPECT_EQ(registry.writes, ExitPolicyValues(-1).size() + 1);
    EXPECT_EQ(registry.RegReadInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoClose")), 0);
    EXPECT_EQ(
        registry.RegReadInteger(RegHive::CurrentUser, kSystemPolicies, QStringLiteral("DisableTaskMgr")), 0);
    // The log shows both desktop steps of the start, then icons re-enabled and the shell ended at
    // exit during removal.
    EXPECT_EQ(log, (QStringList{QStringLiteral("EnableDesktopIcons 0"), QStringLiteral("EnableStartButton 0"),
                                QStringLiteral("EnableDesktopIcons 1"), QStringLiteral("EndShellAtExit")}));
}

// What the lock is about to change is in the state file before it changes; the file goes when all is lifted.
TEST(Lockdown, StateFileFollowsTheLock)
{
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("lockdown.state"));
    TMemoryRegistry registry;
    // NoRun is set to 0 beforehand, so its found entry reads "dword:0" while all other entries,
    // absent before the start, are null.
    registry.RegWriteInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoRun"), 0);
    QStringList log;
    auto lock = MakeLockdown(registry, log, stateFile, {11, 12});
    Create(*lock);

    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    EXPECT_EQ(state.value(QStringLiteral("hiddenWindows")).toArray(),
              (QJsonArray{QStringLiteral("11"), QStringLiteral("12")}));
    // The key lock state is stored as base64 of exactly the bytes SavedState returned.
    EXPECT_EQ(QByteArray::fromBase64(state.value(QStringLiteral("keyLock")).toString().toLatin1()),
              QByteArrayLiteral("saved settings"));
    const QJsonArray found = state.value(QStringLiteral("registryFound")).toArray();
    ASSERT_EQ(found.size(), StartPolicyValues(-1).size());
    bool sawNoRun = false;
    for (const QJsonValue& entry : found) {
        const QJsonObject o = entry.toObject();
        if (o.value(QStringLiteral("name")).toString() == QLatin1String("NoRun")) {
            sawNoRun = true;
            EXPECT_EQ(o.value(QStringLiteral("found")).toString(), QStringLiteral("dword:0"));
        } else {
            EXPECT_TRUE(o.value(QStringLiteral("found")).isNull());
        }
    }
    EXPECT_TRUE(sawNoRun);

    Destroy(*lock);
    EXPECT_FALSE(QFile::exists(stateFile));
}

namespace {

// Lockdowns of "killed" stations: never destroyed, but still reachable, so
// the leak checker does not take them for leaks. The list itself is never
// destroyed either: a static vector would be freed before the check runs.
std::vector<TLockdown*>& Abandoned()
{
    static auto* killed = new std::vector<TLockdown*>;
    return *killed;
}

} // namespace

// A station that ended without its destroy steps leaves the file; a restore undoes the lock from it.
TEST(Lockdown, RestoreUndoesWhatAnEndWithoutCloseLeft)
{
    QTemporaryDir dir;
    const QString stateFile = dir.filePath(QStringLiteral("lockdown.state"));
    TMemoryRegistry registry;
    QStringList log;
    {
        // The lockdown is created and started, then released so it is never destroyed, as after a
        // killed process.
        auto lock = MakeLockdown(registry, log, stateFile, {11, 12});
        Create(*lock);
        // A kill: nothing of the object runs again.
        Abandoned().push_back(lock.release());
    }
    ASSERT_TRUE(QFile::exists(stateFile));
    EXPECT_EQ(registry.RegReadInteger(RegHive::CurrentUser, kExplorerPolicies, QStringLiteral("NoRun")), 1);

    QStringList restoreLog;
    RecordingDesktop desktop(restoreLog);
    // Restore reads the state file, shows the hidden docks, shows the taskbar, writes the exit
    // values and ends the shell, then deletes the file.
    EXPECT_TRUE(RestoreLockdown(stateFile, registry, desktop));
    EXPECT_FALSE(QFile::exists(stateFile));
    EXPECT_EQ(restoreLog.value(0), QStringLiteral("ShowHiddenWindows 11,12"));
    EXPECT_EQ(restoreLog.value(1), QStringLiteral("ShowTaskbar 1"));
    EXPECT_EQ(restoreLog.last(), QStringLiteral("EndShellAtExit"));
    for (const TPolicyValue& v : ExitPolicyValues(-1))
        EXPECT_EQ(registry.RegReadInteger(v.Hive, v.Key, v.Name), 0) << qPrintable(v.Name);
    EXPECT_EQ(registry.RegReadInteger(RegHive::LocalMachine, kExplorerPolicies,
                                      QStringLiteral("NoDriveTypeAutorun")),
              255);

    // Nothing left: nothing to do.
    restoreLog.clear();
    // With no state file the result is false and the desktop gets no call.
    EXPECT_FALSE(RestoreLockdown(stateFile, registry, desktop));
    EXPECT_TRUE(restoreLog.isEmpty());

    // A restore whose writes fail keeps the file for the next try.
    Abandoned().push_back(MakeLockdown(registry, log, stateFile).release());
    Create(*Abandoned().back());
    registry.failing = QStringList{QStringLiteral("NoRun")};
    // The result is still true while a write fails: the file was found and processed, but it is
    // kept for the next try.
    EXPECT_TRUE(RestoreLockdown(stateFile, registry, desktop));
    EXPECT_TRUE(QFile::exists(stateFile));
}

// Alt counts whether it comes from kFlagAltDown or from the modifier state, and the key-up flag
// does not lift a block. Ctrl+Esc is blocked but Ctrl+Tab is not. Ctrl+Alt+Del passes because the
// station settings leave noCtrlAltDel false.
TEST(KeyRules, StationSettingsBlockTheListedCombinationsOnly)
{
    const TWinLockSettings s = StationWinLockSettings();
    struct Case
    {
        const char* name;
        std::uint32_t vk;
        std::uint32_t flags;
        TKeyModifiers mods;
        bool block;
    };
    const TKeyModifiers none{};
    const TKeyModifiers ctrl{true, false, false};
    const TKeyModifiers alt{false, true, false};
    const TKeyModifiers ctrlAlt{true, true, false};
    const Case cases[] = {
        {"Alt+Tab", vk::Tab, kFlagAltDown, none, true},
        {"Alt+Tab released", vk::Tab, kFlagAltDown | kFlagUp, none, true},
        {"Alt+Esc", vk::Escape, kFlagAltDown, none, true},
        {"Alt+F4", vk::F4, kFlagAltDown, none, true},
        {"Ctrl+Esc", vk::Escape, 0, ctrl, true},
        {"Alt+Enter", vk::Return, kFlagAltDown, none, true},
        {"Alt+Enter from the key state", vk::Return, 0, alt, true},
        {"left Windows key", vk::LWin, 0, none, true},
        {"right Windows key", vk::RWin, 0, none, true},
        {"application key", vk::Apps, 0, none, true},
        {"Tab", vk::Tab, 0, none, false},
        {"Esc", vk::Escape, 0, none, false},
        {"Enter", vk::Return, 0, none, false},
        {"F4", vk::F4, 0, none, false},
        {"a", vk::A, 0, none, false},
        {"Alt+a", vk::A, kFlagAltDown, none, false},
        {"Ctrl+Tab", vk::Tab, 0, ctrl, false},
        {"Ctrl+Alt+Del", vk::Delete, kFlagAltDown, ctrlAlt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlockKey(s, c.vk, c.flags, c.mods), c.block) << c.name;
    EXPECT_TRUE(BlockMouse(s, mousemsg::RButtonDown));
    EXPECT_TRUE(BlockMouse(s, mousemsg::RButtonUp));
    EXPECT_FALSE(BlockMouse(s, mousemsg::LButtonDown));
    // With nothing asked, nothing is blocked.
    EXPECT_FALSE(BlockKey(TWinLockSettings{}, vk::Tab, kFlagAltDown, none));
    EXPECT_FALSE(BlockMouse(TWinLockSettings{}, mousemsg::RButtonDown));
    EXPECT_FALSE(s.noCtrlAltDel);
}

// Matched by the upper-case file name of the executable, every copy ended.
TEST(Processes, KillProcessByNameEndsEveryMatch)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(QStringLiteral("explorer.exe"));
    // /bin/sleep is copied under the name explorer.exe so that a harmless process carries the name
    // to be killed.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner);
    QProcess first, second;
    first.start(exe, {QStringLiteral("60")});
    second.start(exe, {QStringLiteral("60")});
    ASSERT_TRUE(first.waitForStarted(5000) && second.waitForStarted(5000));

    EXPECT_FALSE(KillProcessByName(QStringLiteral("no-such-program-of-the-station")));
    // A differently cased name still matches both copies. For the name that matches nothing, the
    // result is false.
    EXPECT_TRUE(KillProcessByName(QStringLiteral("Explorer.Exe")));
    EXPECT_TRUE(first.waitForFinished(5000));
    EXPECT_TRUE(second.waitForFinished(5000));
    // QProcess reports a process ended by a signal as CrashExit.
    EXPECT_EQ(first.exitStatus(), QProcess::CrashExit);
}

// A fresh account has no product folder: the client folders are made with their parents.
TEST(ClientFolders, CreatedWithTheirParents)
{
    // The whole company folder is removed to stand for an account that has never run the station.
    QDir(CompanyAppDataFolder()).removeRecursively();
    ASSERT_NO_THROW(StartShellRestrictions());
    EXPECT_TRUE(QDir(ProductAppDataFolder() + QStringLiteral("/Vantor Client/Temp")).exists());
    EXPECT_EQ(ClientTempFolder(), ProductAppDataFolder() + QStringLiteral("/Vantor Client/Temp"));
}

// Without the ini file the defaults are used. The key's value is split at semicolons and commas
// and each item is trimmed. Empty items are dropped, and a list that ends up empty also gives the
// defaults.
TEST(FolderWindows, ClassesFromTheSettingsFile)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("VantorCoins.ini"));
    EXPECT_EQ(FolderWindowClasses(ini), DefaultFolderWindowClasses());
    EXPECT_TRUE(DefaultFolderWindowClasses().contains(QStringLiteral("CabinetWClass")));
    struct Case
    {
        const char* text;
        QStringList classes;
    };
    const Case cases[] = {
        {"Thunar", {QStringLiteral("Thunar")}},
        {"Thunar; Nemo ;", {QStringLiteral("Thunar"), QStringLiteral("Nemo")}},
        {"Thunar,CabinetWClass", {QStringLiteral("Thunar"), QStringLiteral("CabinetWClass")}},
        {" ; ", DefaultFolderWindowClasses()},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same key, so only the current text is read back.
        TIniFile(ini).WriteString(kLockdownSection, kFolderWindowClassesKey, QString::fromLatin1(c.text));
        EXPECT_EQ(FolderWindowClasses(ini), c.classes) << c.text;
    }
}
