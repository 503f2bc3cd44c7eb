#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

namespace vantor::test {

// A cupsd of the test's own on 127.0.0.1 and a free port, with its own
// configuration folder and one file printer "psq" on the generic PostScript
// driver (its filters count the pages). Stopped by its process id.
class TPrivateCupsd
{
public:
    TPrivateCupsd();
    ~TPrivateCupsd();
    TPrivateCupsd(const TPrivateCupsd&) = delete;
    TPrivateCupsd& operator=(const TPrivateCupsd&) = delete;

    // Empty when cupsd, lpadmin, lp and the sample driver are all installed;
    // otherwise what is missing.
    static QString Missing();

    // Starts cupsd; `policyLines` go into <Policy default>. False with ErrorText() on failure.
    bool Start(const QStringList& policyLines);
    void Stop();
    // Stops cupsd, forgets every job (numbers start again at 1) and starts it
    // again on the same port with the same queue.
    bool RestartWithFreshHistory();
    // Stops cupsd and starts it again on the same port, jobs and history kept.
    bool Restart();

    // "127.0.0.1:port", for CUPS_SERVER and the watch.
    QString Server() const;
    QString Printer() const { return QStringLiteral("psq"); }
    // A PostScript document of `pages` pages in the test's folder.
    QString WriteDocument(int pages);

    // Runs a CUPS client program against this server; returns its exit code
    // (-1 when it could not run) and its output in `output`.
    int Run(const QString& program, const QStringList& arguments, QString* output = nullptr);
    // Prints with lp on "psq"; returns the job number, 0 on failure.
    int Print(const QStringList& options, const QString& file);
    // Prints through the IPP client library, which passes any job name as it
    // stands (lp puts "Untitled" in place of a name with control characters).
    int PrintOverIpp(const QString& title, const QString& file);

    QString ErrorText() const { return FError; }

private:
    bool Launch();

    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FProcess;
    quint16 FPort = 0;
    QString FError;
};

} // namespace vantor::test
