#pragma once

#include <QString>

#include <functional>

namespace vantor {

// One job event of the spooler watch. A backend fills every value so that the
// engine's page rule (total pages x copies, charged only when pages printed
// reach the total) charges exactly what the printer printed.
struct TPBJobInformation
{
    int JobID = 0;
    // The computer that sent the job (a name, "\\NAME" or a dotted address).
    QString MachineName;
    QString Document;
    QString PrinterName;
    bool Color = false;
    int Copies = 0;
    int TotalPages = 0;
    int PagesPrinted = 0;
};

// Handler of a job event, called on the main thread.
using TPBJobEvent = std::function<void(const TPBJobInformation& aJobinformation)>;

} // namespace vantor
