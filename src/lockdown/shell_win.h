#pragma once

// The Windows shell's windows and processes: Win32 and the standard library only.
#include <string>
#include <vector>

namespace vantor::win {

// A window to act on: the first top-level window of `className` (and of
// `title` when not empty), or, with `childClass`, its first child of that class.
struct TWindowPath
{
    std::string className;
    std::string title;
    std::string childClass;
};

// Each is false when no such window exists (nothing to do is no error).
bool ShowFoundWindow(const TWindowPath& path, bool show);
bool EnableFoundWindow(const TWindowPath& path, bool enable);

void EnableDesktopIcons(bool enable);
void EnableTaskbarStartButton(bool enable);
// ShowWindow of the taskbar and of the separate Start button, and EnableWindow of the latter.
void ShowTaskbarWindows(bool show);
// Posts WM_CLOSE to every top-level window whose class is one of `classes`
// (exact, case-sensitive); how many were posted to.
int CloseWindowsOfClasses(const std::vector<std::string>& classes);
// Terminates every process whose executable file name, or whole text, is
// `name` (upper case compared); the result of the last attempt.
bool KillProcessByName(const std::string& name);

} // namespace vantor::win
