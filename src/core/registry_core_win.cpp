/*
 * Thin Win32 wrappers behind the Qt registry backend. Each call strips trailing backslashes from
 * the key path, maps the root to its predefined handle, and opens the key for that one operation
 * only, closing it before returning. The writers go through one shared helper that creates the key
 * on demand and returns the Win32 code of the first step that failed. RegRead turns the raw bytes
 * into a tagged RegData.
 */
#include "core/registry_core_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <vector>

namespace vantor::win {

namespace {

HKEY RootOf(RegRoot root)
{
    return root == RegRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The callers pass key paths with a trailing backslash; the API wants none.
std::string KeyPath(std::string path)
{
    // Every trailing backslash is removed, so "Software\\Run\\" and "Software\\Run\\\\" both
    // become "Software\\Run".
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

long WriteValue(RegRoot root, const std::string& key, const std::string& name, DWORD type, const BYTE* data,
                DWORD size)
{
    HKEY handle = nullptr;
    // Opens the key when it exists, otherwise creates it and any missing parents; the handle is
    // asked only for write access.
    LONG rc = RegCreateKeyExA(RootOf(root), KeyPath(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &handle, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = RegSetValueExA(handle, name.c_str(), 0, type, data, size);
    // Closed whatever the write returned, so a failed write leaves no open handle.
    RegCloseKey(handle);
    return rc;
}

} // namespace

long RegWriteDWord(RegRoot root, const std::string& key, const std::string& name, std::uint32_t value)
{
    const DWORD data = value;
    // The four bytes of the value as they lie in memory, the layout REG_DWORD expects.
    return WriteValue(root, key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

long RegWriteText(RegRoot root, const std::string& key, const std::string& name, const std::string& text,
                  bool expand)
{
    return WriteValue(root, key, name, expand ? REG_EXPAND_SZ : REG_SZ,
                      reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

std::optional<RegData> RegRead(RegRoot root, const std::string& key, const std::string& name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(RootOf(root), KeyPath(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = 0;
    DWORD size = 0;
    std::vector<BYTE> data;
    // This first query passes no buffer and only learns the type and the byte size.
    LONG rc = RegQueryValueExA(handle, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        // One extra zero byte makes text stored without its NUL still end in one; the resize then
        // keeps only the bytes the second query reported.
        data.assign(size + 1, 0);
        rc = RegQueryValueExA(handle, name.c_str(), nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    RegCloseKey(handle);
    if (rc != ERROR_SUCCESS)
        return std::nullopt;

    RegData result;
    switch (type) {
    case REG_DWORD:
        result.Type = RegType::DWord;
        // Bytes are put together lowest first: 0a 00 00 00 gives 10.
        for (size_t i = 0; i < sizeof(std::uint32_t) && i < data.size(); ++i)
            result.Number |= static_cast<std::uint32_t>(data[i]) << (8 * i);
        // A DWORD value shorter than four bytes is reported as Other rather than as a partial
        // number.
        if (data.size() < sizeof(std::uint32_t))
            result.Type = RegType::Other;
        break;
    case REG_SZ:
    case REG_EXPAND_SZ: {
        result.Type = type == REG_SZ ? RegType::String : RegType::ExpandString;
        // The stored text may or may not end with its NUL.
        result.Text.assign(data.begin(), data.end());
        const size_t nul = result.Text.find('\0');
        if (nul != std::string::npos)
            result.Text.resize(nul);
        break;
    }
    // Other kinds come back as a RegData of type Other with no data, not as nothing.
    default:
        break;
    }
    return result;
}

long RegRemoveKey(RegRoot root, const std::string& key)
{
    return RegDeleteTreeA(RootOf(root), KeyPath(key).c_str());
}

} // namespace vantor::win
