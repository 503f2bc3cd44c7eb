#include "core/singleinstance.h"

#include <windows.h>

#include <string>

namespace vantor {

namespace {

class MutexInstance final : public ISingleInstance
{
public:
    explicit MutexInstance(std::wstring name) : name_(std::move(name)) {}
    ~MutexInstance() override { Release(); }

    bool Acquire() override
    {
        if (handle_)
            return true;
        handle_ = CreateMutexW(nullptr, TRUE, name_.c_str());
        if (handle_ && GetLastError() == ERROR_ALREADY_EXISTS) {
            CloseHandle(handle_);
            handle_ = nullptr;
            return false;
        }
        return handle_ != nullptr;
    }

    void Release() override
    {
        if (handle_) {
            ReleaseMutex(handle_);
            CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    std::wstring name_;
    HANDLE handle_ = nullptr;
};

} // namespace

std::unique_ptr<ISingleInstance> CreateSingleInstance(const QString& name)
{
    return std::make_unique<MutexInstance>(name.toStdWString());
}

} // namespace vantor
