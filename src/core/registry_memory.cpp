/*
 * An in-memory IRegistry. Every value lives in one map keyed by an upper-cased "hive\\key\\name"
 * path, so lookups ignore case and a trailing backslash on the key. Each writer counts itself and
 * refuses names listed in failing before it touches the map.
 */
#include "core/registry_memory.h"

#include "core/ansi.h"

namespace vantor {

QString TMemoryRegistry::Path(RegHive hive, const QString& key, const QString& name)
{
    QString path = key;
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    // Registry names ignore case.
    return AsciiUpper(RegHiveName(hive) + QLatin1Char('\\') + path + QLatin1Char('\\') + name);
}

bool TMemoryRegistry::RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value)
{
    // Counted before the failure check, so refused writes count too.
    ++writes;
    if (failing.contains(name, Qt::CaseInsensitive))
        return false;
    // Replaces whatever value of any kind was stored under the same path.
    values[Path(hive, key, name)] = Value{RegKind::DWord, QString(), value};
    return true;
}

bool TMemoryRegistry::RegWriteString(RegHive hive, const QString& key, const QString& name,
                                     const QString& value)
{
    ++writes;
    if (failing.contains(name, Qt::CaseInsensitive))
        return false;
    values[Path(hive, key, name)] = Value{RegKind::String, value, 0};
    return true;
}

bool TMemoryRegistry::RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                                           const QString& value)
{
    ++writes;
    if (failing.contains(name, Qt::CaseInsensitive))
        return false;
    values[Path(hive, key, name)] = Value{RegKind::ExpandString, value, 0};
    return true;
}

std::optional<QString> TMemoryRegistry::RegReadString(RegHive hive, const QString& key, const QString& name)
{
    const auto it = values.constFind(Path(hive, key, name));
    // Both string kinds read back; only a DWord is refused.
    if (it == values.cend() || it->kind == RegKind::DWord)
        return std::nullopt;
    return it->text;
}

std::optional<int> TMemoryRegistry::RegReadInteger(RegHive hive, const QString& key, const QString& name)
{
    const auto it = values.constFind(Path(hive, key, name));
    if (it == values.cend() || it->kind != RegKind::DWord)
        return std::nullopt;
    return it->number;
}

std::optional<RegKind> TMemoryRegistry::RegValueKind(RegHive hive, const QString& key, const QString& name)
{
    const auto it = values.constFind(Path(hive, key, name));
    if (it == values.cend())
        return std::nullopt;
    return it->kind;
}

} // namespace vantor
