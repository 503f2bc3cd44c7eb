// The crash handler core against Wine: a child copy of this program fails on
// purpose; its report, its exit code and the start of the report process are
// checked from outside.
#include "errorreport/crashhandler_core_win.h"
#include "errorreport/symbolize_core_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vantor::win;

namespace {

// Builds a folder under the temp path from the prefix, this process id and the tick count, so that
// test processes and repeated runs seldom share one; the CreateDirectoryW result is not checked,
// so a folder that already exists is simply reused.
std::wstring NewFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(GetTickCount());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A file or a folder counts as existing; a path whose attributes cannot be read counts as missing.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads the file as raw bytes, with line ends untouched; a file that cannot be opened gives an
// empty string.
std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts this same executable with --crash-child=KIND and the quoted folder, so that its main
// takes the CrashChild path, and returns the child's exit code; 0xFFFFFFFF marks a child that
// could not be started.
DWORD RunChild(const std::string& kind, const std::wstring& folder)
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --crash-child=" +
                           std::wstring(kind.begin(), kind.end()) + L" \"" + folder + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0xFFFFFFFF;
    // Stays 0xFFFFFFFE when the child has not ended within a minute; the child is then terminated
    // with code 1.
    DWORD code = 0xFFFFFFFE;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// One [Maps] line: the address range from Start up to, but not including, End, and the module
// path.
struct TModule
{
    uint64_t Start = 0, End = 0;
    std::string Path;
};

// The [Maps] lines and the [Stack] addresses of a report.
void ParseReport(const std::string& report, std::vector<TModule>& modules, std::vector<uint64_t>& stack)
{
    // A line starting with '[' switches the section, and later lines are read by the section they
    // fall in.
    std::istringstream in(report);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            section = line;
        } else if (section == "[Stack]" && line.rfind("0x", 0) == 0) {
            // std::stoull with base 16 accepts the 0x prefix and stops at the first character that
            // is not a hex digit, so any text after the address is ignored.
            stack.push_back(std::stoull(line, nullptr, 16));
        } else if (section == "[Maps]") {
            // For "140000000-1407b4000 r-xp 00000000 00:00 0 C:\x.exe" the start lies before the
            // dash, the end after it (stoull stops at the blank), and the path follows the first "
            // 0 ", blanks included; lines with neither are skipped.
            const size_t dash = line.find('-'), path = line.find(" 0 ");
            if (dash == std::string::npos || path == std::string::npos)
                continue;
            modules.push_back({std::stoull(line.substr(0, dash), nullptr, 16),
                               std::stoull(line.substr(dash + 1), nullptr, 16), line.substr(path + 3)});
        }
    }
}

TEST(WineCrash, AFailingChildWritesItsReportStartsTheReportProcessAndEndsWith70)
{
    struct TCase
    {
        const char* kind;
        const char* error;
        bool stackInProgram; // a frame of the failing code is in the stack
    };
    // Each kind is one failure that CrashChild produces, and error is text that the report must
    // contain.
    const TCase cases[] = {
        {"access", "Error=Exception 0xc0000005 (EXCEPTION_ACCESS_VIOLATION) at address 0x", true},
        {"overflow", "Error=Exception 0xc00000fd (EXCEPTION_STACK_OVERFLOW)", true},
        {"terminate", "Error=std::terminate: std::runtime_error: no language file", true},
        {"abort", "Error=Signal 22 (SIGABRT)", true},
    };
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Only the file name after the last slash or backslash is kept, because module paths are
    // matched by their ending.
    const std::wstring selfName = std::wstring(self).substr(std::wstring(self).find_last_of(L"\\/") + 1);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // A fresh folder for each case, so a report or a marker left by an earlier kind cannot
        // pass this case.
        const std::wstring folder = NewFolder(L"vantor-crash-");
        EXPECT_EQ(RunChild(c.kind, folder), crash::kCrashExitCode);

        const std::wstring reportPath = folder + L"\\report.txt";
        ASSERT_TRUE(Exists(reportPath));
        EXPECT_FALSE(Exists(folder + L"\\report.open")); // renamed once written
        const std::string report = ReadAll(reportPath);
        // The report must start with the second SetHeader text, not the first, so the later header
        // replaces the earlier one instead of being appended.
        EXPECT_EQ(report.rfind("[Report]\nVersion=4.01\nSubject=Bug Report Vantor Coins 4.01\nTime=", 0), 0u)
            << report.substr(0, 200);
        EXPECT_NE(report.find("\nLanguage=eng\n"), std::string::npos);
        EXPECT_NE(report.find(c.error), std::string::npos) << report.substr(0, 400);
        if (std::string(c.kind) == "access") {
            // WriteThroughNull stores through a null pointer, so the report must name a write at
            // address zero.
            EXPECT_NE(report.find(", writing address 0x0\n"), std::string::npos);
        }

        std::vector<TModule> modules;
        std::vector<uint64_t> stack;
        ParseReport(report, modules, stack);
        ASSERT_FALSE(stack.empty());
        const TModule* program = nullptr;
        // If several modules end with the program's name, the last one wins.
        for (const TModule& m : modules)
            if (m.Path.size() >= selfName.size() &&
                m.Path.compare(m.Path.size() - selfName.size(), selfName.size(),
                               std::string(selfName.begin(), selfName.end())) == 0)
                program = &m;
        ASSERT_NE(program, nullptr) << "the program is not in the module list";
        EXPECT_LT(program->Start, program->End);
        bool inProgram = false;
        // One stack address inside the program's range is enough.
        for (const uint64_t address : stack)
            inProgram = inProgram || (address >= program->Start && address < program->End);
        EXPECT_EQ(inProgram, c.stackInProgram);

        // The report process, started detached, shows itself by its marker.
        const std::wstring marker = reportPath + L".started";
        // Polls every 100 ms, up to 300 times (about 30 seconds), because the detached report
        // process may start after the child has already ended.
        for (int i = 0; i < 300 && !Exists(marker); ++i)
            Sleep(100);
        EXPECT_TRUE(Exists(marker));
    }
}

TEST(WineCrash, TheReportProcessNamesTheFailingFunction)
{
    const std::wstring folder = NewFolder(L"vantor-names-");
    ASSERT_EQ(RunChild("access", folder), crash::kCrashExitCode);
    const std::string report = ReadAll(folder + L"\\report.txt");
    std::vector<TModule> ignored;
    std::vector<uint64_t> stack;
    ParseReport(report, ignored, stack);
    const std::vector<crash::TModuleSpan> modules =
        crash::ParseModuleMap(report.substr(report.find("[Maps]\n") + 7));
    ASSERT_FALSE(modules.empty());
    const std::vector<crash::TFrameName> frames = crash::ResolveAddresses(stack, modules);
    ASSERT_EQ(frames.size(), stack.size());
    ASSERT_FALSE(frames.empty());
    // The first frame is the faulting instruction itself, in the program.
    EXPECT_EQ(frames[0].Module, "wine_crash.exe");
    // The offset is taken from modules[0], so the program must be the first line of [Maps].
    EXPECT_EQ(frames[0].Offset, stack[0] - modules[0].Start);
    const crash::TFrameName* failing = nullptr;
    // The first frame whose symbol contains WriteThroughNull must carry a source reference into
    // crash_main.cpp with a line number after the colon.
    for (const crash::TFrameName& f : frames)
        if (!failing && f.Symbol.find("WriteThroughNull") != std::string::npos)
            failing = &f;
    ASSERT_NE(failing, nullptr) << "no frame names the failing function";
    EXPECT_NE(failing->Source.find("crash_main.cpp:"), std::string::npos) << failing->Source;
}

TEST(WineCrash, TheModuleMapKeepsPathsWithBlanks)
{
    const auto modules = crash::ParseModuleMap(
        "140000000-1407b4000 r-xp 00000000 00:00 0 C:\\Program Files\\Vantor Coins\\VantorCoins.exe\r\n"
        "garbage line\n"
        "7b600000-7b500000 r-xp 00000000 00:00 0 C:\\bad.dll\n"
        "7b600000-7b795000 r-xp 00000000 00:00 0 C:\\windows\\system32\\kernel32.dll\n");
    // The CRLF is stripped, the garbage line and the range whose end lies below its start are
    // dropped, and two modules remain.
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].Path, "C:\\Program Files\\Vantor Coins\\VantorCoins.exe");
    EXPECT_EQ(modules[0].Start, 0x140000000u);
    EXPECT_EQ(modules[0].End, 0x1407b4000u);
    EXPECT_EQ(modules[1].Path, "C:\\windows\\system32\\kernel32.dll");
    // 0x140001000 - 0x140000000 gives 0x1000 in the program, 0x7b600010 gives 0x10 in
    // kernel32.dll, and 0x10 lies in no range; Module holds only the file name.
    const auto frames = crash::ResolveAddresses({0x140001000, 0x7b600010, 0x10}, modules);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].Module, "VantorCoins.exe");
    EXPECT_EQ(frames[0].Offset, 0x1000u);
    EXPECT_EQ(frames[1].Module, "kernel32.dll");
    EXPECT_EQ(frames[1].Offset, 0x10u);
    EXPECT_TRUE(frames[2].Module.empty()); // in no module
}

TEST(WineCrash, UninstallRemovesTheUnusedReportFile)
{
    const std::wstring folder = NewFolder(L"vantor-uninstall-");
    crash::TCrashSetup setup;
    setup.OpenPath = folder + L"\\report.open";
    setup.NewPath = folder + L"\\report.txt";
    setup.Program = L"C:\\nowhere\\none.exe";
    // Installing creates report.open at once, and the program path points nowhere because nothing
    // is launched.
    ASSERT_TRUE(crash::InstallHandlers(setup));
    EXPECT_TRUE(Exists(setup.OpenPath));
    crash::UninstallHandlers();
    EXPECT_FALSE(Exists(setup.OpenPath));
    EXPECT_FALSE(Exists(setup.NewPath));
}

TEST(WineCrash, AReportFolderThatCannotBeWrittenIsRefused)
{
    crash::TCrashSetup setup;
    setup.OpenPath = L"C:\\no-such-folder-for-vantor\\sub\\report.open";
    setup.NewPath = L"C:\\no-such-folder-for-vantor\\sub\\report.txt";
    setup.Program = L"C:\\nowhere\\none.exe";
    // Without an existing folder, installing fails, and with nothing installed no report is
    // written.
    EXPECT_FALSE(crash::InstallHandlers(setup));
    EXPECT_FALSE(crash::WriteReportAndLaunch("nothing installed"));
}

} // namespace
