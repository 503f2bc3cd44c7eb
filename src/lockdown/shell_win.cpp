/*
 * Finds and acts on the Windows shell's windows by class, title and child class, and ends
 * processes by executable name. FindByPath turns a TWindowPath into one window handle for the show
 * and enable helpers. CloseWindowsOfClasses walks every top-level window through a callback that
 * counts the WM_CLOSE messages it posts. KillProcessByName walks a process snapshot.
 */
#include "lockdown/shell_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cctype>

namespace vantor::win {

namespace {

const char* OrNull(const std::string& text)
{
    // An empty title becomes null, which FindWindowA takes as any title.
    return text.empty() ? nullptr : text.c_str();
}

HWND FindByPath(const TWindowPath& path)
{
    const HWND top = FindWindowA(path.className.c_str(), OrNull(path.title));
    // Without a child class, or without a matching top window, the top window (or null) is the
    // result.
    if (!top || path.childClass.empty())
        return top;
    return FindWindowExA(top, nullptr, path.childClass.c_str(), nullptr);
}

std::string Upper(std::string text)
{
    // ASCII only: every byte outside a to z, including those of non-ASCII names, stays as it is.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c);
    });
    return text;
}

struct TCloseRequest
{
    // Reaches the callback through LPARAM, since EnumWindows carries no other context.
    const std::vector<std::string>* classes;
    int posted;
};

BOOL CALLBACK CloseIfFolder(HWND window, LPARAM param)
{
    auto* request = reinterpret_cast<TCloseRequest*>(param);
    char name[256] = {};
    // The buffer holds 255 characters plus the terminator, and the class must equal an entry
    // exactly.
    if (GetClassNameA(window, name, 255) > 0 && std::find(request->classes->begin(), request->classes->end(),
                                                          std::string(name)) != request->classes->end()) {
        // PostMessage does not wait, so a window that asks before closing cannot stall the walk.
        PostMessageA(window, WM_CLOSE, 0, 0);
        ++request->posted;
    }
    return TRUE; // always on to the last window
}

} // namespace

bool ShowFoundWindow(const TWindowPath& path, bool show)
{
    const HWND window = FindByPath(path);
    if (!window)
        return false;
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(window, show ? SW_SHOWNA : SW_HIDE);
    return true;
}

bool EnableFoundWindow(const TWindowPath& path, bool enable)
{
    const HWND window = FindByPath(path);
    if (!window)
        return false;
    EnableWindow(window, enable);
    return true;
}

void EnableDesktopIcons(bool enable)
{
    EnableFoundWindow({"Progman", "", "ShellDll_DefView"}, enable);
}

void EnableTaskbarStartButton(bool enable)
{
    EnableFoundWindow({"Shell_TrayWnd", "", "Button"}, enable);
}

void ShowTaskbarWindows(bool show)
{
    ShowFoundWindow({"Shell_TrayWnd", "", ""}, show);
    // The Start button is looked up as its own top-level window of class Button titled Start.
    const TWindowPath start{"Button", "Start", ""};
    ShowFoundWindow(start, show);
    EnableFoundWindow(start, show);
}

int CloseWindowsOfClasses(const std::vector<std::string>& classes)
{
    TCloseRequest request{&classes, 0};
    EnumWindows(CloseIfFolder, reinterpret_cast<LPARAM>(&request));
    return request.posted;
}

bool KillProcessByName(const std::string& name)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    const std::string wanted = Upper(name);
    bool result = false;
    PROCESSENTRY32 entry;
    ZeroMemory(&entry, sizeof entry);
    // The size of this build's structure (304 bytes on 64-bit Windows).
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        // szExeFile may hold only the file name, so both the last path part and the whole text are
        // compared.
        const std::string exe = Upper(std::string(entry.szExeFile));
        const size_t slash = exe.find_last_of("\\/");
        const std::string file = slash == std::string::npos ? exe : exe.substr(slash + 1);
        if (file != wanted && exe != wanted)
            continue;
        // A process that cannot be opened gives false; as with every match, only the last one's
        // result is returned.
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
        result = process && TerminateProcess(process, 0);
        if (process)
            CloseHandle(process);
    }
    CloseHandle(snapshot);
    return result;
}

} // namespace vantor::win
