#pragma once

#include "printing/spoolerwatch.h"

#include <QString>

namespace vantor {

struct TCupsWatchOptions
{
    // "host:port" or a socket path; empty: the client default (CUPS_SERVER, client.conf).
    QString Server;
    // The user the watch asks as; empty: the client default (CUPS_USER, the login name).
    QString User;
    // Pause between two job listings.
    int PollMs = 1000;
};

// The CUPS spooler watch: a thread of its own lists the jobs of the server's
// queues with Get-Jobs every PollMs milliseconds.
std::unique_ptr<TPBPrintersMonitor> CreateCupsPrintersMonitor(const TCupsWatchOptions& options = {});

// The cupsd.conf line that lets the station read the job names and the
// originating hosts of other users' jobs (inside <Policy default>).
inline constexpr const char* kCupsPrivacySetting = "JobPrivateValues none";

} // namespace vantor

namespace vantor {

// What Get-Jobs tells about one job. State is the IPP job-state (3 pending ...
// 7 canceled, 8 aborted, 9 completed); 0 stands for a job that left the
// server's list without an end state (purged).
struct TCupsJob
{
    int Id = 0;
    int State = 0;
    QString Printer;
    bool HasHost = false;
    QString Host;
    bool HasName = false;
    QString Name;
    QString ColorMode;
    int Copies = 0;
    int ImpressionsCompleted = 0;
    // time-at-creation: tells a job from an earlier one of the same number.
    int Created = 0;
};

bool CupsJobEnded(const TCupsJob& job);
// The event record of a job. CUPS counts impressions with the copies included
// and does not tell the total of a job that stopped early: a completed job
// comes with all its pages printed, any other ended job with fewer.
TPBJobInformation CupsJobRecord(const TCupsJob& job);

} // namespace vantor
