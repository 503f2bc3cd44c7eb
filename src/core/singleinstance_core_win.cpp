/*
 * Wraps a named Win32 mutex for the single-instance claim and keeps the owning handle until
 * Release or destruction. A helper also turns a Win32 error code into system text.
 */
#include "core/singleinstance_core_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vantor::win {

NamedMutex::NamedMutex(std::wstring name) : name_(std::move(name)) {}

NamedMutex::~NamedMutex()
{
    Release();
}

MutexClaim NamedMutex::Claim()
{
    // A second Claim while the handle is held succeeds without asking the system again.
    if (handle_)
        return MutexClaim::Owned;
    HANDLE handle = CreateMutexW(nullptr, TRUE, name_.c_str());
    // Read at once, before any other call can replace the last error.
    const DWORD error = GetLastError();
    // The mutex already exists, so the handle opened without ownership is closed and the claim
    // reports another copy.
    if (handle && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        error_ = error;
        return MutexClaim::AlreadyExists;
    }
    if (!handle) {
        // A name taken by another kind of object, a bad name or missing rights:
        // no second copy is known to run, so this is not "already running".
        error_ = error;
        return MutexClaim::Failed;
    }
    error_ = 0;
    handle_ = handle;
    return MutexClaim::Owned;
}

void NamedMutex::Release()
{
    if (handle_) {
        // Ownership is given up before the handle closes; a second Release does nothing because
        // the handle is cleared.
        ReleaseMutex(static_cast<HANDLE>(handle_));
        CloseHandle(static_cast<HANDLE>(handle_));
        handle_ = nullptr;
    }
}

std::string ErrorText(unsigned long code)
{
    char* text = nullptr;
    const DWORD size = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = size && text ? std::string(text, size) : std::string();
    // The system allocated the text buffer, so it is freed here with LocalFree.
    if (text)
        LocalFree(text);
    // System messages end in a line break, which is trimmed along with trailing spaces.
    while (!result.empty() && (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
        result.pop_back();
    if (result.empty())
        result = "error " + std::to_string(code);
    return result;
}

} // namespace vantor::win
