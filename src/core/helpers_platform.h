#pragma once

#include <QString>

// Platform calls shared by the portable helpers; one definition per platform.
namespace vantor::detail {

// The user's documents folder, "/" separated, without a trailing separator.
QString DocumentsFolder();

} // namespace vantor::detail
