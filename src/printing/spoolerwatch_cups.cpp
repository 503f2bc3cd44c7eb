#include "printing/spoolerwatch_cups.h"

#include <QLoggingCategory>
#include <QSet>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcSpooler, "vantor.printing")

// Polling with Get-Jobs rather than an IPP subscription: one answer carries
// every value of the event record (notifications would still need a
// Get-Job-Attributes per job), nothing is left behind on the server when the
// station stops or crashes, a restarted cupsd needs no new subscription, and
// the job history lets a poll see a job that began and ended between two polls.
constexpr const char* kJobAttributes[] = {
    "job-id", "job-state",        "job-printer-uri",           "job-name",        "job-originating-host-name",
    "copies", "print-color-mode", "job-impressions-completed", "time-at-creation"};

constexpr int kJobStateCanceled = 7;
constexpr int kJobStateAborted = 8;
constexpr int kJobStateCompleted = 9;

QString QueueName(const char* uri)
{
    const QString text = QString::fromUtf8(uri);
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

class TCupsPrintersMonitor final : public TPBPrintersMonitor
{
public:
    explicit TCupsPrintersMonitor(const TCupsWatchOptions& options) : FOptions(options)
    {
        FThread = std::thread([this] { Run(); });
        // The queues and the jobs already there are those of the moment of
        // creation: wait for the first reading (bounded by the connect time-out).
        std::unique_lock lock(FMutex);
        FWake.wait(lock, [this] { return FStarted; });
    }

    ~TCupsPrintersMonitor() override
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }

    void SetActive(bool active) override
    {
        {
            std::lock_guard lock(FMutex);
            FActive = active;
        }
        FWake.notify_all();
    }

    bool Active() const override
    {
        std::lock_guard lock(FMutex);
        return FActive;
    }

private:
    // Everything below runs on the watch thread.
    void Run()
    {
        // The client settings of libcups are kept per thread.
        if (!FOptions.Server.isEmpty())
            cupsSetServer(FOptions.Server.toUtf8().constData());
        if (!FOptions.User.isEmpty())
            cupsSetUser(FOptions.User.toUtf8().constData());
        FUser = QByteArray(cupsUser());

        http_t* http = nullptr;
        bool waitForActive = false; // the queues and the jobs already there are read at once
        for (;;) {
            {
                std::unique_lock lock(FMutex);
                if (waitForActive)
                    FWake.wait(lock, [this] { return FStop || FActive; });
                if (FStop)
                    break;
            }
            if (!http)
                http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000,
                                    nullptr);
            const bool ok = http && Step(http);
            if (!ok) {
                if (!FOfflineReported)
                    qCWarning(lcSpooler) << "print jobs: cannot read the jobs of the CUPS server"
                                         << cupsServer() << "-" << cupsLastErrorString();
                FOfflineReported = true;
                if (http)
                    httpClose(http);
                http = nullptr;
            } else {
                FOfflineReported = false;
            }
            waitForActive = FListed && FBaseline;
            std::unique_lock lock(FMutex);
            if (!FStarted) {
                FStarted = true;
                FWake.notify_all();
            }
            if (FWake.wait_for(lock, std::chrono::milliseconds(FOptions.PollMs), [this] { return FStop; }))
                break;
        }
        if (http)
            httpClose(http);
    }

    bool Step(http_t* http)
    {
        if (!FListed) {
            if (!ListPrinters(http))
                return false;
            FListed = true;
        }
        if (!FBaseline)
            return TakeBaseline(http);
        return Poll(http);
    }

    bool ListPrinters(http_t* http)
    {
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     FUser.constData());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-name");
        ipp_t* response = cupsDoRequest(http, request, "/");
        const ipp_status_t status = cupsLastError();
        if (!response || (status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND)) {
            ippDelete(response);
            return false;
        }
        for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
            FPrinters.insert(QString::fromUtf8(ippGetString(a, 0, nullptr)));
        ippDelete(response);
        return true;
    }

    std::optional<std::vector<TCupsJob>> GetJobs(http_t* http, int firstJobId)
    {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     FUser.constData());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id", std::max(firstJobId, 1));
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                      static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
        ipp_t* response = cupsDoRequest(http, request, "/");
        const ipp_status_t status = cupsLastError();
        if (!response || (status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND)) {
            ippDelete(response);
            return std::nullopt;
        }
        std::vector<TCupsJob> jobs;
        ipp_attribute_t* a = ippFirstAttribute(response);
        while (a) {
            while (a && ippGetGroupTag(a) != IPP_TAG_JOB)
                a = ippNextAttribute(response);
            if (!a)
                break;
            TCupsJob job;
            for (; a && ippGetGroupTag(a) == IPP_TAG_JOB; a = ippNextAttribute(response))
                ReadJobAttribute(a, job);
            if (job.Id > 0)
                jobs.push_back(job);
        }
        ippDelete(response);
        std::sort(jobs.begin(), jobs.end(), [](const TCupsJob& x, const TCupsJob& y) { return x.Id < y.Id; });
        return jobs;
    }

    static void ReadJobAttribute(ipp_attribute_t* a, TCupsJob& job)
    {
        const char* name = ippGetName(a);
        if (!name)
            return;
        const std::string_view key(name);
        const auto text = [a] { return QString::fromUtf8(ippGetString(a, 0, nullptr)); };
        if (key == "job-id") {
            job.Id = ippGetInteger(a, 0);
        } else if (key == "job-state") {
            job.State = ippGetInteger(a, 0);
        } else if (key == "job-printer-uri") {
            job.Printer = QueueName(ippGetString(a, 0, nullptr));
        } else if (key == "job-name" && !job.HasName) {
            // cupsd adds a second job-name "Untitled" after a name holding
            // control characters; the first is the name the client gave.
            job.HasName = true;
            job.Name = text();
        } else if (key == "job-originating-host-name") {
            job.HasHost = true;
            job.Host = text();
        } else if (key == "copies") {
            job.Copies = ippGetInteger(a, 0);
        } else if (key == "print-color-mode") {
            job.ColorMode = text();
        } else if (key == "job-impressions-completed") {
            job.ImpressionsCompleted = ippGetInteger(a, 0);
        } else if (key == "time-at-creation") {
            job.Created = ippGetInteger(a, 0);
        }
    }

    // Jobs already on the server are followed to their end but never announced,
    // like jobs queued before the station started.
    bool TakeBaseline(http_t* http)
    {
        const std::optional<std::vector<TCupsJob>> jobs = GetJobs(http, 1);
        if (!jobs)
            return false;
        for (const TCupsJob& job : *jobs) {
            FSeen[job.Id] = job.Created;
            if (FPrinters.contains(job.Printer) && !CupsJobEnded(job))
                FOpen[job.Id] = job;
        }
        FBaseline = true;
        return true;
    }

    // The whole list every time: a job is new when its number was not listed
    // before or was listed with another creation time (the spooler restarted
    // with a fresh history, or the numbers wrapped), so no job is missed for
    // carrying a number that an earlier job had.
    bool Poll(http_t* http)
    {
        const std::optional<std::vector<TCupsJob>> jobs = GetJobs(http, 1);
        if (!jobs)
            return false;
        QSet<int> listed;
        for (const TCupsJob& job : *jobs) {
            listed.insert(job.Id);
            const auto seen = FSeen.find(job.Id);
            if (seen == FSeen.end() || seen->second != job.Created) {
                if (seen != FSeen.end())
                    EndGone(job.Id);
                FSeen[job.Id] = job.Created;
                if (!FPrinters.contains(job.Printer))
                    continue;
                CheckHidden(job);
                PostEvent(TJobEventKind::NewJob, CupsJobRecord(job));
                if (CupsJobEnded(job))
                    PostEvent(TJobEventKind::JobComplete, CupsJobRecord(job));
                else
                    FOpen[job.Id] = job;
                continue;
            }
            const auto open = FOpen.find(job.Id);
            if (open == FOpen.end())
                continue;
            if (CupsJobEnded(job)) {
                PostEvent(TJobEventKind::JobComplete, CupsJobRecord(job));
                FOpen.erase(open);
            } else if (job.State != open->second.State ||
                       job.ImpressionsCompleted != open->second.ImpressionsCompleted) {
                open->second = job;
                PostEvent(TJobEventKind::JobChange, CupsJobRecord(job));
            }
        }
        // A job that left the list without an end state was purged.
        for (auto it = FOpen.begin(); it != FOpen.end();) {
            const int id = it->first;
            ++it;
            if (!listed.contains(id))
                EndGone(id);
        }
        for (auto it = FSeen.begin(); it != FSeen.end();)
            it = listed.contains(it->first) ? std::next(it) : FSeen.erase(it);
        return true;
    }

    // An open job that is no longer there ends without an end state.
    void EndGone(int id)
    {
        const auto open = FOpen.find(id);
        if (open == FOpen.end())
            return;
        TCupsJob gone = open->second;
        gone.State = 0;
        PostEvent(TJobEventKind::JobComplete, CupsJobRecord(gone));
        FOpen.erase(open);
    }

    void CheckHidden(const TCupsJob& job)
    {
        if ((job.HasHost && job.HasName) || FHiddenReported)
            return;
        FHiddenReported = true;
        qCWarning(lcSpooler).noquote()
            << QStringLiteral(
                   "print jobs: the CUPS server %1 hides the job names and sending computers of other "
                   "users' jobs from user \"%2\", so these jobs cannot be charged. Put \"%3\" in the "
                   "<Policy default> section of cupsd.conf.")
                   .arg(QString::fromUtf8(cupsServer()), QString::fromUtf8(FUser),
                        QLatin1String(kCupsPrivacySetting));
    }

    const TCupsWatchOptions FOptions;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    bool FActive = false;
    bool FStarted = false;

    QByteArray FUser;
    QSet<QString> FPrinters;
    bool FListed = false;
    bool FBaseline = false;   // the jobs already there have been read
    std::map<int, int> FSeen; // job number -> creation time of every listed job
    std::map<int, TCupsJob> FOpen;
    bool FHiddenReported = false;
    bool FOfflineReported = false;

    std::thread FThread; // last: starts once everything above exists
};

} // namespace

bool CupsJobEnded(const TCupsJob& job)
{
    return job.State == 0 || job.State == kJobStateCanceled || job.State == kJobStateAborted ||
           job.State == kJobStateCompleted;
}

TPBJobInformation CupsJobRecord(const TCupsJob& job)
{
    TPBJobInformation info;
    info.JobID = job.Id;
    info.MachineName = job.Host;
    info.Document = job.Name;
    info.PrinterName = job.Printer;
    info.Color = job.ColorMode == QLatin1String("color");
    const int copies = std::max(job.Copies, 1);
    const int done = std::max(job.ImpressionsCompleted, 0);
    if (job.State == kJobStateCompleted) {
        // The impressions include the copies: pages per copy when they divide evenly.
        info.Copies = done % copies == 0 ? copies : 1;
        info.TotalPages = done / info.Copies;
        info.PagesPrinted = info.TotalPages;
    } else if (CupsJobEnded(job)) {
        info.Copies = 1;
        info.PagesPrinted = done;
        // Fewer pages than the job had: never charged. The count comes from
        // the server, so it may be anything up to the largest int.
        info.TotalPages = done < std::numeric_limits<int>::max() ? done + 1 : done;
    } else {
        info.Copies = copies;
        info.PagesPrinted = done;
    }
    return info;
}

std::unique_ptr<TPBPrintersMonitor> CreateCupsPrintersMonitor(const TCupsWatchOptions& options)
{
    return std::make_unique<TCupsPrintersMonitor>(options);
}

} // namespace vantor
