// The named mutex core against Wine's kernel objects.
#include "core/singleinstance_core_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace vantor::win;

namespace {

std::wstring UniqueName(const wchar_t* base)
{
    return std::wstring(base) + std::to_wstring(GetCurrentProcessId());
}

TEST(WineSingleInstance, TheSecondClaimFindsTheFirstAndGetsError183)
{
    const std::wstring name = UniqueName(L"VantorCoinsTest");
    NamedMutex first(name);
    ASSERT_EQ(first.Claim(), MutexClaim::Owned);
    EXPECT_EQ(first.Claim(), MutexClaim::Owned); // claiming again keeps the claim

    NamedMutex second(name);
    EXPECT_EQ(second.Claim(), MutexClaim::AlreadyExists);
    EXPECT_EQ(second.Error(), static_cast<unsigned long>(ERROR_ALREADY_EXISTS));

    // Once the first copy ends, a new one may start.
    first.Release();
    NamedMutex third(name);
    EXPECT_EQ(third.Claim(), MutexClaim::Owned);
}

TEST(WineSingleInstance, ASecondProcessIsTurnedAway)
{
    // The name is seen across processes: a child started while we hold it
    // reports what it found through its exit code.
    const std::wstring name = UniqueName(L"VantorCoinsChild");
    NamedMutex first(name);
    ASSERT_EQ(first.Claim(), MutexClaim::Owned);

    wchar_t self[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --claim-child=" + name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, static_cast<DWORD>(MutexClaim::AlreadyExists) + 10);
}

TEST(WineSingleInstance, AnotherErrorIsAFailureNotAnotherCopy)
{
    // The name is taken by an event: CreateMutexW fails with
    // ERROR_INVALID_HANDLE, which must not read as "already running".
    const std::wstring name = UniqueName(L"VantorCoinsEvent");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(event, nullptr);
    NamedMutex mutex(name);
    EXPECT_EQ(mutex.Claim(), MutexClaim::Failed);
    EXPECT_EQ(mutex.Error(), static_cast<unsigned long>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ErrorText(mutex.Error()).empty());
    CloseHandle(event);

    // A name in a namespace that does not exist fails too.
    NamedMutex badNamespace(L"NoSuchNamespace\\VantorCoins");
    EXPECT_EQ(badNamespace.Claim(), MutexClaim::Failed);
    EXPECT_NE(badNamespace.Error(), static_cast<unsigned long>(ERROR_ALREADY_EXISTS));
}

} // namespace
