/*
 * Performs one request/reply exchange with the server on a fresh TCP connection; also formats
 * times and dates and writes the server-error log. The TReceivedMessage constructor runs Run,
 * which connects, sends the framed request, then feeds every readable chunk to FFraming. This goes
 * on until FFraming holds a whole reply or overflows, the peer closes, or the time runs out. One
 * clock bounds the whole exchange, connecting included. Failures are turned into the station's own
 * ErrorMsg reply, and Outcome tells whether the request had gone out.
 */
#include "server/exchange.h"

#include "core/ansi.h"
#include "core/helpers.h"
#include "core/messagebox.h"
#include "core/wait.h"
#include "errorreport/reporter.h"
#include "i18n/texttable.h"
#include "server/catalogue.h"
#include "server/message.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTcpSocket>

#include <stdexcept>

namespace vantor {

namespace {

constexpr int kTextIncompleteReply = 274;
constexpr int kTextNoServer = 275;

// InitServerLink resets this to 5000, and ReplyTimeout reads it for every exchange.
int g_replyTimeout = 5000;

// The time separator of the default locale, taken from its long time format.
QString TimeSeparator()
{
    const QString format = QLocale().timeFormat(QLocale::LongFormat);
    bool afterHour = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('h') || c == QLatin1Char('H')) {
            afterHour = true;
        } else if (afterHour) {
            if (c.isLetter() || c == QLatin1Char('\''))
                break;
            return QString(c);
        }
    }
    return QStringLiteral(":");
}

} // namespace

int ReplyTimeout()
{
    return g_replyTimeout;
}

void SendFramed(QTcpSocket& socket, const QByteArray& text)
{
    // The length counts bytes of the 8-bit text, so "ABC" goes out as MSGLENGTH=3, CR LF, ABC. The
    // flush pushes it out without waiting for the event loop.
    const QByteArray frame =
        QByteArrayLiteral("MSGLENGTH=") + QByteArray::number(text.size()) + "\r\n" + text;
    socket.write(frame);
    socket.flush();
}

TReceivedMessage::TReceivedMessage(const QByteArray& request, const QString& host, quint16 port)
{
    try {
        Run(request, host, port);
    } catch (...) {
        // Outcome still tells whether the request had gone out.
        Fail(kTextNoServer);
    }
    if (Socket) {
        // The exchange is over: later bytes must not change the reply.
        Socket->disconnect();
        Socket->abort();
    }
}

TReceivedMessage::~TReceivedMessage() = default;

void TReceivedMessage::Run(const QByteArray& request, const QString& host, quint16 port)
{
    ReplyLines.clear();
    Reply.clear();
    ExpectedLength = 0;
    QElapsedTimer clock; // monotonic, so a wrap of the tick counter cannot matter
    clock.start();
    const qint64 limit = ReplyTimeout();
    // This is the time left plus 1 ms, never below 1: with a 5000 ms limit and 4200 ms gone, it is
    // 801.
    const auto remaining = [&] { return static_cast<int>(qMax<qint64>(0, limit - clock.elapsed()) + 1); };

    Socket = std::make_unique<QTcpSocket>();
    QTcpSocket* socket = Socket.get();
    // Bounds the bytes Qt holds between two reads to just above kMaxReplyBytes.
    socket->setReadBufferSize(kMaxReplyBytes + 64);
    bool broken = false;
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, &broken] {
        // An exception from the framing must not leave the slot through Qt's signal dispatch. It
        // is recorded in broken instead, which ends the wait.
        try {
            ReadChunk();
        } catch (...) {
            broken = true;
        }
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { FClosed = true; });
    // Socket errors are never raised; a failed connect leaves the socket unconnected.
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [this, socket](QAbstractSocket::SocketError) {
                         // An error counts as a close only when it has left the socket
                         // unconnected.
                         if (socket->state() == QAbstractSocket::UnconnectedState)
                             FClosed = true;
                     });

    socket->connectToHost(host, port);
    WaitFor(
        [&] {
            return socket->state() == QAbstractSocket::ConnectedState || FClosed ||
                   socket->state() == QAbstractSocket::UnconnectedState || clock.elapsed() > limit;
        },
        remaining());
    // A connection that comes up after the limit is still a failure, and Outcome stays NotSent.
    if (socket->state() != QAbstractSocket::ConnectedState || clock.elapsed() > limit) {
        Fail(kTextNoServer);
        return;
    }
    // Small framed requests go out at once instead of being held back for more data.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    // From here on the server may receive the request.
    Outcome = TExchangeOutcome::NoReply;
    SendFramed(*socket, request);
    // A closed connection cannot bring more bytes, so waiting on would only
    // delay the same result.
    WaitFor(
        [&] {
            // A closed socket ends the wait only once its buffered bytes have been read.
            return Complete() || FFraming.Oversize() || broken ||
                   (FClosed && socket->bytesAvailable() == 0) || clock.elapsed() > limit;
        },
        remaining());
    // This is kept on failure too, so a header whose payload never came in full stays visible.
    ExpectedLength = FFraming.ExpectedLength();
    if (Complete()) {
        Reply = FFraming.Payload();
        ReplyLines = SplitMessageLines(Reply);
        Outcome = TExchangeOutcome::Replied;
        return;
    }
    // An exception while reading gives text 275. An overflow or part of a payload gives 274, for
    // example 40 of 100 announced bytes at the limit. Nothing received gives 275.
    if (broken)
        Fail(kTextNoServer);
    else
        Fail(FFraming.Oversize() || !FFraming.Payload().isEmpty() ? kTextIncompleteReply : kTextNoServer);
}

void TReceivedMessage::ReadChunk()
{
    FFraming.Feed(Socket->readAll());
}

bool TReceivedMessage::Complete() const
{
    return FFraming.Complete();
}

void TReceivedMessage::Fail(int textNumber)
{
    Reply = FailureReply(textNumber);
    ReplyLines = SplitMessageLines(Reply);
}

QByteArray Exchange(const QByteArray& request, const QString& host)
{
    // The outcome is dropped here, so a failure shows only as ErrorMsg in the returned text.
    return TReceivedMessage(request, host).Reply;
}

TExchangeResult ExchangeWithOutcome(const QByteArray& request, const QString& host)
{
    const TReceivedMessage message(request, host);
    return {message.Reply, message.Outcome};
}

void InitServerLink()
{
    for (const QString& folder : {CompanyCommonFolder(), ProductCommonFolder()}) {
        // QDir::mkdir makes one level only, so each folder needs its parent to exist already; an
        // existing folder is left as it is.
        if (!QDir(folder).exists() && !QDir().mkdir(folder))
            throw std::runtime_error("Cannot create folder " + folder.toStdString());
    }
    CrashReporter().SetExtraInfo(QString());
    g_replyTimeout = 5000;
}

QString LongTimeText(const QTime& time)
{
    const QString sep = TimeSeparator();
    return QString::number(time.hour()) + sep +
           QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) + sep +
           QStringLiteral("%1").arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString ShortTimeText(const QTime& time)
{
    return QString::number(time.hour()) + TimeSeparator() +
           QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString ShortDateText(const QDate& date)
{
    return QLocale().toString(date, QLocale::ShortFormat);
}

QString ServerErrorLogPath()
{
    return ProductCommonFolder() + QStringLiteral("/ServerErrors.txt");
}

void LogServerError(IMessageBox& box, const QString& message, int code)
{
    LogServerErrorAs(QCoreApplication::applicationFilePath(), box, message, code);
}

void LogServerErrorAs(const QString& programFile, IMessageBox& box, const QString& message, int code)
{
    // The program's file name is upper-cased in ASCII before the test, so its letter case does not
    // matter.
    if (!AsciiUpper(QFileInfo(programFile).fileName()).contains(QLatin1String("ZAVAREDOZAZU"))) {
        box.Plain(message);
        return;
    }
    const QString path = ServerErrorLogPath();
    QStringList lines;
    QFile file(path);
    // The whole log is read, the new line is added, and everything is written back with CR LF
    // endings in 8-bit text.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("Cannot read " + path.toStdString());
        lines = SplitMessageLines(file.readAll());
        file.close();
    }
    const QDateTime now = QDateTime::currentDateTime();
    QString stamp = ShortDateText(now.date());
    // Exactly at midnight, the stamp is the date alone.
    if (now.time() != QTime(0, 0))
        stamp += QLatin1Char(' ') + LongTimeText(now.time());
    const QString quote = QStringLiteral("\",\"");
    // Fields are joined with quotes and commas, as in "<date> 14:03:09","<message>","12".
    lines << QLatin1Char('"') + stamp + quote + message + quote + QString::number(code) + QLatin1Char('"');
    QByteArray text;
    for (const QString& line : lines)
        text += ToAnsi(line) + "\r\n";
    // Truncate rewrites the whole file, and a short write throws just like a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("Cannot write " + path.toStdString());
}

} // namespace vantor
