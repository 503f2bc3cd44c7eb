/*
 * Maps a port name to a Linux device path, taking the settings file's entry when it is set.
 */
#include "coins/serialport.h"

#include "core/inifile.h"
#include "core/settings.h"

#include <exception>

namespace vantor {

QString SerialDevicePath(const QString& commPort)
{
    bool ok = false;
    const int n = commPort.mid(3).toInt(&ok);
    // COM3 gives /dev/ttyS2; a name with no positive number after its first three characters stays
    // as it is.
    const QString fallback = ok && n > 0 ? QStringLiteral("/dev/ttyS%1").arg(n - 1) : commPort;
    QString mapped;
    try {
        mapped =
            TIniFile(SettingsFileName()).ReadString(QStringLiteral("Ports"), commPort, QString()).trimmed();
    } catch (const std::exception&) {
        // No settings folder: the default device.
    }
    return mapped.isEmpty() ? fallback : mapped;
}

} // namespace vantor
