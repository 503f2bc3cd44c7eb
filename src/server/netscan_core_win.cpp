/*
 * Wraps the Windows network enumeration of mpr.dll, whose three functions are looked up at run
 * time and kept as untyped pointers. Open turns an optional container into a NETRESOURCEA, opens
 * an enumeration of the global network below it, reads one buffer of entries and copies each into
 * a NetResource with owned strings before closing the handle. WNetEnumerator must report Available
 * before Open does anything; a missing library or function makes every Open return false.
 */
#include "server/netscan_core_win.h"

#include <windows.h>
#include <winnetwk.h>

namespace vantor::win {

namespace {

using OpenEnumFn = DWORD(APIENTRY*)(DWORD, DWORD, DWORD, LPNETRESOURCEA, LPHANDLE);
using EnumResourceFn = DWORD(APIENTRY*)(HANDLE, LPDWORD, LPVOID, LPDWORD);
using CloseEnumFn = DWORD(APIENTRY*)(HANDLE);

// Bytes for one batch; entries beyond what one call fits into it are not read.
constexpr DWORD kBufferSize = 8032;

// An empty string is passed to the API as a null pointer, not as an empty text.
char* TextOrNull(std::string& text)
{
    return text.empty() ? nullptr : text.data();
}

// A null name pointer in an entry becomes an empty string.
std::string TextOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

template <typename Fn> Fn Function(void* pointer)
{
    return reinterpret_cast<Fn>(pointer);
}

} // namespace

// If the library or any of the three functions is missing, the matching pointer stays null and
// Available is false.
WNetEnumerator::WNetEnumerator()
{
    // Loaded at run time, so the station needs no import library for it.
    HMODULE module = LoadLibraryA("mpr.dll");
    module_ = module;
    if (module) {
        open_ = reinterpret_cast<void*>(GetProcAddress(module, "WNetOpenEnumA"));
        enum_ = reinterpret_cast<void*>(GetProcAddress(module, "WNetEnumResourceA"));
        close_ = reinterpret_cast<void*>(GetProcAddress(module, "WNetCloseEnum"));
    }
}

WNetEnumerator::~WNetEnumerator()
{
    if (module_)
        FreeLibrary(static_cast<HMODULE>(module_));
}

bool WNetEnumerator::Available() const
{
    return open_ && enum_ && close_;
}

bool WNetEnumerator::Open(const NetResource* container, std::vector<NetResource>& entries)
{
    if (!Available())
        return false;
    // The container's strings must outlive the open call: keep copies here.
    std::string local, remote, comment, provider;
    NETRESOURCEA resource{};
    LPNETRESOURCEA pointer = nullptr;
    if (container) {
        local = container->LocalName;
        remote = container->RemoteName;
        comment = container->Comment;
        provider = container->Provider;
        resource.dwScope = container->Scope;
        resource.dwType = container->Type;
        resource.dwDisplayType = container->DisplayType;
        resource.dwUsage = container->Usage;
        resource.lpLocalName = TextOrNull(local);
        resource.lpRemoteName = TextOrNull(remote);
        resource.lpComment = TextOrNull(comment);
        resource.lpProvider = TextOrNull(provider);
        pointer = &resource;
    }
    HANDLE handle = nullptr;
    if (Function<OpenEnumFn>(open_)(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, pointer, &handle) != NO_ERROR)
        return false;
    // One batch only, as many entries as fit; aligned for the structures at its start.
    alignas(NETRESOURCEA) unsigned char buffer[kBufferSize];
    // All ones asks for as many entries as fit into the buffer; the call sets it to the number
    // returned.
    DWORD count = 0xFFFFFFFF;
    DWORD size = kBufferSize;
    const DWORD result = Function<EnumResourceFn>(enum_)(handle, &count, buffer, &size);
    // ERROR_NO_MORE_ITEMS means the container has no entries: success with nothing appended.
    const bool ok = result == NO_ERROR || result == ERROR_NO_MORE_ITEMS;
    if (result == NO_ERROR) {
        const auto* items = reinterpret_cast<const NETRESOURCEA*>(buffer);
        // Caps the loop at the structures that can lie in the buffer, whatever count says.
        const DWORD fit = static_cast<DWORD>(kBufferSize / sizeof(NETRESOURCEA));
        for (DWORD i = 0; i < count && i < fit; ++i) {
            NetResource entry;
            entry.Scope = items[i].dwScope;
            entry.Type = items[i].dwType;
            entry.DisplayType = items[i].dwDisplayType;
            entry.Usage = items[i].dwUsage;
            entry.LocalName = TextOf(items[i].lpLocalName);
            entry.RemoteName = TextOf(items[i].lpRemoteName);
            entry.Comment = TextOf(items[i].lpComment);
            entry.Provider = TextOf(items[i].lpProvider);
            entries.push_back(std::move(entry));
        }
    }
    Function<CloseEnumFn>(close_)(handle);
    return ok;
}

} // namespace vantor::win
