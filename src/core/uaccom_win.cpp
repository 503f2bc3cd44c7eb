/*
 * Talks to the registry-access server through raw Win32 and COM: version and token checks, three
 * ways of creating the server object, and system text for an HRESULT. Each creation first ensures
 * a COM apartment on the calling thread and returns an object only on success, its reference then
 * owned by the caller.
 */
#include "core/uaccom_win.h"

namespace vantor::win {

// The same class and interface identifiers as the string constants in uacaccess.h, in binary form.
const CLSID kUACAccessClsid = {0x00AF965C, 0x4D94, 0x4AD8, {0xBF, 0xA2, 0xCF, 0x98, 0x8B, 0xF1, 0x46, 0xC7}};
const IID kUACAccessIid = {0x8B078783, 0x8E4B, 0x4333, {0x9A, 0x7B, 0xAC, 0x75, 0xC6, 0x4A, 0x9D, 0x32}};

namespace {

void EnsureComApartment()
{
    // The main thread's apartment; an apartment set up already (by Qt) is fine.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)hr;
}

} // namespace

bool IsVistaOrLater()
{
    OSVERSIONINFOA info;
    ZeroMemory(&info, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    const BOOL ok = GetVersionExA(&info);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    // A failed query counts as not Vista; major 6 covers Vista and every later version.
    return ok && info.dwMajorVersion >= 6;
}

bool IsProcessElevated()
{
    HANDLE token = nullptr;
    // Without a token to query, the process counts as not elevated.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL ok = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return ok && elevation.TokenIsElevated != 0;
}

ComCreation CreateInstance(DWORD classContext)
{
    EnsureComApartment();
    ComCreation result;
    void* object = nullptr;
    result.hr = CoCreateInstance(kUACAccessClsid, nullptr, classContext, kUACAccessIid, &object);
    if (SUCCEEDED(result.hr))
        result.object = static_cast<IUACAccessCom*>(object);
    return result;
}

ComCreation BindMoniker(const std::wstring& moniker, HWND owner)
{
    EnsureComApartment();
    // The size comes from the structure itself: 48 bytes on 64-bit Windows.
    BIND_OPTS3 options;
    ZeroMemory(&options, sizeof options);
    options.cbStruct = sizeof options;
    options.dwClassContext = CLSCTX_LOCAL_SERVER;
    options.hwnd = owner;
    ComCreation result;
    void* object = nullptr;
    result.hr = CoGetObject(moniker.c_str(), &options, kUACAccessIid, &object);
    if (SUCCEEDED(result.hr))
        result.object = static_cast<IUACAccessCom*>(object);
    return result;
}

ComCreation CreateWithUserRights()
{
    EnsureComApartment();
    ComCreation result;
    IUnknown* unknown = nullptr;
    // Asking for IUnknown first separates a missing class from a missing interface: a successful
    // creation without the interface ends as E_NOINTERFACE.
    result.hr = CoCreateInstance(kUACAccessClsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                 IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(result.hr))
        return result;
    void* object = nullptr;
    result.hr = unknown->QueryInterface(kUACAccessIid, &object);
    // The IUnknown reference is dropped either way; on success the queried pointer holds its own
    // reference.
    unknown->Release();
    if (SUCCEEDED(result.hr) && object)
        result.object = static_cast<IUACAccessCom*>(object);
    else if (SUCCEEDED(result.hr))
        result.hr = E_NOINTERFACE;
    return result;
}

std::string SystemText(HRESULT hr)
{
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(hr), 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    std::string text;
    if (length && buffer)
        text.assign(buffer, length);
    if (buffer)
        LocalFree(buffer);
    // FormatMessage ends system texts with a line break; it and trailing spaces are trimmed.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) {
        char code[32];
        // A code without system text still gets one, e.g. 0x1234 gives "Error 0x00001234".
        wsprintfA(code, "Error 0x%08lX", static_cast<unsigned long>(hr));
        text = code;
    }
    return text;
}

} // namespace vantor::win
