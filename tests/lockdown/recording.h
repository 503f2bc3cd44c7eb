/*
 * Test doubles that append one line per call to a QStringList owned by the test, so a single list
 * shows the order of calls across the desktop, the key lock and the registry. Each double keeps
 * only a reference to that list, which must outlive it. RecordingDesktop may hand its docks to
 * BeforeHide when hiding the taskbar. RecordingKeyLock returns fixed saved bytes and logs when it
 * is freed. RecordingRegistry logs every write and forwards all calls to a real registry, so
 * values written through it can be read back.
 */
#pragma once

#include "core/registry.h"
#include "lockdown/desktop.h"
#include "lockdown/keylock.h"

#include <QStringList>

#include <memory>

namespace vantor::test {

// A desktop that only writes down what it was asked, in `log`.
class RecordingDesktop final : public IShellDesktop
{
public:
    explicit RecordingDesktop(QStringList& log) : FLog(log) {}
    // Windows that ShowTaskbar(false) pretends to hide.
    QList<quint64> docks;

    void EnableDesktopIcons(bool enable) override
    {
        FLog << QStringLiteral("EnableDesktopIcons %1").arg(enable);
    }
    void EnableStartButton(bool enable) override
    {
        FLog << QStringLiteral("EnableStartButton %1").arg(enable);
    }
    void ShowTaskbar(bool show) override
    {
        // BeforeHide runs only on a hide, only when it is set and only with a non-empty docks
        // list, and always before the log line.
        if (!show && BeforeHide && !docks.isEmpty())
            BeforeHide(docks);
        FLog << QStringLiteral("ShowTaskbar %1").arg(show);
    }
    int CloseFolderWindows(const QStringList& classes) override
    {
        FLog << QStringLiteral("CloseFolderWindows ") + classes.join(QLatin1Char(','));
        // Reports 0 for any class list.
        return 0;
    }
    void EndShellAtExit() override { FLog << QStringLiteral("EndShellAtExit"); }
    void ShowHiddenWindows(const QList<quint64>& ids) override
    {
        QStringList names;
        for (quint64 id : ids)
            names << QString::number(id);
        FLog << QStringLiteral("ShowHiddenWindows ") + names.join(QLatin1Char(','));
    }

private:
    QStringList& FLog;
};

class RecordingKeyLock final : public IKeyLock
{
public:
    explicit RecordingKeyLock(QStringList& log) : FLog(log) {}
    // Logging in the destructor lets a test see in the log when the lock frees its key lock.
    ~RecordingKeyLock() override { FLog << QStringLiteral("KeyLock freed"); }
    QByteArray SavedState() override
    {
        FLog << QStringLiteral("KeyLock saved");
        // Fixed bytes, so a test can compare the base64 value in the state file against them.
        return QByteArrayLiteral("saved settings");
    }
    void Apply(const TWinLockSettings& s) override
    {
        FLog << QStringLiteral("KeyLock applied altTab=%1 ctrlAltDel=%2 rbutton=%3")
                    .arg(s.noAltTab)
                    .arg(s.noCtrlAltDel)
                    .arg(s.noRButton);
    }

private:
    QStringList& FLog;
};

// A registry that notes each write in `log` before handing it on.
class RecordingRegistry final : public IRegistry
{
public:
    RecordingRegistry(IRegistry& inner, QStringList& log) : FInner(inner), FLog(log) {}
    bool RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value) override
    {
        // The write is logged before it is forwarded, so a failing inner write still shows in the
        // log.
        FLog << QStringLiteral("write %1=%2").arg(name).arg(value);
        return FInner.RegWriteInteger(hive, key, name, value);
    }
    bool RegWriteString(RegHive hive, const QString& key, const QString& name, const QString& value) override
    {
        FLog << QStringLiteral("write %1=%2").arg(name, value);
        return FInner.RegWriteString(hive, key, name, value);
    }
    bool RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                              const QString& value) override
    {
        FLog << QStringLiteral("write %1=%2").arg(name, value);
        return FInner.RegWriteExpandString(hive, key, name, value);
    }
    // Reads are forwarded but not logged, so the log holds only changes.
    std::optional<QString> RegReadString(RegHive hive, const QString& key, const QString& name) override
    {
        return FInner.RegReadString(hive, key, name);
    }
    std::optional<int> RegReadInteger(RegHive hive, const QString& key, const QString& name) override
    {
        return FInner.RegReadInteger(hive, key, name);
    }
    std::optional<RegKind> RegValueKind(RegHive hive, const QString& key, const QString& name) override
    {
        return FInner.RegValueKind(hive, key, name);
    }

private:
    IRegistry& FInner;
    QStringList& FLog;
};

} // namespace vantor::test
