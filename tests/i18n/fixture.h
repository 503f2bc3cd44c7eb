#pragma once

#include "core/helpers.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace vantor::test {

// Writes a language file, byte for byte, where the text table looks for it.
inline void WriteCommonFile(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(ProductCommonFolder());
    QFile file(ProductCommonFolder() + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline void RemoveCommonFile(const QString& name)
{
    QFile::remove(ProductCommonFolder() + QLatin1Char('/') + name);
}

} // namespace vantor::test
