/*
 * Runs a cupsd of the test's own. Start makes a temporary server root readable by the lp group,
 * writes cups-files.conf and cupsd.conf for a free loopback port, launches cupsd and adds the file
 * printer with lpadmin. Launch is shared by Start, Restart and RestartWithFreshHistory: they reuse
 * the same folder and port, so Start must have succeeded before either restart is called. Client
 * programs run through Run with CUPS_SERVER pointing here. Print parses lp's answer, and
 * PrintOverIpp sends Create-Job and then Send-Document itself. Stop ends cupsd by signal, and the
 * destructor calls it.
 */
#include "private_cupsd.h"

#include "core/wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <cups/cups.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor::test {

namespace {

const QStringList kSbin = {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                           QStringLiteral("/sbin")};

// Looks in PATH first and falls back to the sbin folders, where cupsd and lpadmin are usually
// installed.
QString FindProgram(const QString& name)
{
    const QString inPath = QStandardPaths::findExecutable(name);
    return inPath.isEmpty() ? QStandardPaths::findExecutable(name, kSbin) : inPath;
}

// True only when the file opened and every byte of the UTF-8 text was written.
bool WriteText(const QString& path, const QString& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(text.toUtf8()) == text.toUtf8().size();
}

// Listening on port 0 lets the system pick a free port. The probe closes on return, so the port is
// free again for cupsd to bind. Returns 0 when even that fails.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return 0;
    return probe.serverPort();
}

} // namespace

TPrivateCupsd::TPrivateCupsd() = default;

TPrivateCupsd::~TPrivateCupsd()
{
    Stop();
}

// Each absent program or file is added to the list, and so is missing root rights. The joined list
// is empty only when everything is present.
QString TPrivateCupsd::Missing()
{
    QStringList missing;
    for (const QString& program : {QStringLiteral("cupsd"), QStringLiteral("lpadmin"), QStringLiteral("lp"),
                                   QStringLiteral("cancel")}) {
        if (FindProgram(program).isEmpty())
            missing << program;
    }
    if (!QFile::exists(QStringLiteral("/usr/share/cups/drv/sample.drv")))
        missing << QStringLiteral("/usr/share/cups/drv/sample.drv");
    if (!QFile::exists(QStringLiteral("/usr/lib/cups/filter/pstops")))
        missing << QStringLiteral("the CUPS filters (/usr/lib/cups/filter/pstops)");
    if (::geteuid() != 0)
        missing << QStringLiteral("root rights (the private cupsd hands its spool folder to group lp)");
    return missing.join(QStringLiteral(", "));
}

bool TPrivateCupsd::Start(const QStringList& policyLines)
{
    // Under /tmp rather than the test's own 0700 folder: the filters run as
    // user lp and must reach the spool files.
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantor-cupsd-XXXXXX"));
    if (!FDir->isValid()) {
        FError = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // Mode 0755 lets the filters, running as another user, pass through the server root.
    const QString d = FDir->path();
    ::chmod(QFile::encodeName(d).constData(), 0755);
    // cupsd is told about each of these folders in cups-files.conf, and it is given no chance to
    // create them.
    for (const char* sub : {"spool/tmp", "cache", "state", "log", "ppd", "ssl"})
        QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
    const group* lp = ::getgrnam("lp");
    // When there is no group named lp, a fixed gid is used instead.
    const gid_t gid = lp ? lp->gr_gid : 7;
    const QByteArray spool = QFile::encodeName(d + QStringLiteral("/spool"));
    const QByteArray spoolTmp = QFile::encodeName(d + QStringLiteral("/spool/tmp"));
    // A uid of -1 leaves the owner unchanged, so only the group moves to lp.
    if (::chown(spool.constData(), static_cast<uid_t>(-1), gid) != 0 ||
        ::chown(spoolTmp.constData(), static_cast<uid_t>(-1), gid) != 0) {
        FError = QStringLiteral("cannot hand the spool folder to group lp");
        return false;
    }
    ::chmod(spool.constData(), 0710);
    ::chmod(spoolTmp.constData(), 01770);

    // The port is also kept for Restart, which listens again on the same one.
    FPort = FreePort();
    if (FPort == 0) {
        FError = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    const QString files = QStringLiteral("ServerRoot %1\n"
                                         "RequestRoot %1/spool\n"
                                         "TempDir %1/spool/tmp\n"
                                         "CacheDir %1/cache\n"
                                         "StateDir %1/state\n"
                                         "AccessLog %1/log/access_log\n"
                                         "ErrorLog %1/log/error_log\n"
                                         "PageLog %1/log/page_log\n"
                                         "ServerBin /usr/lib/cups\n"
                                         "DataDir /usr/share/cups\n"
                                         "FileDevice Yes\n")
                              .arg(d);
    // Each policy line is indented by two spaces and ends with a newline: {"A", "B"} gives "  A\n
    // B\n". With an empty list, the default policy holds only the Limit block.
    const QString conf =
        QStringLiteral("Listen 127.0.0.1:%1\n"
                       "Browsing No\n"
                       "LogLevel info\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n%2"
                       "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                       "</Policy>\n")
            .arg(FPort)
            .arg(policyLines.isEmpty()
                     ? QString()
                     : QStringLiteral("  ") + policyLines.join(QStringLiteral("\n  ")) + QLatin1Char('\n'));
    if (!WriteText(d + QStringLiteral("/cups-files.conf"), files) ||
        !WriteText(d + QStringLiteral("/cupsd.conf"), conf)) {
        FError = QStringLiteral("cannot write the configuration");
        return false;
    }

    if (!Launch())
        return false;
    QString output;
    // -E enables the queue and makes it accept jobs. Output goes to out.prn in the server root,
    // through the sample generic PostScript driver.
    if (Run(QStringLiteral("lpadmin"),
            {QStringLiteral("-p"), Printer(), QStringLiteral("-E"), QStringLiteral("-v"),
             QStringLiteral("file://%1/out.prn").arg(d), QStringLiteral("-m"),
             QStringLiteral("drv:///sample.drv/generic.ppd")},
            &output) != 0) {
        FError = QStringLiteral("lpadmin failed: ") + output;
        return false;
    }
    return true;
}

bool TPrivateCupsd::Launch()
{
    const QString d = FDir->path();
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -f keeps cupsd in the foreground, so the QProcess is the daemon itself and Stop can signal
    // it.
    FProcess->start(FindProgram(QStringLiteral("cupsd")),
                    {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                     QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
    if (!FProcess->waitForStarted(10000)) {
        FError = QStringLiteral("cupsd does not start: ") + FProcess->errorString();
        return false;
    }
    bool listening = false;
    QElapsedTimer waited;
    waited.start();
    // Tries to connect for up to 200 ms at a time, with 50 ms pauses, until the port answers, 15 s
    // pass or cupsd exits.
    while (!listening && waited.elapsed() < 15000 && FProcess->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), FPort);
        listening = probe.waitForConnected(200);
        if (!listening)
            WaitMs(50);
    }
    if (!listening || FProcess->state() != QProcess::Running) {
        // The error log usually says why cupsd exited or did not bind, so its text goes into the
        // error.
        QFile log(d + QStringLiteral("/log/error_log"));
        log.open(QIODevice::ReadOnly);
        FError =
            QStringLiteral("cupsd does not listen on %1: %2").arg(Server(), QString::fromUtf8(log.readAll()));
        return false;
    }
    return true;
}

bool TPrivateCupsd::RestartWithFreshHistory()
{
    Stop();
    // The job history: control and data files and the job cache, which keeps the next number.
    const QString d = FDir->path();
    QDir spool(d + QStringLiteral("/spool"));
    // Removes the control (c*) and data (d*) files. Together with job.cache, which holds the next
    // job number, this makes numbering start again at 1.
    for (const QString& name : spool.entryList({QStringLiteral("c*"), QStringLiteral("d*")}, QDir::Files))
        spool.remove(name);
    QFile::remove(d + QStringLiteral("/cache/job.cache"));
    return Launch();
}

bool TPrivateCupsd::Restart()
{
    Stop();
    return Launch();
}

void TPrivateCupsd::Stop()
{
    // Does nothing if cupsd was never launched or has already exited. FProcess is kept and
    // replaced by the next Launch.
    if (!FProcess || FProcess->state() == QProcess::NotRunning)
        return;
    // SIGTERM lets cupsd shut down in order. SIGKILL follows only if it has not ended after 10 s.
    const qint64 pid = FProcess->processId();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (!FProcess->waitForFinished(10000)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        FProcess->waitForFinished(5000);
    }
}

QString TPrivateCupsd::Server() const
{
    return QStringLiteral("127.0.0.1:%1").arg(FPort);
}

QString TPrivateCupsd::WriteDocument(int pages)
{
    // DSC comments give the page count, and each page shows "Pagina N", so the filters count
    // exactly `pages` pages.
    QString ps = QStringLiteral("%!PS-Adobe-3.0\n%%Pages: %1\n%%EndComments\n").arg(pages);
    for (int p = 1; p <= pages; ++p)
        ps += QStringLiteral(
                  "%%Page: %1 %1\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Pagina %1) "
                  "show showpage\n")
                  .arg(p);
    ps += QStringLiteral("%%EOF\n");
    // The name depends only on the page count, so a later document with the same count overwrites
    // the file.
    const QString path = FDir->path() + QStringLiteral("/doc%1.ps").arg(pages);
    WriteText(path, ps);
    // Readable by others, because the job is read by processes that do not run as the test's user.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                    QFileDevice::ReadGroup);
    return path;
}

int TPrivateCupsd::Run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess p;
    // CUPS_USER is removed so the client uses the account's own name, not one set in the
    // environment.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), Server());
    env.remove(QStringLiteral("CUPS_USER"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(FindProgram(program), arguments);
    // A program that does not start within 10 s or does not finish within 30 s counts as not run
    // (-1), and so does one that crashed.
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int TPrivateCupsd::Print(const QStringList& options, const QString& file)
{
    QString output;
    if (Run(QStringLiteral("lp"),
            QStringList({QStringLiteral("-d"), Printer()}) + options + QStringList({file}), &output) != 0)
        return 0;
    // "request id is psq-12 (1 file(s))"
    const qsizetype at = output.indexOf(Printer() + QLatin1Char('-'));
    // From "request id is psq-12 (1 file(s))", takes the text after "psq-" up to the first space,
    // "12", giving 12. Text that is not a number gives 0.
    return at < 0 ? 0 : output.mid(at + Printer().size() + 1).section(QLatin1Char(' '), 0, 0).toInt();
}

} // namespace vantor::test

namespace vantor::test {

int TPrivateCupsd::PrintOverIpp(const QString& title, const QString& file)
{
    // Plain connection over IPv4, blocking, with a 10 s timeout. Returns 0 when the connection
    // fails.
    http_t* http =
        httpConnect2("127.0.0.1", FPort, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
    if (!http)
        return 0;
    // Create-Job, then Send-Document: the way desktop programs print.
    const QByteArray uri =
        QStringLiteral("ipp://localhost:%1/printers/%2").arg(FPort).arg(Printer()).toUtf8();
    const QByteArray resource = QStringLiteral("/printers/%1").arg(Printer()).toUtf8();
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.toUtf8().constData());
    // cupsDoRequest consumes the request, so only the response is freed here.
    ipp_t* response = cupsDoRequest(http, request, resource.constData());
    ipp_attribute_t* idAttribute = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
    // No job-id in the response, or no response at all, leaves id at 0 and skips Send-Document.
    int id = idAttribute ? ippGetInteger(idAttribute, 0) : 0;
    ippDelete(response);
    if (id > 0) {
        request = ippNewRequest(IPP_OP_SEND_DOCUMENT);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     "application/postscript");
        // last-document closes the job, so cupsd starts processing it after this single file.
        ippAddBoolean(request, IPP_TAG_OPERATION, "last-document", 1);
        ippDelete(
            cupsDoFileRequest(http, request, resource.constData(), QFile::encodeName(file).constData()));
        // Statuses above IPP_STATUS_OK_CONFLICTING are errors, and they count as a failed print.
        if (cupsLastError() > IPP_STATUS_OK_CONFLICTING)
            id = 0;
    }
    if (id == 0)
        FError = QString::fromUtf8(cupsLastErrorString());
    httpClose(http);
    return id;
}

} // namespace vantor::test
