#include "printing/printermonitor.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "i18n/texttable.h"
#include "server/catalogue.h"
#include "server/exchange.h"

#include <QDateTime>
#include <QHostAddress>

namespace vantor {

TPrinterMonitorEngine::TPrinterMonitorEngine(int Mode, const QString& ServerHost, IMessageBox& messages,
                                             TPrinterMonitorServices services)
    : FMode(Mode), FServerHost(ServerHost), FMessages(messages), FServices(std::move(services))
{
    if (!FServices.Exchange)
        FServices.Exchange = [](const QByteArray& request, const QString& host) {
            return Exchange(request, host);
        };
    if (!FServices.CreateMonitor)
        FServices.CreateMonitor = [] { return CreatePrintersMonitor(); };

    try {
        std::unique_ptr<TPBPrintersMonitor> monitor = FServices.CreateMonitor();
        if (!monitor)
            return;
        monitor->OnNewJob = [this](const TPBJobInformation& info) { NewJob(info); };
        monitor->OnJobComplete = [this](const TPBJobInformation& info) { JobComplete(info); };
        monitor->SetActive(!SameText(FServerHost, GetLocalComputerName()) || FMode != 0);
        FMonitor = std::move(monitor);
    } catch (...) {
        // The station runs without print accounting.
        FMonitor.reset();
    }
}

TPrinterMonitorEngine::~TPrinterMonitorEngine()
{
    // Stop the watch first: no event may reach a half-destroyed engine.
    FMonitor.reset();
}

void TPrinterMonitorEngine::SetServerHost(const QString& ServerHost)
{
    FServerHost = ServerHost;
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
    return AsciiUpper(host.section(QLatin1Char('.'), 0, 0));
}

void TPrinterMonitorEngine::NewJob(const TPBJobInformation& aJobinformation)
{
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
    job.IDUser = -1;
    job.UserName = GetText(123);

    try {
        const TOwnerResult owner = ReadOwnerReply(FServices.Exchange(BuildOwnerQuery(job.Host), FServerHost));
        if (owner.Named) {
            job.UserName = owner.UserName;
            if (owner.Ok)
                job.IDUser = owner.IDUser;
        }
    } catch (...) {
        // The job stays without owner and is never reported.
    }
    FJobs.append(job);
}

void TPrinterMonitorEngine::JobComplete(const TPBJobInformation& aJobinformation)
{
    const int jobID = aJobinformation.JobID;
    // Removed before all its pages were printed: not charged.
    if (aJobinformation.PagesPrinted < aJobinformation.TotalPages)
        return;

    const int copies = aJobinformation.Copies == 0 ? 1 : aJobinformation.Copies;
    int pages = aJobinformation.TotalPages * copies;
    if (pages == 0)
        pages = aJobinformation.PagesPrinted * copies;
    if (pages == 0)
        pages = 1;

    const int i = FindJob(jobID);
    if (i == -1)
        return;
    TJobElem& job = FJobs[i];
    job.Pages = pages;
    job.State = TJobElem::StateCompleted;
    if (job.IDUser != -1) {
        const TJobElem copy = job; // the list may grow while the report waits for the server
        SendJobReport(copy);
    }
    FLastCompletedJob = jobID;
}

int TPrinterMonitorEngine::FindJob(int JobID) const
{
    for (int i = 0; i < FJobs.size(); ++i) {
        if (FJobs[i].JobID == JobID && FJobs[i].State != TJobElem::StateCompleted)
            return i;
    }
    return -1;
}

void TPrinterMonitorEngine::SendJobReport(const TJobElem& job)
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

    const QString error = ReadJobReportError(FServices.Exchange(BuildJobReport(report), FServerHost));
    if (!error.isEmpty())
        LogServerError(FMessages, error, 1);
}

} // namespace vantor
