/*
 * Mails a report over SMTP through libcurl. ReadMailSettings turns the settings file's mail
 * section into server, port, sender and mailbox. SendReportMail reads the attachment and runs
 * Send, either directly or on a worker thread while the main thread keeps waiting in its event
 * loop. Send builds the envelope, the Date, From, To and Subject headers and a two-part MIME
 * message (the text, then the attachment), and returns an empty text or the reason it failed.
 * Every address and header text that comes from settings or the report passes through HeaderValue
 * or Envelope, and libcurl's global state is set up once per process before the first handle.
 */
#include "errorreport/mail.h"

#include "core/inifile.h"
#include "core/wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include <curl/curl.h>

namespace vantor {

namespace {

// A server that does not answer within 10 seconds, or a mail that takes over 120 seconds in all,
// ends the send with a libcurl error text.
constexpr long kConnectSeconds = 10;
constexpr long kTransferSeconds = 120;

// A header value never carries a line break: it would start a header of its own.
QByteArray HeaderValue(const QString& value)
{
    QString plain = value;
    plain.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Only printable ASCII (0x20 to 0x7e) goes out as is; a tab or any non-ASCII letter sends the
    // whole value down the encoded-word path below.
    bool ascii = true;
    for (const QChar c : plain)
        ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii)
        return plain.toLatin1();
    // RFC 2047 encoded word: the whole UTF-8 text in base64 between "=?UTF-8?B?" and "?=", so a
    // name with an accented letter stays one valid header token.
    return "=?UTF-8?B?" + plain.toUtf8().toBase64() + "?=";
}

// "<address>" for the envelope, without anything that could end the command.
QByteArray Envelope(const QString& address)
{
    QString plain = address.trimmed();
    plain.remove(QLatin1Char('\r'))
        .remove(QLatin1Char('\n'))
        .remove(QLatin1Char('<'))
        .remove(QLatin1Char('>'));
    // An empty address gives "<>", the null sender that the option comment refers to.
    return "<" + plain.toUtf8() + ">";
}

void GlobalInit()
{
    static std::once_flag once;
    // call_once makes this safe when the first report is sent from a worker thread as well as from
    // the main thread.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QString Send(const TReportOptions& options, const QByteArray& attachmentData, const QString& attachmentName)
{
    CURL* curl = curl_easy_init();
    // A failure here is returned as text like any other send error, so callers need no separate
    // path.
    if (!curl)
        return QStringLiteral("the mail client cannot start");
    const QByteArray url =
        "smtp://" + options.SmtpHost.trimmed().toUtf8() + ':' + QByteArray::number(options.SmtpPort);
    const QByteArray from = Envelope(options.Sender);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    // CURLUSESSL_TRY uses STARTTLS when the server offers it and goes on in plain text otherwise.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferSeconds);
    // Keeps libcurl from using signals for its timeouts, which is needed because Send may run on a
    // worker thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Restricts the handle to SMTP so the URL built from settings cannot switch libcurl to another
    // protocol.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");

    curl_slist* recipients = nullptr;
    QByteArrayList to;
    for (const QString& r : options.Recipients) {
        // Blank entries are skipped, so a mailbox setting of spaces gives an empty recipient list
        // and the To header stays empty.
        if (r.trimmed().isEmpty())
            continue;
        recipients = curl_slist_append(recipients, Envelope(r).constData());
        to << HeaderValue(r.trimmed());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);

    curl_slist* headers = nullptr;
    const QByteArray date = "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    const QByteArray subject = "Subject: " + HeaderValue(options.Subject);
    const QByteArray toHeader = "To: " + to.join(", ");
    // An empty sender still leaves the envelope as "<>", but the From header gets a fixed display
    // text instead of an empty value.
    const QByteArray fromHeader =
        "From: " + (options.Sender.trimmed().isEmpty() ? QByteArray("Vantor Coins")
                                                       : HeaderValue(options.Sender.trimmed()));
    // The four headers are added in this order: Date, From, To, Subject.
    for (const QByteArray* h : {&date, &fromHeader, &toHeader, &subject})
        headers = curl_slist_append(headers, h->constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    curl_mime* mime = curl_mime_init(curl);
    curl_mimepart* text = curl_mime_addpart(mime);
    const QByteArray body = options.Body.toUtf8();
    curl_mime_data(text, body.constData(), static_cast<size_t>(body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    // Quoted-printable keeps the text readable in the mail while carrying its UTF-8 safely.
    curl_mime_encoder(text, "quoted-printable");
    curl_mimepart* file = curl_mime_addpart(mime);
    curl_mime_data(file, attachmentData.constData(), static_cast<size_t>(attachmentData.size()));
    curl_mime_type(file, "text/plain; charset=UTF-8");
    curl_mime_filename(file, attachmentName.toUtf8().constData());
    // Base64 carries the attachment bytes unchanged whatever line endings or characters the report
    // holds.
    curl_mime_encoder(file, "base64");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);

    // libcurl fills this buffer with a detailed message on failure; it must stay alive until
    // curl_easy_perform returns.
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode result = curl_easy_perform(curl);
    // The MIME tree and both lists are freed only after the transfer, because the handle refers to
    // them throughout the transfer.
    curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK)
        return {};
    // The detailed buffer text is preferred; when it is empty, the generic text for the result
    // code is used.
    return QString::fromLocal8Bit(error[0] ? error : curl_easy_strerror(result));
}

} // namespace

TMailSettings ReadMailSettings(const QString& settingsFile)
{
    const TIniFile ini(settingsFile);
    TMailSettings mail;
    mail.Server = ini.ReadString(kMailSection, QStringLiteral("MailServer"), kDefaultMailServer);
    mail.Port = ini.ReadInteger(kMailSection, QStringLiteral("MailPort"), kDefaultMailPort);
    // An out-of-range port such as 0 or 70000 falls back to the default port instead of producing
    // an invalid URL.
    if (mail.Port <= 0 || mail.Port > 65535)
        mail.Port = kDefaultMailPort;
    // No default: a missing sender means the null sender.
    mail.Sender = ini.ReadString(kMailSection, QStringLiteral("MailSender"), QString());
    mail.Mailbox = ini.ReadString(kMailSection, QStringLiteral("MailTo"), kDefaultMailbox);
    return mail;
}

QString SendReportMail(const TReportOptions& options, const QString& attachment)
{
    if (options.SmtpHost.trimmed().isEmpty())
        return QStringLiteral("no mail server");
    QFile file(attachment);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + attachment;
    const QByteArray data = file.readAll();
    // completeBaseName drops only the last suffix, so "report-…-4711.unsent" is attached as
    // "report-…-4711.txt".
    const QString name = QFileInfo(attachment).completeBaseName() + QStringLiteral(".txt");
    GlobalInit();
    // Without an application object, or off the main thread, there is no event loop of ours to
    // keep running, so the send simply blocks here.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return Send(options, data, name);
    // The window stays responsive while the mail goes out.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<QString>();
    // options, data and name are captured by value, so the thread works on its own copies of them.
    std::thread worker([options, data, name, done, result] {
        *result = Send(options, data, name);
        done->store(true);
        // Wakes the waiting event loop.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    // Returns once the worker has stored its result and set done.
    WaitFor([&] { return done->load(); }, -1);
    // Join before reading the result, so the thread has finished completely.
    worker.join();
    return *result;
}

} // namespace vantor
