#pragma once

#include "core/registry.h"

#include <QMap>
#include <QStringList>

namespace vantor {

// Registry values held in memory, for unit tests of code that writes the registry.
class TMemoryRegistry final : public IRegistry
{
public:
    struct Value
    {
        RegKind kind = RegKind::String;
        QString text;
        int number = 0;
    };

    bool RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value) override;
    bool RegWriteString(RegHive hive, const QString& key, const QString& name, const QString& value) override;
    bool RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                              const QString& value) override;
    std::optional<QString> RegReadString(RegHive hive, const QString& key, const QString& name) override;
    std::optional<int> RegReadInteger(RegHive hive, const QString& key, const QString& name) override;
    std::optional<RegKind> RegValueKind(RegHive hive, const QString& key, const QString& name) override;

    // Every value, by "HIVE\key path" (no trailing backslash, upper case) and "\" and value name (upper
    // case).
    QMap<QString, Value> values;
    // Number of writes, whatever their kind.
    int writes = 0;
    // Value names (any case) whose writes fail: nothing is stored and the writer says so.
    QStringList failing;

private:
    static QString Path(RegHive hive, const QString& key, const QString& name);
};

} // namespace vantor
