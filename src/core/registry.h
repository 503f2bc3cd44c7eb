#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace vantor {

enum class RegHive { CurrentUser, LocalMachine };
enum class RegKind { DWord, String, ExpandString };

// Typed registry values. Key paths are given as callers have them, a trailing
// backslash included. Writers tell whether the value was written, so a caller
// can log a failure; they never show anything. The readers serve checks and tests.
class IRegistry
{
public:
    virtual ~IRegistry() = default;

    virtual bool RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value) = 0;
    virtual bool RegWriteString(RegHive hive, const QString& key, const QString& name,
                                const QString& value) = 0;
    virtual bool RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                                      const QString& value) = 0;

    // The data of a string or expandable string value; nothing when absent or of another kind.
    virtual std::optional<QString> RegReadString(RegHive hive, const QString& key, const QString& name) = 0;
    // The data of a 32-bit number value; nothing when absent or of another kind.
    virtual std::optional<int> RegReadInteger(RegHive hive, const QString& key, const QString& name) = 0;
    // The kind of a value; nothing when absent.
    virtual std::optional<RegKind> RegValueKind(RegHive hive, const QString& key, const QString& name) = 0;
};

// The registry of the platform: the Windows registry, or on Linux a store in
// ProductAppDataFolder ("registry.ini").
std::unique_ptr<IRegistry> CreateRegistry();

// The Windows name of a hive ("HKEY_CURRENT_USER").
QString RegHiveName(RegHive hive);

} // namespace vantor
