// The shell core against Wine's windows (under Xvfb) and Toolhelp processes.
#include "lockdown/shell_win.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

using namespace vantor::win;

namespace {

// Top-level windows of a class of the test's own, each with one child;
// WM_CLOSE reaches DefWindowProc, which destroys the window.
class WineWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the class names keeps the lookups from finding windows that another
        // test process made.
        const std::string suffix = std::to_string(GetCurrentProcessId());
        FClass = "VantorTestFolder" + suffix;
        FOtherClass = "VantorTestOther" + suffix;
        FChildClass = "VantorTestChild" + suffix;
        for (const std::string* name : {&FClass, &FOtherClass, &FChildClass}) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = name->c_str();
            ASSERT_NE(RegisterClassA(&wc), 0) << GetLastError();
        }
        FWindow = Make(FClass, "Folder");
        FOther = Make(FOtherClass, "Other");
        // Creation fails without a display, hence the hint.
        ASSERT_TRUE(FWindow && FOther) << "no window: is there a display?";
        // The child is not destroyed in TearDown on its own; it goes with its parent.
        FChild = CreateWindowExA(0, FChildClass.c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, FWindow,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(FChild, nullptr);
    }

    void TearDown() override
    {
        // IsWindow skips windows that a test has already closed; the classes are unregistered only
        // after their windows are gone.
        for (HWND w : {FWindow, FOther})
            if (w && IsWindow(w))
                DestroyWindow(w);
        for (const std::string* name : {&FClass, &FOtherClass, &FChildClass})
            UnregisterClassA(name->c_str(), GetModuleHandleA(nullptr));
    }

    static HWND Make(const std::string& className, const char* title)
    {
        return CreateWindowExA(0, className.c_str(), title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                               100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }

    // Dispatches every queued message of this thread without waiting, so that a waiting WM_CLOSE
    // reaches DefWindowProc before the IsWindow checks.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }

    std::string FClass, FOtherClass, FChildClass;
    HWND FWindow = nullptr, FOther = nullptr, FChild = nullptr;
};

TEST_F(WineWindows, FoundByClassHiddenShownDisabledEnabled)
{
    // As used here, an empty title matches any title, and an empty third part targets the
    // top-level window itself.
    const TWindowPath top{FClass, "", ""};
    ASSERT_TRUE(IsWindowVisible(FWindow));
    ASSERT_TRUE(ShowFoundWindow(top, false));
    EXPECT_FALSE(IsWindowVisible(FWindow));
    // Only the window of the searched class was hidden.
    EXPECT_TRUE(IsWindowVisible(FOther));
    ASSERT_TRUE(ShowFoundWindow(top, true));
    EXPECT_TRUE(IsWindowVisible(FWindow));

    // By class and title, as the separate Start button is found.
    EXPECT_FALSE(EnableFoundWindow({FClass, "Not its title", ""}, false));
    ASSERT_TRUE(EnableFoundWindow({FClass, "Folder", ""}, false));
    EXPECT_FALSE(IsWindowEnabled(FWindow));
    ASSERT_TRUE(EnableFoundWindow({FClass, "Folder", ""}, true));
    EXPECT_TRUE(IsWindowEnabled(FWindow));

    // A child under its top-level window, as the Start button in the taskbar.
    const TWindowPath child{FClass, "", FChildClass};
    ASSERT_TRUE(EnableFoundWindow(child, false));
    EXPECT_FALSE(IsWindowEnabled(FChild));
    // Disabling the child leaves its parent enabled.
    EXPECT_TRUE(IsWindowEnabled(FWindow));
    ASSERT_TRUE(EnableFoundWindow(child, true));
    EXPECT_TRUE(IsWindowEnabled(FChild));
    EXPECT_TRUE(IsWindowEnabled(FOther));
}

TEST_F(WineWindows, AMissingWindowIsNothingToDo)
{
    EXPECT_FALSE(ShowFoundWindow({FClass + "Gone", "", ""}, false));
    // FOther has no child, so this path finds nothing.
    EXPECT_FALSE(EnableFoundWindow({FOtherClass, "", FChildClass}, false));
    EXPECT_TRUE(IsWindowVisible(FWindow));
    // The shell's own windows may be missing under Wine: no call fails.
    EnableDesktopIcons(false);
    EnableDesktopIcons(true);
    EnableTaskbarStartButton(false);
    EnableTaskbarStartButton(true);
    ShowTaskbarWindows(false);
    ShowTaskbarWindows(true);
}

TEST_F(WineWindows, FolderWindowsClosedWithWmCloseOthersLeftAlone)
{
    // Exact and case-sensitive: the class in other case closes nothing.
    std::string lower = FClass;
    // ASCII lowering by hand, with no dependence on the locale.
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    EXPECT_EQ(CloseWindowsOfClasses({lower}), 0);
    // An empty list closes nothing.
    EXPECT_EQ(CloseWindowsOfClasses({}), 0);

    const HWND second = Make(FClass, "Second folder");
    ASSERT_NE(second, nullptr);
    // The count of 2 shows that every window of a class is closed, and that an unknown class is
    // passed over.
    EXPECT_EQ(CloseWindowsOfClasses({"NoSuchClass", FClass}), 2);
    Pump();
    EXPECT_FALSE(IsWindow(FWindow));
    EXPECT_FALSE(IsWindow(second));
    EXPECT_TRUE(IsWindow(FOther));
}

std::string OwnExe()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

TEST(WineProcesses, AChildIsEndedByNameThroughToolhelp)
{
    // A copy of this program under a name no other process has.
    char temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    // The process id in the file name keeps any other process from having that name.
    const std::string file = "VantorVictim" + std::to_string(GetCurrentProcessId()) + ".exe";
    const std::string path = std::string(temp) + file;
    ASSERT_TRUE(CopyFileA(OwnExe().c_str(), path.c_str(), FALSE)) << GetLastError();

    EXPECT_FALSE(KillProcessByName(file)) << "nothing of that name runs yet";

    // With --linger, lockdown_main sleeps a minute and then exits 3; the wait of 500 ms timing out
    // shows that the child is alive.
    std::string command = "\"" + path + "\" --linger";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    CloseHandle(pi.hThread);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 500), static_cast<DWORD>(WAIT_TIMEOUT));

    // Upper case compared: the name in other case finds it.
    std::string upper = file;
    for (char& c : upper)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_TRUE(KillProcessByName(upper));
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Preset to 3, the child's own exit code, so a failed read also fails the check below.
    DWORD code = 3;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u) << "ended by TerminateProcess, not by its own end";
    CloseHandle(pi.hProcess);

    // Once the child has ended, the name is found no more, and the copy can be deleted.
    EXPECT_FALSE(KillProcessByName(file));
    DeleteFileA(path.c_str());
}

} // namespace
