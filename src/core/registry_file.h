#pragma once

#include "core/registry.h"

namespace vantor {

// Registry values kept in an INI file: one section per key ("HKEY_CURRENT_USER\Software\..."),
// one line per value: name=dword:0000000a, name=sz:"text" or name=expand_sz:"text".
// The default value of a key is stored under the name "@". The Linux registry.
class TFileRegistry final : public IRegistry
{
public:
    explicit TFileRegistry(const QString& fileName);

    bool RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value) override;
    bool RegWriteString(RegHive hive, const QString& key, const QString& name, const QString& value) override;
    bool RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                              const QString& value) override;
    std::optional<QString> RegReadString(RegHive hive, const QString& key, const QString& name) override;
    std::optional<int> RegReadInteger(RegHive hive, const QString& key, const QString& name) override;
    std::optional<RegKind> RegValueKind(RegHive hive, const QString& key, const QString& name) override;

    QString FileName() const { return FFileName; }

private:
    bool Write(RegHive hive, const QString& key, const QString& name, const QString& data);
    std::optional<QString> Read(RegHive hive, const QString& key, const QString& name) const;

    QString FFileName;
};

} // namespace vantor
