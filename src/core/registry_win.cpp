// Windows registry backend. The Win32 part works on plain 8-bit strings; Qt
// types appear only where the interface hands them over.
#include "core/registry_win.h"

#include "core/ansi.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantor {

namespace {

HKEY RootOf(RegHive hive)
{
    return hive == RegHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The callers pass key paths with a trailing backslash; the API wants none.
std::string KeyPath(std::string path)
{
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Opens (creating when missing) the key and writes one value; true when written.
bool WriteValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const BYTE* data,
                DWORD size)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExA(root, KeyPath(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExA(handle, name.c_str(), 0, type, data, size);
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

bool WriteText(HKEY root, const std::string& key, const std::string& name, DWORD type,
               const std::string& text)
{
    return WriteValue(root, key, name, type, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>(text.size() + 1));
}

// Reads one value: its type and raw data; false when the key or value is absent.
bool ReadValue(HKEY root, const std::string& key, const std::string& name, DWORD& type,
               std::vector<BYTE>& data)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, KeyPath(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(handle, name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
        data.assign(size + 1, 0);
        rc = RegQueryValueExA(handle, name.c_str(), nullptr, &type, data.data(), &size);
        data.resize(size);
    }
    RegCloseKey(handle);
    return rc == ERROR_SUCCESS;
}

std::string Narrow(const QString& text)
{
    return ToAnsi(text).toStdString();
}

} // namespace

bool TWinRegistry::RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value)
{
    const DWORD data = static_cast<DWORD>(value);
    return WriteValue(RootOf(hive), Narrow(key), Narrow(name), REG_DWORD,
                      reinterpret_cast<const BYTE*>(&data), sizeof data);
}

bool TWinRegistry::RegWriteString(RegHive hive, const QString& key, const QString& name, const QString& value)
{
    return WriteText(RootOf(hive), Narrow(key), Narrow(name), REG_SZ, Narrow(value));
}

bool TWinRegistry::RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                                        const QString& value)
{
    return WriteText(RootOf(hive), Narrow(key), Narrow(name), REG_EXPAND_SZ, Narrow(value));
}

std::optional<QString> TWinRegistry::RegReadString(RegHive hive, const QString& key, const QString& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(RootOf(hive), Narrow(key), Narrow(name), type, data) ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The stored text may or may not end with its NUL.
    std::string text(data.begin(), data.end());
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);
    return FromAnsi(QByteArray::fromStdString(text));
}

std::optional<int> TWinRegistry::RegReadInteger(RegHive hive, const QString& key, const QString& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(RootOf(hive), Narrow(key), Narrow(name), type, data) || type != REG_DWORD ||
        data.size() < sizeof(DWORD))
        return std::nullopt;
    std::uint32_t value = 0;
    for (size_t i = 0; i < sizeof value; ++i)
        value |= static_cast<std::uint32_t>(data[i]) << (8 * i);
    return static_cast<int>(value);
}

std::optional<RegKind> TWinRegistry::RegValueKind(RegHive hive, const QString& key, const QString& name)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!ReadValue(RootOf(hive), Narrow(key), Narrow(name), type, data))
        return std::nullopt;
    switch (type) {
    case REG_DWORD:
        return RegKind::DWord;
    case REG_SZ:
        return RegKind::String;
    case REG_EXPAND_SZ:
        return RegKind::ExpandString;
    default:
        return std::nullopt;
    }
}

} // namespace vantor
