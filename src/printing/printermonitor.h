#pragma once

#include "printing/spoolerwatch.h"
#include "server/exchange.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimer>

#include <functional>
#include <memory>

namespace vantor {

class IMessageBox;

// One print job seen by the engine.
struct TJobElem
{
    static constexpr quint8 StateAdded = 1;
    static constexpr quint8 StateCompleted = 6;

    int JobID = 0;
    QTime StartTime;
    QDate StartDate;
    QString Document;
    // Text 123 until the server names the owner, then "Name LastName".
    QString UserName;
    QString Printer;
    QString Host;
    bool ColorPrinting = false;
    int IDUser = -1;
    int Pages = 0;
    quint8 State = 0;
    // The server answered the owner query (whatever it said). False while the
    // query could not be made: the owner is asked again before the report.
    bool OwnerAsked = false;
};

// What the engine uses from outside; an empty member takes the station's own.
struct TPrinterMonitorServices
{
    // Request/reply exchange with the server (never throws).
    std::function<QByteArray(const QByteArray& request, const QString& host)> Exchange;
    // The same, telling also whether the request surely did not reach the
    // server. Left empty with Exchange set, Exchange is used and every
    // exchange counts as answered.
    std::function<TExchangeResult(const QByteArray& request, const QString& host)> ExchangeWithOutcome;
    // Creates the spooler watch; may throw.
    std::function<std::unique_ptr<TPBPrintersMonitor>()> CreateMonitor;
    // Host name of an IPv4 address in dotted form; empty when it has none.
    std::function<QString(const QString& ip)> ResolveAddress;
    // Folder of the file of job reports still to send; empty: the settings folder.
    QString Folder;
    // Pause between two tries while reports wait for the server, in ms.
    int RetryMs = 10000;
};

// Print accounting: asks the server who owns each new job (message 17) and
// reports each job that printed completely and has an owner (message 18).
// A report or an owner query that surely did not reach the server is kept,
// in order, in PrintPending.txt and tried again until the server answers; a
// report sent without an answer is not sent again (it may have been charged).
class TPrinterMonitorEngine
{
public:
    // The login window passes mode 3 and the station's server host. The watch is
    // active unless mode is 0 and the server is this computer; a watch that
    // cannot be created or activated leaves the engine without one.
    TPrinterMonitorEngine(int Mode, const QString& ServerHost, IMessageBox& messages,
                          TPrinterMonitorServices services = {});
    ~TPrinterMonitorEngine();
    TPrinterMonitorEngine(const TPrinterMonitorEngine&) = delete;
    TPrinterMonitorEngine& operator=(const TPrinterMonitorEngine&) = delete;

    // Owner queries and job reports go to this host from now on.
    void SetServerHost(const QString& ServerHost);

    void NewJob(const TPBJobInformation& aJobinformation);
    void JobComplete(const TPBJobInformation& aJobinformation);
    // Index of the first job in arrival order with this number that has not
    // completed; -1 when none. A completed record is never matched again: a
    // later job of the same number (the spooler restarted, numbers wrapped) is
    // a new job.
    int FindJob(int JobID) const;
    // Sends message 18 for the job and shows a refusal; returns how far it got.
    TExchangeOutcome SendJobReport(const TJobElem& job);
    // Sends the waiting reports, oldest first, until the server cannot be reached.
    void SendPending();

    // The owner of a job whose query could not reach the server is asked
    // again only this long after the job started: later, the computer may
    // have another customer.
    static constexpr int kOwnerAskSeconds = 600;

    // Host of a job as Windows names the sending computer: the part of the
    // spooler's machine name in parentheses, without "\\"; an address (also
    // an IPv4-mapped IPv6 one) becomes the name it resolves to; a domain name
    // is cut to its first label; upper case. An address without a name stays
    // the address itself: the host is never empty.
    static QString JobHost(const QString& machineName,
                           const std::function<QString(const QString& ip)>& resolve = {});

    const QList<TJobElem>& Jobs() const { return FJobs; }
    TPBPrintersMonitor* Monitor() const { return FMonitor.get(); }
    int Mode() const { return FMode; }
    int LastCompletedJob() const { return FLastCompletedJob; }
    const QString& ServerHost() const { return FServerHost; }
    // Completed jobs whose report waits for the server, oldest first.
    const QList<TJobElem>& Pending() const { return FPending; }
    QString PendingFileName() const;

private:
    TExchangeResult Send(const QByteArray& request);
    // Asks the owner again; false when the server could not be asked.
    bool AskOwner(TJobElem& job);
    // PendingFileName, or empty (logged) when the settings folder cannot be made.
    QString PendingFileNameOrNone() const;
    void LoadPending();
    void StorePending();
    void UpdateRecord(const TJobElem& job);

    QList<TJobElem> FJobs;
    std::unique_ptr<TPBPrintersMonitor> FMonitor;
    int FMode = 0;
    int FLastCompletedJob = -1;
    QString FServerHost;
    IMessageBox& FMessages;
    TPrinterMonitorServices FServices;
    QList<TJobElem> FPending;
    bool FSending = false;
    QTimer FRetry;
    // Cleared by the destructor: a send that waits for the server must not
    // touch the engine once it is gone.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

} // namespace vantor
