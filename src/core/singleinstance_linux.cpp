#include "core/singleinstance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace vantor {

namespace {

class LockFileInstance final : public ISingleInstance
{
public:
    explicit LockFileInstance(const QString& path) : lock_(path)
    {
        // A lock left by a crashed copy names a dead process and is taken over
        // at once; a live owner is never considered stale.
        lock_.setStaleLockTime(0);
    }
    ~LockFileInstance() override { Release(); }

    bool Acquire() override
    {
        if (lock_.isLocked())
            return true;
        if (lock_.tryLock(0))
            return true;
        if (lock_.error() == QLockFile::LockFailedError && lock_.removeStaleLockFile())
            return lock_.tryLock(0);
        return false;
    }

    void Release() override
    {
        if (lock_.isLocked())
            lock_.unlock();
    }

private:
    QLockFile lock_;
};

} // namespace

std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString& name)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return std::make_unique<LockFileInstance>(dir + QLatin1Char('/') + name + QStringLiteral(".lock"));
}

} // namespace vantor
