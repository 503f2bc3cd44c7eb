#pragma once

#include "printing/spoolerwatch.h"

namespace vantor {

// The Windows spooler watch: printer change notifications, one thread per
// printer. Throws std::runtime_error when printers are listed but none of them
// can be watched.
std::unique_ptr<TPBPrintersMonitor> CreateWinPrintersMonitor();

} // namespace vantor
