/*
 * Declares the Windows IRegistry backend. It keeps no state of its own: each call converts its
 * texts and hands them to the vantor::win functions, and a write reports true only when the Win32
 * call returned success.
 */
#pragma once

#include "core/registry.h"

namespace vantor {

// The Windows registry, written directly with the Win32 API (8-bit text, code page 1252).
class TWinRegistry final : public IRegistry
{
public:
    bool RegWriteInteger(RegHive hive, const QString& key, const QString& name, int value) override;
    bool RegWriteString(RegHive hive, const QString& key, const QString& name, const QString& value) override;
    bool RegWriteExpandString(RegHive hive, const QString& key, const QString& name,
                              const QString& value) override;
    std::optional<QString> RegReadString(RegHive hive, const QString& key, const QString& name) override;
    std::optional<int> RegReadInteger(RegHive hive, const QString& key, const QString& name) override;
    std::optional<RegKind> RegValueKind(RegHive hive, const QString& key, const QString& name) override;
};

} // namespace vantor
