#include "lockdown/startlibrary.h"

#include "core/uaccom_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace vantor {

namespace {

HMODULE gStartLibrary = nullptr;

} // namespace

void LoadStartLibrary()
{
    if (gStartLibrary || !win::IsVistaOrLater())
        return;
    // Only the copy in the system folder, by its full path: a bare name
    // would search the program's and the current folder first.
    char folder[MAX_PATH + 1] = {};
    const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length > MAX_PATH - 12)
        return;
    lstrcatA(folder, "\\dllvol.DLL");
    // A missing library is not an error; no box about it either.
    const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    gStartLibrary = LoadLibraryExA(folder, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(mode);
}

void FreeStartLibrary()
{
    if (gStartLibrary)
        FreeLibrary(gStartLibrary);
    gStartLibrary = nullptr;
}

} // namespace vantor
