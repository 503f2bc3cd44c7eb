/*
 * Test helpers for mails sent to a local SMTP sink. TSmtpSink runs the sink script (path from
 * VANTOR_SMTP_SINK) as a child Python process that writes each mail it receives into a temporary
 * folder. Start must be called before any mail is expected, and it returns only once the script
 * prints "ready" or exits. Mails() then reads that folder back, one *.json with its .eml beside it
 * per mail. PollFor lets a test wait for those files, which no Qt event announces.
 */
#pragma once

#include "core/wait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

namespace vantor::test {

// WaitFor for conditions that no event announces (files of other processes):
// the condition is looked at every 50 ms.
inline bool PollFor(const std::function<bool()>& done, int timeoutMs)
{
    // The timer lives only for this call; its ticks every 50 ms are what wake the wait to look at
    // the condition again.
    QTimer tick;
    tick.start(50);
    return WaitFor(done, timeoutMs);
}

// One mail as the sink decoded it.
struct TSunkMail
{
    QString MailFrom;
    QStringList Recipients;
    QString Subject;
    int SubjectHeaders = 0;
    QByteArray Body;
    QByteArray Attachment; // the first one
    QByteArray Raw;
};

// tools/smtp-sink (aiosmtpd) on a loopback address; stopped by its process id.
class TSmtpSink
{
public:
    ~TSmtpSink() { Stop(); }

    // Debian's interpreter, which sees Debian's python3-aiosmtpd.
    static QString Python()
    {
        const QString system = QStringLiteral("/usr/bin/python3");
        // Falls back to whatever python3 is found on PATH when that file is absent.
        return QFile::exists(system) ? system : QStringLiteral("python3");
    }

    static bool Available()
    {
        QProcess probe;
        probe.start(Python(), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")});
        // True only if the interpreter starts, ends within 20 s and exits with 0, which means the
        // import succeeded; a missing interpreter fails waitForFinished.
        return probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit &&
               probe.exitCode() == 0;
    }

    bool Start(const QString& address, quint16 port)
    {
        // Merged channels put stdout and stderr in one stream, so "ready" is found on either and
        // Output() shows both when a start fails.
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(Python(), {QStringLiteral(VANTOR_SMTP_SINK), QStringLiteral("--address"), address,
                                  QStringLiteral("--port"), QString::number(port), QStringLiteral("--folder"),
                                  FFolder.path()});
        if (!FProcess.waitForStarted(10000))
            return false;
        QByteArray output;
        // Output is gathered across reads, so a "ready" split over two reads is still found; the
        // wait also ends early if the script exits.
        WaitFor(
            [&] {
                output += FProcess.readAll();
                return output.contains("ready") || FProcess.state() != QProcess::Running;
            },
            20000);
        FOutput = output;
        // False if the script died or printed no "ready" within 20 s; what it printed stays
        // available through Output().
        return output.contains("ready");
    }

    void Stop()
    {
        // Does nothing when the process never started or has already ended, so the destructor may
        // follow an explicit Stop.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(5000)) {
                FProcess.kill();
                FProcess.waitForFinished(5000);
            }
        }
    }

    QList<TSunkMail> Mails() const
    {
        QList<TSunkMail> mails;
        const QDir dir(FFolder.path());
        // Sorted by file name, so the list's order follows the names the sink gives its files.
        for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // A file that is not a JSON object yields an empty object, so that mail's fields keep
            // their empty defaults.
            const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
            TSunkMail mail;
            mail.MailFrom = o.value(QStringLiteral("mail_from")).toString();
            for (const auto r : o.value(QStringLiteral("rcpt_tos")).toArray())
                mail.Recipients << r.toString();
            mail.Subject = o.value(QStringLiteral("subject")).toString();
            mail.SubjectHeaders = o.value(QStringLiteral("subject_headers")).toInt();
            // The sink stores the body and attachment contents as base64 text.
            mail.Body = QByteArray::fromBase64(o.value(QStringLiteral("body")).toString().toLatin1());
            const QJsonArray attachments = o.value(QStringLiteral("attachments")).toArray();
            if (!attachments.isEmpty())
                mail.Attachment = QByteArray::fromBase64(
                    attachments.first().toObject().value(QStringLiteral("content")).toString().toLatin1());
            // Drops the 5 characters of ".json" to find the raw mail, e.g. "m1.json" gives
            // "m1.eml"; Raw stays empty if that file cannot be read.
            QFile raw(dir.filePath(name.left(name.size() - 5) + QStringLiteral(".eml")));
            if (raw.open(QIODevice::ReadOnly))
                mail.Raw = raw.readAll();
            mails << mail;
        }
        return mails;
    }

    QByteArray Output() const { return FOutput; }

private:
    // Members are destroyed in reverse order, so the folder and the mails in it are removed after
    // the process is gone.
    QTemporaryDir FFolder;
    QProcess FProcess;
    QByteArray FOutput;
};

} // namespace vantor::test
