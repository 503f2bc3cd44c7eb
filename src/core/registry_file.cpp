/*
 * Stores registry values as lines of an INI file through TIniFile, opening a fresh TIniFile for
 * each read or write. Every value is prefixed with its kind, and the typed readers check that
 * prefix before parsing the rest, so a value of one kind never reads as another. Key paths become
 * section names through SectionOf, and the empty value name becomes "@".
 */
#include "core/registry_file.h"

#include "core/helpers.h"
#include "core/inifile.h"

#include <QDir>
#include <QFileInfo>

namespace vantor {

namespace {

const QString kDWord = QStringLiteral("dword:");
const QString kString = QStringLiteral("sz:");
const QString kExpand = QStringLiteral("expand_sz:");

// Registry key paths ignore a trailing backslash.
QString SectionOf(RegHive hive, const QString& key)
{
    QString path = key;
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    // Under CurrentUser, "Software\\X\\" gives the section "HKEY_CURRENT_USER\\Software\\X"; an
    // empty key gives the hive name alone.
    return path.isEmpty() ? RegHiveName(hive) : RegHiveName(hive) + QLatin1Char('\\') + path;
}

QString NameOf(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("@") : name;
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString Unquoted(const QString& text)
{
    // Quotes are removed only when they wrap both ends; quotes inside the text are kept as they
    // are.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

} // namespace

QString RegHiveName(RegHive hive)
{
    return hive == RegHive::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                         : QStringLiteral("HKEY_CURRENT_USER");
}

TFileRegistry::TFileRegistry(const QString& fileName) : FFileName(fileName) {}

bool TFileRegistry::Write(RegHive hive, const QString& key, const QString& name, const QString& data)
{
    // The outcome goes to the caller, who may log it; nothing is shown.
    const QString folder = QFileInfo(FFileName).absolutePath();
    // The folder is created before private rights are applied; the result of mkpath is not
    // checked, so a missing folder shows up only as a failed write.
    QDir().mkpath(folder);
    MakePrivateFolder(folder);
    return TIniFile(FFileName).WriteString(SectionOf(hive, key), NameOf(name), data);
}

std::optional<QString> TFileRegistry::Read(RegHive hive, const QString& key, const QString& name) const
{
    // Stored values always carry their kind, so an empty text means no value.
    const QString data = TIniFile(FFileName).ReadString(SectionOf(hive, key), NameOf(name), QString());
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

bool TFileRegistry::RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value)
{
    return Write(hive, key, name,
                 kDWord + QStringLiteral("%1").arg(static_cast<quint32>(value), 8, 16, QLatin1Char('0')));
}

bool TFileRegistry::RegWriteString(RegHive hive, const QString& key, const QString& name,
                                   const QString& value)
{
    return Write(hive, key, name, kString + Quoted(value));
}

bool TFileRegistry::RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                                         const QString& value)
{
    return Write(hive, key, name, kExpand + Quoted(value));
}

std::optional<RegKind> TFileRegistry::RegValueKind(RegHive hive, const QString& key, const QString& name)
{
    const auto data = Read(hive, key, name);
    if (!data)
        return std::nullopt;
    if (data->startsWith(kDWord))
        return RegKind::DWord;
    if (data->startsWith(kExpand))
        return RegKind::ExpandString;
    if (data->startsWith(kString))
        return RegKind::String;
    // A text with none of the three prefixes counts as no value.
    return std::nullopt;
}

std::optional<QString> TFileRegistry::RegReadString(RegHive hive, const QString& key, const QString& name)
{
    const auto data = Read(hive, key, name);
    if (!data)
        return std::nullopt;
    if (data->startsWith(kString))
        return Unquoted(data->mid(kString.size()));
    if (data->startsWith(kExpand))
        return Unquoted(data->mid(kExpand.size()));
    return std::nullopt;
}

std::optional<int> TFileRegistry::RegReadInteger(RegHive hive, const QString& key, const QString& name)
{
    const auto data = Read(hive, key, name);
    if (!data || !data->startsWith(kDWord))
        return std::nullopt;
    bool ok = false;
    // The digits are parsed as unsigned hex, so "ffffffff" gives 4294967295; the cast back to int
    // then returns -1, matching what RegWriteInteger stored.
    const uint v = data->mid(kDWord.size()).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<int>(v);
}

} // namespace vantor
