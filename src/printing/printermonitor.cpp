/*
 * Turns spooler job events into charge reports for the server. NewJob records each job with its
 * host and asks the server who sits at that host. JobComplete works out the pages, closes the
 * record and queues a report. SendPending sends the queue in order, asks again for owners still
 * unknown, and keeps unsent reports in a tab-separated file rewritten after each change; they
 * survive a restart and are retried on a timer. FAlive is cleared by the destructor; code that
 * calls the server checks a copy afterwards and returns if the engine is gone.
 */
#include "printing/printermonitor.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "i18n/texttable.h"
#include "server/catalogue.h"
#include "server/exchange.h"

#include "core/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QUrl>

namespace vantor {

Q_LOGGING_CATEGORY(lcPrint, "vantor.printing")

namespace {

const QString kPendingFile = QStringLiteral("PrintPending.txt");
// Job, date, time, owner-asked flag, customer, pages and colour, then printer, host, document and
// user name: eleven tab-separated fields per line.
constexpr int kPendingFields = 11;

QString Field(const QString& text)
{
    // Percent-encoding leaves no tab, CR or LF in a field, so a field cannot break the line
    // format. The output is ASCII, so Latin-1 loses nothing; Unfield reverses it.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString Unfield(const QString& field)
{
    return QUrl::fromPercentEncoding(field.toLatin1());
}

// How the staff find a job in the log.
QString JobName(const TJobElem& job)
{
    return QStringLiteral("job %1 of %2 (%3)")
        .arg(job.JobID)
        .arg(job.Host, job.StartDate.toString(Qt::ISODate));
}

} // namespace

TPrinterMonitorEngine::TPrinterMonitorEngine(int Mode, const QString& ServerHost, IMessageBox& messages,
                                             TPrinterMonitorServices services)
    : FMode(Mode), FServerHost(ServerHost), FMessages(messages), FServices(std::move(services))
{
    FRetry.setSingleShot(true);
    // Single-shot: SendPending restarts it only while reports remain.
    QObject::connect(&FRetry, &QTimer::timeout, [this] { SendPending(); });
    // Reports left by the last run go as soon as the event loop runs.
    LoadPending();
    // A zero delay runs SendPending from the event loop, after construction has finished.
    if (!FPending.isEmpty())
        FRetry.start(0);

    // Fallback order: the outcome exchange given; else a plain Exchange wrapped so every call
    // counts as Replied; else the shared ExchangeWithOutcome.
    if (!FServices.ExchangeWithOutcome) {
        if (FServices.Exchange)
            FServices.ExchangeWithOutcome = [exchange = FServices.Exchange](const QByteArray& request,
                                                                            const QString& host) {
                // A plain exchange cannot tell a lost request from an answer, so AskOwner never
                // retries through it.
                return TExchangeResult{exchange(request, host), TExchangeOutcome::Replied};
            };
        else
            FServices.ExchangeWithOutcome = [](const QByteArray& request, const QString& host) {
                return ExchangeWithOutcome(request, host);
            };
    }
    if (!FServices.CreateMonitor)
        FServices.CreateMonitor = [] { return CreatePrintersMonitor(); };

    try {
        std::unique_ptr<TPBPrintersMonitor> monitor = FServices.CreateMonitor();
        // With no monitor the engine still sends what LoadPending found, but sees no new jobs.
        if (!monitor)
            return;
        monitor->OnNewJob = [this](const TPBJobInformation& info) { NewJob(info); };
        monitor->OnJobComplete = [this](const TPBJobInformation& info) { JobComplete(info); };
        // The watch is off only when the server is this computer (names compared without case) and
        // FMode is 0. For example, server "station1" on a computer named "STATION1" in mode 0
        // stays off.
        monitor->SetActive(!SameText(FServerHost, GetLocalComputerName()) || FMode != 0);
        FMonitor = std::move(monitor);
    } catch (...) {
        // The station runs without print accounting.
        FMonitor.reset();
    }
}

// FAlive is cleared before the monitor goes, so a SendPending or NewJob still inside a server call
// sees the flag and stops touching the engine.
TPrinterMonitorEngine::~TPrinterMonitorEngine()
{
    *FAlive = false;
    // Stop the watch first: no event may reach a half-destroyed engine.
    FMonitor.reset();
}

TExchangeResult TPrinterMonitorEngine::Send(const QByteArray& request)
{
    return FServices.ExchangeWithOutcome(request, FServerHost);
}

QString TPrinterMonitorEngine::PendingFileName() const
{
    // An empty Folder falls back to the settings folder, e.g. "/data" gives
    // "/data/PrintPending.txt".
    return (FServices.Folder.isEmpty() ? SettingsFolder() : FServices.Folder) + QLatin1Char('/') +
           kPendingFile;
}

void TPrinterMonitorEngine::SetServerHost(const QString& ServerHost)
{
    FServerHost = ServerHost;
    // Same rule as in the constructor; the monitor is touched only when its state must change.
    const bool active = !SameText(FServerHost, GetLocalComputerName()) || FMode != 0;
    try {
        if (FMonitor && FMonitor->Active() != active)
            FMonitor->SetActive(active);
    } catch (...) {
        // The watch keeps its state; the jobs it sees go to the new host.
    }
}

QString TPrinterMonitorEngine::JobHost(const QString& machineName,
                                       const std::function<QString(const QString& ip)>& resolve)
{
    QString host = TrimText(TextInParentheses(machineName));
    ReplaceText(QStringLiteral("\\\\"), QString(), host);
    QHostAddress address;
    if (address.setAddress(host)) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            address = QHostAddress(v4);
        if (address.protocol() != QAbstractSocket::IPv4Protocol)
            return AsciiUpper(address.toString());
        const QString text = address.toString();
        const QString name = resolve ? resolve(text) : IPToHost(text);
        // When the lookup gives no name, the dotted address itself is the host.
        if (TrimText(name).isEmpty())
            return text;
        host = TrimText(name);
    } else {
        // Digits and dots that make no address are kept as they are.
        bool numeric = !host.isEmpty();
        for (const QChar c : host)
            numeric = numeric && (c.isDigit() || c == QLatin1Char('.'));
        if (numeric)
            return host;
    }
    // A name keeps only its first label, upper-cased: "pc7.office.lan" gives "PC7".
    return AsciiUpper(host.section(QLatin1Char('.'), 0, 0));
}

void TPrinterMonitorEngine::NewJob(const TPBJobInformation& aJobinformation)
{
    // Such events get no record, so their completion finds nothing and is never charged.
    if (aJobinformation.JobID == 0 || TrimText(aJobinformation.MachineName).isEmpty())
        return;

    TJobElem job;
    job.JobID = aJobinformation.JobID;
    job.Host = JobHost(aJobinformation.MachineName, FServices.ResolveAddress);
    job.Document = aJobinformation.Document;
    job.Printer = aJobinformation.PrinterName;
    const QDateTime now = QDateTime::currentDateTime();
    job.StartDate = now.date();
    job.StartTime = now.time();
    job.State = TJobElem::StateAdded;
    job.ColorPrinting = aJobinformation.Color;
    // -1 means no customer is known; text 123 is the name used until the server gives one.
    job.IDUser = -1;
    job.UserName = GetText(123);

    // Copied before AskOwner calls the server, so the flag can still be read if the engine is
    // destroyed during the call.
    const std::shared_ptr<bool> alive = FAlive;
    try {
        AskOwner(job);
    } catch (...) {
        // The job stays without owner and is never reported.
        job.OwnerAsked = true;
    }
    if (*alive)
        FJobs.append(job);
}

bool TPrinterMonitorEngine::AskOwner(TJobElem& job)
{
    // With no reply, OwnerAsked stays false and SendPending asks again later.
    const TExchangeResult result = Send(BuildOwnerQuery(job.Host));
    // A query that got no answer is asked again: asking changes nothing at the server.
    if (result.Outcome != TExchangeOutcome::Replied)
        return false;
    job.OwnerAsked = true;
    // A name without Ok sets the name but leaves IDUser at -1, so the job is not charged.
    const TOwnerResult owner = ReadOwnerReply(result.Reply);
    if (owner.Named) {
        job.UserName = owner.UserName;
        if (owner.Ok)
            job.IDUser = owner.IDUser;
    }
    return true;
}

void TPrinterMonitorEngine::JobComplete(const TPBJobInformation& aJobinformation)
{
    const int jobID = aJobinformation.JobID;
    // Removed before all its pages were printed: not charged.
    if (aJobinformation.PagesPrinted < aJobinformation.TotalPages)
        return;

    // Copies 0 counts as one. For example, 4 pages and 3 copies charge 12. A total of 0 falls back
    // to printed pages times copies, and when both are 0 one page is charged.
    const int copies = aJobinformation.Copies == 0 ? 1 : aJobinformation.Copies;
    int pages = aJobinformation.TotalPages * copies;
    if (pages == 0)
        pages = aJobinformation.PagesPrinted * copies;
    if (pages == 0)
        pages = 1;

    // Only the first record with this number that is still open matches.
    const int i = FindJob(jobID);
    if (i == -1)
        return;
    TJobElem& job = FJobs[i];
    job.Pages = pages;
    job.State = TJobElem::StateCompleted;
    FLastCompletedJob = jobID;
    // Queued when a customer is known or the owner is still to be asked. An asked job with no
    // customer stays in FJobs only.
    if (job.IDUser != -1 || !job.OwnerAsked) {
        // Behind the reports that wait, so that the server sees them in order.
        FPending.append(job);
        StorePending();
        SendPending();
    }
}

void TPrinterMonitorEngine::SendPending()
{
    // One pass at a time; a completion that arrives meanwhile only queues.
    if (FSending)
        return;
    // A completion that arrives during a server call below finds the flag set; its report waits in
    // FPending for this same loop.
    FSending = true;
    const std::shared_ptr<bool> alive = FAlive;
    while (!FPending.isEmpty()) {
        TJobElem job = FPending.takeFirst();
        // Out of the file while its fate is open: a crash now must not send it twice.
        StorePending();
        if (!job.OwnerAsked) {
            // Age counts from the job's start. Past kOwnerAskSeconds the job is dropped unsent.
            const qint64 age = QDateTime(job.StartDate, job.StartTime).secsTo(QDateTime::currentDateTime());
            if (age > kOwnerAskSeconds) {
                qCWarning(lcPrint).noquote()
                    << JobName(job) << "not charged: its owner could not be asked in time";
                continue;
            }
            const bool asked = AskOwner(job);
            if (!*alive)
                return;
            if (!asked) {
                // Put back at the head and the pass stops, so later reports do not overtake it;
                // the timer restarts below.
                FPending.prepend(job);
                break;
            }
            // Copies the owner into the matching FJobs record.
            UpdateRecord(job);
            if (job.IDUser == -1)
                continue; // no customer at that computer: not charged
        }
        const TExchangeOutcome outcome = SendJobReport(job);
        if (!*alive)
            return;
        // NotSent means the request never left, so it is sent again. NoReply may have reached the
        // server, so the job is dropped rather than charged twice.
        if (outcome == TExchangeOutcome::NotSent) {
            FPending.prepend(job);
            break;
        }
        if (outcome == TExchangeOutcome::NoReply)
            qCWarning(lcPrint).noquote() << JobName(job) << "sent without an answer; not sent again";
    }
    // Written again because a job put back at the head changes the file.
    StorePending();
    if (!FPending.isEmpty())
        FRetry.start(FServices.RetryMs);
    FSending = false;
}

void TPrinterMonitorEngine::UpdateRecord(const TJobElem& job)
{
    for (TJobElem& record : FJobs) {
        // Number, start date and start time together pick one record, since a job number may
        // recur.
        if (record.JobID == job.JobID && record.StartDate == job.StartDate &&
            record.StartTime == job.StartTime) {
            record.OwnerAsked = job.OwnerAsked;
            record.IDUser = job.IDUser;
            record.UserName = job.UserName;
            return;
        }
    }
}

QString TPrinterMonitorEngine::PendingFileNameOrNone() const
{
    try {
        return PendingFileName();
    } catch (const std::exception& e) {
        qCWarning(lcPrint) << "waiting job reports cannot be kept:" << e.what();
        return QString();
    }
}

void TPrinterMonitorEngine::LoadPending()
{
    FPending.clear();
    const QString name = PendingFileNameOrNone();
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Line: job, start date, start time, owner asked, customer, pages, colour,
    // then printer, host, document and user name percent-encoded; tab-separated.
    while (!file.atEnd()) {
        // Bytes are read as Latin-1, matching the ASCII the store writes.
        QString line = QString::fromLatin1(file.readLine(16384));
        // Not trimmed: a last field may be empty.
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const QStringList f = line.split(QLatin1Char('\t'));
        TJobElem job;
        // A line without exactly eleven fields, with a bad number, date or time, a zero job or no
        // pages, is logged and skipped. An asked job with no customer is refused too, as
        // JobComplete never queues one.
        bool ok = f.size() == kPendingFields;
        if (ok) {
            bool okJob = false, okUser = false, okPages = false;
            job.JobID = f[0].toInt(&okJob);
            job.StartDate = QDate::fromString(f[1], Qt::ISODate);
            job.StartTime = QTime::fromString(f[2], Qt::ISODateWithMs);
            job.OwnerAsked = f[3] == QLatin1String("1");
            job.IDUser = f[4].toInt(&okUser);
            job.Pages = f[5].toInt(&okPages);
            job.ColorPrinting = f[6] == QLatin1String("1");
            job.Printer = Unfield(f[7]);
            job.Host = Unfield(f[8]);
            job.Document = Unfield(f[9]);
            job.UserName = Unfield(f[10]);
            job.State = TJobElem::StateCompleted;
            ok = okJob && okUser && okPages && job.JobID != 0 && job.Pages > 0 && job.StartDate.isValid() &&
                 job.StartTime.isValid() && (job.IDUser != -1 || !job.OwnerAsked);
        }
        if (ok)
            FPending.append(job);
        else
            qCWarning(lcPrint).noquote() << "waiting job report unreadable, not sent:" << line.left(80);
    }
}

void TPrinterMonitorEngine::StorePending()
{
    const QString name = PendingFileNameOrNone();
    if (name.isEmpty())
        return;
    if (FPending.isEmpty()) {
        // An empty queue removes the file instead of writing an empty one.
        if (QFile::exists(name) && !QFile::remove(name))
            qCWarning(lcPrint) << "waiting job reports could not be emptied";
        return;
    }
    QByteArray text;
    for (const TJobElem& job : FPending)
        text += QStringList({QString::number(job.JobID), job.StartDate.toString(Qt::ISODate),
                             job.StartTime.toString(Qt::ISODateWithMs),
                             job.OwnerAsked ? QStringLiteral("1") : QStringLiteral("0"),
                             QString::number(job.IDUser), QString::number(job.Pages),
                             job.ColorPrinting ? QStringLiteral("1") : QStringLiteral("0"),
                             Field(job.Printer), Field(job.Host), Field(job.Document), Field(job.UserName)})
                    .join(QLatin1Char('\t'))
                    .toLatin1() +
                '\n';
    // A new file renamed over the old one: a crash leaves one or the other whole.
    QSaveFile file(name);
    // Until commit succeeds the old file stays in place, and a failed write is only logged.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        qCWarning(lcPrint) << "waiting job reports could not be written";
    else
        MakePrivateFile(name);
}

int TPrinterMonitorEngine::FindJob(int JobID) const
{
    for (int i = 0; i < FJobs.size(); ++i) {
        // Completed records are skipped, so a finished job with a recurring number is never
        // matched again.
        if (FJobs[i].JobID == JobID && FJobs[i].State != TJobElem::StateCompleted)
            return i;
    }
    return -1;
}

TExchangeOutcome TPrinterMonitorEngine::SendJobReport(const TJobElem& job)
{
    TJobReport report;
    report.IDUser = job.IDUser;
    report.JobID = job.JobID;
    report.Pages = job.Pages;
    report.Printer = job.Printer;
    report.Color = job.ColorPrinting;
    report.Host = job.Host;
    report.Document = job.Document;
    report.Start = QDateTime(job.StartDate, job.StartTime);

    const TExchangeResult result = Send(BuildJobReport(report));
    // Kept to be sent again: telling of it at every try would only alarm.
    if (result.Outcome == TExchangeOutcome::NotSent)
        return result.Outcome;
    // For Replied and NoReply alike, only a non-empty error text in the reply is logged.
    const QString error = ReadJobReportError(result.Reply);
    if (!error.isEmpty())
        LogServerError(FMessages, error, 1);
    return result.Outcome;
}

} // namespace vantor
