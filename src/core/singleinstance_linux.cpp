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

    TInstanceClaim Acquire() override
    {
        if (lock_.isLocked() || lock_.tryLock(0))
            return TInstanceClaim::Acquired;
        if (lock_.error() == QLockFile::LockFailedError && lock_.removeStaleLockFile() && lock_.tryLock(0))
            return TInstanceClaim::Acquired;
        // Only a lock held by a live process means another copy; a lock file
        // that cannot be written is a failure to start.
        return lock_.error() == QLockFile::LockFailedError ? TInstanceClaim::AlreadyRunning
                                                           : TInstanceClaim::Failed;
    }

    QString ErrorText() const override
    {
        switch (lock_.error()) {
        case QLockFile::PermissionError:
            return QStringLiteral("the lock file cannot be created (permission denied)");
        case QLockFile::UnknownError:
            return QStringLiteral("the lock file cannot be created");
        default:
            return QString();
        }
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
