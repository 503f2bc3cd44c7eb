// Windows registry backend: converts the interface's Qt texts to the system's
// 8-bit code page and leaves the Win32 calls to the core.
#include "core/registry_win.h"

#include "core/ansi.h"
#include "core/registry_core_win.h"

#include <string>

namespace vantor {

namespace {

win::RegRoot RootOf(RegHive hive)
{
    return hive == RegHive::LocalMachine ? win::RegRoot::LocalMachine : win::RegRoot::CurrentUser;
}

// Converts through ToAnsi and copies the bytes into a std::string for the Qt-free core.
std::string Narrow(const QString& text)
{
    return ToAnsi(text).toStdString();
}

// Shared by the three readers; the core returns nothing when the key or the value cannot be read.
std::optional<win::RegData> Read(RegHive hive, const QString& key, const QString& name)
{
    return win::RegRead(RootOf(hive), Narrow(key), Narrow(name));
}

} // namespace

bool TWinRegistry::RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value)
{
    // The int's bits pass unchanged, so -1 is stored as 0xFFFFFFFF; success means the Win32 code
    // 0.
    return win::RegWriteDWord(RootOf(hive), Narrow(key), Narrow(name), static_cast<std::uint32_t>(value)) ==
           0;
}

bool TWinRegistry::RegWriteString(RegHive hive, const QString& key, const QString& name, const QString& value)
{
    // The two string writers differ only in the expand flag, which picks REG_SZ or REG_EXPAND_SZ.
    return win::RegWriteText(RootOf(hive), Narrow(key), Narrow(name), Narrow(value), false) == 0;
}

bool TWinRegistry::RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                                        const QString& value)
{
    return win::RegWriteText(RootOf(hive), Narrow(key), Narrow(name), Narrow(value), true) == 0;
}

std::optional<QString> TWinRegistry::RegReadString(RegHive hive, const QString& key, const QString& name)
{
    const auto data = Read(hive, key, name);
    if (!data || (data->Type != win::RegType::String && data->Type != win::RegType::ExpandString))
        return std::nullopt;
    // The bytes the core read are turned back into a QString with FromAnsi.
    return FromAnsi(QByteArray::fromStdString(data->Text));
}

std::optional<int> TWinRegistry::RegReadInteger(RegHive hive, const QString& key, const QString& name)
{
    const auto data = Read(hive, key, name);
    if (!data || data->Type != win::RegType::DWord)
        return std::nullopt;
    // This cast reverses the one in RegWriteInteger, so 0xFFFFFFFF reads back as -1.
    return static_cast<int>(data->Number);
}

std::optional<RegKind> TWinRegistry::RegValueKind(RegHive hive, const QString& key, const QString& name)
{
    const auto data = Read(hive, key, name);
    if (!data)
        return std::nullopt;
    switch (data->Type) {
    case win::RegType::DWord:
        return RegKind::DWord;
    case win::RegType::String:
        return RegKind::String;
    case win::RegType::ExpandString:
        return RegKind::ExpandString;
    // Kinds the core reports as Other read as no value here.
    default:
        return std::nullopt;
    }
}

} // namespace vantor
