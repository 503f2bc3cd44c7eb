#pragma once

#include <QString>

namespace vantor {

// An INI file read and written like the Windows profile-string functions:
// every call reads the file afresh, text is code page 1252, section and key
// names match without regard to ASCII case, the first matching section and key
// win, and blanks around names and values are dropped. A write changes only
// its own line (or adds the key at the end of its section, or the section at
// the end of the file); every other byte stays as it was.
class TIniFile
{
public:
    explicit TIniFile(const QString& fileName);

    // The value, without surrounding blanks and without one pair of enclosing quotes.
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    // Decimal or "0x" hexadecimal; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Any integer other than 0 is true; anything else gives the default.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // False when the file cannot be written, or when a name or value would
    // break the file's lines (a line break, a "=" in a key, a "]" in a section).
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);

    QString FileName() const;

private:
    QString FFileName;
};

} // namespace vantor
