/*
 * Picks the spooler watch at compile time: the Windows change-notification watch on _WIN32,
 * otherwise the CUPS Get-Jobs poller.
 */
#include "printing/spoolerwatch.h"

#include <stdexcept>

#if defined(_WIN32)
#include "printing/spoolerwatch_win.h"
#else
#include "printing/spoolerwatch_cups.h"
#endif

namespace vantor {

std::unique_ptr<TPBPrintersMonitor> CreatePrintersMonitor()
{
#if defined(_WIN32)
    return CreateWinPrintersMonitor();
#else
    return CreateCupsPrintersMonitor();
#endif
}

} // namespace vantor
