#include "server/netscan.h"

#include <windows.h>
#include <winnetwk.h>

namespace vantor {

namespace {

// mpr.dll is loaded at run time, so the library needs no extra import library.
using OpenEnumFn = DWORD(APIENTRY*)(DWORD, DWORD, DWORD, LPNETRESOURCEA, LPHANDLE);
using EnumResourceFn = DWORD(APIENTRY*)(HANDLE, LPDWORD, LPVOID, LPDWORD);
using CloseEnumFn = DWORD(APIENTRY*)(HANDLE);

constexpr DWORD kBufferSize = 8032;

char* TextOrNull(std::string& text)
{
    return text.empty() ? nullptr : text.data();
}

std::string TextOf(const char* text)
{
    return text ? std::string(text) : std::string();
}

class TWNetNetworkList final : public INetworkList
{
public:
    TWNetNetworkList()
    {
        FModule = LoadLibraryA("mpr.dll");
        if (FModule) {
            FOpen = reinterpret_cast<OpenEnumFn>(
                reinterpret_cast<void*>(GetProcAddress(FModule, "WNetOpenEnumA")));
            FEnum = reinterpret_cast<EnumResourceFn>(
                reinterpret_cast<void*>(GetProcAddress(FModule, "WNetEnumResourceA")));
            FClose = reinterpret_cast<CloseEnumFn>(
                reinterpret_cast<void*>(GetProcAddress(FModule, "WNetCloseEnum")));
        }
    }
    ~TWNetNetworkList() override
    {
        if (FModule)
            FreeLibrary(FModule);
    }
    TWNetNetworkList(const TWNetNetworkList&) = delete;
    TWNetNetworkList& operator=(const TWNetNetworkList&) = delete;

    bool Open(const TNetEntry* container, std::vector<TNetEntry>& entries) override
    {
        if (!FOpen || !FEnum || !FClose)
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
        if (FOpen(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, 0, pointer, &handle) != NO_ERROR)
            return false;
        // One batch only, as many entries as fit; aligned for the structures at its start.
        alignas(NETRESOURCEA) unsigned char buffer[kBufferSize];
        DWORD count = 0xFFFFFFFF;
        DWORD size = kBufferSize;
        const DWORD result = FEnum(handle, &count, buffer, &size);
        bool ok = result == NO_ERROR || result == ERROR_NO_MORE_ITEMS;
        if (result == NO_ERROR) {
            const auto* items = reinterpret_cast<const NETRESOURCEA*>(buffer);
            const DWORD fit = static_cast<DWORD>(kBufferSize / sizeof(NETRESOURCEA));
            for (DWORD i = 0; i < count && i < fit; ++i) {
                TNetEntry entry;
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
        FClose(handle);
        return ok;
    }

private:
    HMODULE FModule = nullptr;
    OpenEnumFn FOpen = nullptr;
    EnumResourceFn FEnum = nullptr;
    CloseEnumFn FClose = nullptr;
};

} // namespace

std::unique_ptr<INetworkList> CreateNetworkList()
{
    return std::make_unique<TWNetNetworkList>();
}

} // namespace vantor
