// Test main of the crash program. Besides the tests it plays two roles:
//   --crash-child=KIND FOLDER  installs the crash handlers with a report in
//                              FOLDER and fails in the way KIND names;
//   --report FILE              stands in for the report process: it leaves
//                              FILE.started behind and ends.
#include "errorreport/crashhandler_core_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

volatile int* volatile gNowhere = nullptr;
volatile int gNoLimit = -1;

__attribute__((noinline)) void WriteThroughNull()
{
    *gNowhere = 1;
}

// Each frame hands its own buffer on, so no frame can be folded away.
__attribute__((noinline)) int Recurse(volatile char* previous, int depth)
{
    volatile char pad[512];
    pad[0] = static_cast<char>(previous ? previous[0] + 1 : 0);
    if (depth == gNoLimit)
        return 0;
    const int below = Recurse(pad, depth + 1);
    asm volatile("" ::: "memory");
    return below + pad[0];
}

__attribute__((noinline)) void Throw()
{
    throw std::runtime_error("no language file");
}

__attribute__((noinline)) void ThrowThroughNoexcept() noexcept
{
    Throw();
}

int English()
{
    return 1;
}

std::wstring Wide(std::string_view text)
{
    return std::wstring(text.begin(), text.end());
}

int CrashChild(std::string_view kind, const std::wstring& folder)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    vantor::win::crash::TCrashSetup setup;
    setup.OpenPath = folder + L"\\report.open";
    setup.NewPath = folder + L"\\report.txt";
    setup.Program = self;
    setup.Language = English;
    if (!vantor::win::crash::InstallHandlers(setup))
        return 3;
    vantor::win::crash::SetHeader("Version=4.00\n");
    vantor::win::crash::SetHeader("Version=4.01\nSubject=Bug Report Vantor Coins 4.01\n");
    if (kind == "access")
        WriteThroughNull();
    else if (kind == "overflow")
        return Recurse(nullptr, 0);
    else if (kind == "terminate")
        ThrowThroughNoexcept();
    else if (kind == "abort")
        std::abort();
    return 4;
}

} // namespace

int main(int argc, char** argv)
{
    constexpr std::string_view kChild = "--crash-child=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--report" && i + 1 < argc) {
            const std::wstring marker = Wide(argv[i + 1]) + L".started";
            const HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (file == INVALID_HANDLE_VALUE)
                return 1;
            CloseHandle(file);
            return 0;
        }
        if (arg.substr(0, kChild.size()) == kChild && i + 1 < argc)
            return CrashChild(arg.substr(kChild.size()), Wide(argv[i + 1]));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
