#pragma once

#include "printing/jobinformation.h"
#include "printing/spoolernotify.h"

#include <string>

namespace vantor {

// The event record of a Windows job event: values no notification carried and
// the spooler could not tell are empty or 0.
TPBJobInformation SpoolerJobRecord(std::uint32_t jobId, const std::u16string& printer,
                                   const spooler::JobValues& values);

} // namespace vantor
