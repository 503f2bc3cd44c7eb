// The XDG autostart entry that makes the autorun choice take effect on Linux.
#include "core/settings_linux.h"
#include "core/settings_platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace vantor::detail {

// Quoted, with the characters that quoting reserves escaped and "%" doubled,
// then escaped again as a desktop-entry string value.
QString DesktopExecArgument(const QString& argument)
{
    QString quoted;
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    QString value;
    for (const QChar c : QLatin1Char('"') + quoted + QLatin1Char('"')) {
        if (c == QLatin1Char('\\'))
            value += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            value += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            value += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            value += QStringLiteral("\\t");
        else
            value += c;
    }
    return value;
}

void RegisterAutostart(bool autorun, const QString& programPath)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/autostart");
    if (!QDir().mkpath(folder))
        return;
    // The entry replaces the package's autostart entry of the same name: it
    // starts the supervisor that the package puts beside the program, so the
    // station still comes back after a crash.
    const QString supervisor =
        QFileInfo(programPath).absolutePath() + QStringLiteral("/vantor-coins-supervisor");
    const QString command = QFileInfo(supervisor).isExecutable() ? supervisor : programPath;
    QString entry = QStringLiteral("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Vantor Coins\n"
                                   "Exec=") +
                    DesktopExecArgument(command) + QLatin1Char('\n');
    // Kept but hidden when off, as the Run value is kept but emptied.
    if (!autorun)
        entry += QStringLiteral("Hidden=true\n");
    QSaveFile file(folder + QStringLiteral("/vantor-coins.desktop"));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(entry.toUtf8());
    file.commit();
}

} // namespace vantor::detail
