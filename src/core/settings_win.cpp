#include "core/settings_platform.h"

namespace vantor::detail {

// The Run value is all Windows needs.
void RegisterAutostart(bool, const QString&) {}

} // namespace vantor::detail
