// The Qt side of the Windows key lock.
#include "lockdown/keylock_win.h"

#include "lockdown/winlock_win.h"

namespace vantor {

namespace {

class TWinKeyLock final : public IKeyLock
{
public:
    // The saved accessibility settings travel as opaque bytes; RestoreWinKeyLockState later passes
    // the same bytes back to win::RestoreAccessibility.
    QByteArray SavedState() override { return QByteArray::fromStdString(win::SaveAccessibility()); }
    void Apply(const TWinLockSettings& settings) override { FLock.Start(settings); }
    // The names are converted afresh on every call.
    QStringList Failures() const override
    {
        QStringList names;
        for (const std::string& name : FLock.Failures())
            names.append(QString::fromStdString(name));
        return names;
    }

private:
    // The lock lives exactly as long as this object, so destroying the object ends its blocks.
    win::TWinLock FLock;
};

} // namespace

std::unique_ptr<IKeyLock> CreateWinKeyLock()
{
    return std::make_unique<TWinKeyLock>();
}

void RestoreWinKeyLockState(const QByteArray& saved)
{
    win::RestoreAccessibility(saved.toStdString());
}

} // namespace vantor
