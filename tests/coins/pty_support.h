#pragma once

#include "core/helpers.h"
#include "core/inifile.h"
#include "core/settings.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>

namespace vantor::test {

// Maps COM1 to COM20 in the test's settings file: the given ports to their
// devices, every other one to a path that does not exist.
inline void MapPorts(const QMap<int, QString>& devices)
{
    TIniFile ini(SettingsFileName());
    for (int n = 1; n <= 20; ++n)
        ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n),
                        devices.value(n, QStringLiteral("/nonexistent/vantor-tty%1").arg(n)));
}

// The shipped language files in the test's common folder, for the settings object.
inline void InstallLanguageFiles()
{
    const QString folder = ProductCommonFolder();
    QDir().mkpath(folder);
    for (const QString& name : {QStringLiteral("language.txt"), QStringLiteral("userlanguage.txt")})
        QFile::copy(SourceDir() + QStringLiteral("/lang/") + name, folder + QLatin1Char('/') + name);
}

} // namespace vantor::test
