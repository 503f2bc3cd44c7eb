#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Qt-free Win32 registry calls: 8-bit text in the system code page, Win32
// error codes out (0 is success).
namespace vantor::win {

enum class RegRoot { CurrentUser, LocalMachine };
enum class RegType { DWord, String, ExpandString, Other };

struct RegData
{
    RegType Type = RegType::Other;
    std::uint32_t Number = 0; // DWord
    std::string Text;         // String and ExpandString, without the closing NUL
};

// Opens the key (creating it and its parents when missing) and writes one value.
long RegWriteDWord(RegRoot root, const std::string& key, const std::string& name, std::uint32_t value);
long RegWriteText(RegRoot root, const std::string& key, const std::string& name, const std::string& text,
                  bool expand);
// Reads one value; nothing when the key or the value is absent.
std::optional<RegData> RegRead(RegRoot root, const std::string& key, const std::string& name);
// Removes a key and everything below it (for tests and clean-ups).
long RegRemoveKey(RegRoot root, const std::string& key);

} // namespace vantor::win
