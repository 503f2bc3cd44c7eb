#pragma once

#include <QString>

namespace vantor::detail {

// A program path as the one quoted argument of a desktop entry's Exec key.
QString DesktopExecArgument(const QString& argument);

} // namespace vantor::detail
