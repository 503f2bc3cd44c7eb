#pragma once

#include <QString>

namespace vantor::detail {

// What the platform needs beyond the Run value for the station to start at log-on
// (on Linux an XDG autostart entry). Failures are silent.
void RegisterAutostart(bool autorun, const QString& programPath);

} // namespace vantor::detail
