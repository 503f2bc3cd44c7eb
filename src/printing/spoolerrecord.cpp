/*
 * Builds the engine's job record from a Windows job's known values: an absent text becomes empty,
 * an absent colour false, and absent counts 0. The printer name and job number are copied in.
 */
#include "printing/spoolerrecord.h"

namespace vantor {

TPBJobInformation SpoolerJobRecord(std::uint32_t jobId, const std::u16string& printer,
                                   const spooler::JobValues& values)
{
    TPBJobInformation record;
    record.JobID = static_cast<int>(jobId);
    record.MachineName = QString::fromStdU16String(values.MachineName.value_or(std::u16string()));
    record.Document = QString::fromStdU16String(values.Document.value_or(std::u16string()));
    record.PrinterName = QString::fromStdU16String(printer);
    record.Color = values.Color.value_or(false);
    record.Copies = values.Copies.value_or(0);
    record.TotalPages = values.TotalPages.value_or(0);
    record.PagesPrinted = values.PagesPrinted.value_or(0);
    return record;
}

} // namespace vantor
