/*
 * Maps the Windows named-mutex claim onto ISingleInstance: Acquire turns each MutexClaim into a
 * TInstanceClaim, Release gives the mutex back, and ErrorText turns the kept Win32 error into
 * text.
 */
#include "core/singleinstance.h"

#include "core/ansi.h"
#include "core/singleinstance_core_win.h"

namespace vantor {

namespace {

class MutexInstance final : public ISingleInstance
{
public:
    explicit MutexInstance(std::wstring name) : mutex_(std::move(name)) {}

    TInstanceClaim Acquire() override
    {
        switch (mutex_.Claim()) {
        case win::MutexClaim::Owned:
            return TInstanceClaim::Acquired;
        case win::MutexClaim::AlreadyExists:
            return TInstanceClaim::AlreadyRunning;
        case win::MutexClaim::Failed:
            break;
        }
        return TInstanceClaim::Failed;
    }

    void Release() override { mutex_.Release(); }

    QString ErrorText() const override
    {
        // An error of zero gives an empty text; any other code is read from the system's ANSI text
        // and converted.
        return mutex_.Error() ? FromAnsi(QByteArray::fromStdString(win::ErrorText(mutex_.Error())))
                              : QString();
    }

private:
    win::NamedMutex mutex_;
};

} // namespace

std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString& name)
{
    return std::make_unique<MutexInstance>(name.toStdWString());
}

} // namespace vantor
