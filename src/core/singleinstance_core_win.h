#pragma once

#include <string>

namespace vantor::win {

enum class MutexClaim { Owned, AlreadyExists, Failed };

// A named mutex created initially owned: the claim of the only running copy.
class NamedMutex
{
public:
    explicit NamedMutex(std::wstring name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Owned on success; AlreadyExists when another process holds the name
    // (error 183); Failed for any other error, kept in Error().
    MutexClaim Claim();
    void Release();
    unsigned long Error() const { return error_; }

private:
    std::wstring name_;
    void* handle_ = nullptr;
    unsigned long error_ = 0;
};

// The system's text for a Win32 error code, without the line end.
std::string ErrorText(unsigned long code);

} // namespace vantor::win
