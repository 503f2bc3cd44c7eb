#include "printing/spoolerwatch.h"

#include <stdexcept>

#if !defined(_WIN32)
#include "printing/spoolerwatch_cups.h"
#endif

namespace vantor {

std::unique_ptr<TPBPrintersMonitor> CreatePrintersMonitor()
{
#if defined(_WIN32)
    // The printer change-notification backend is not written yet; the station
    // then runs without print accounting.
    throw std::runtime_error("no spooler watch on this system");
#else
    return CreateCupsPrintersMonitor();
#endif
}

} // namespace vantor
