#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>

#include "server/replyframing.h"

#include <memory>

class QTcpSocket;

namespace vantor {

class IMessageBox;

// The suite server's port, for every exchange and for the long-lived connection.
constexpr quint16 kServerPort = 9393;

// Bound of a whole exchange (connecting, sending and receiving), in ms: 5000.
int ReplyTimeout();

// Sends "MSGLENGTH=" + byte length + CR LF + text in one write.
void SendFramed(QTcpSocket& socket, const QByteArray& text);

// How far an exchange got. NotSent: no connection could be made (refused,
// unreachable, name not found, no answer to the connect), so the request
// surely did not reach the server. NoReply: the request went out but no whole
// reply came back, so the server may or may not have acted on it.
enum class TExchangeOutcome {
    Replied,
    NotSent,
    NoReply,
};

// One request/reply exchange over a new TCP connection, performed entirely by
// the constructor. The event loop keeps running while it waits (timers, other
// sockets and devices are served, and may start exchanges of their own). It
// never throws: a failure leaves "ErrorMsg=" + text 275 (server unreachable or
// silent) or text 274 (incomplete reply, or one beyond the bounds of
// server/replyframing.h) in Reply.
class TReceivedMessage
{
public:
    TReceivedMessage(const QByteArray& request, const QString& host, quint16 port = kServerPort);
    ~TReceivedMessage();
    TReceivedMessage(const TReceivedMessage&) = delete;
    TReceivedMessage& operator=(const TReceivedMessage&) = delete;

    // Payload length announced by the reply's header; 0 until a header was read.
    int ExpectedLength = 0;
    // The reply payload, or the station's own error reply.
    QByteArray Reply;
    // Reply split into lines.
    QStringList ReplyLines;
    // Whether a whole reply came, and if not, whether the request went out.
    TExchangeOutcome Outcome = TExchangeOutcome::NotSent;

private:
    void Run(const QByteArray& request, const QString& host, quint16 port);
    void ReadChunk();
    bool Complete() const;
    void Fail(int textNumber);

    std::unique_ptr<QTcpSocket> Socket;
    TReplyFraming FFraming;
    bool FClosed = false;
};

// Exchange with the server and return the reply text.
QByteArray Exchange(const QByteArray& request, const QString& host);

// The reply text together with how far the exchange got.
struct TExchangeResult
{
    QByteArray Reply;
    TExchangeOutcome Outcome = TExchangeOutcome::NotSent;
};
TExchangeResult ExchangeWithOutcome(const QByteArray& request, const QString& host);

// Start-up of the server link: creates CompanyCommonFolder and then
// ProductCommonFolder when missing and sets the time formats used by messages
// and logs. Throws std::runtime_error when a folder cannot be created.
void InitServerLink();

// Time of day as the station writes it: hours without a leading zero, the
// locale's time separator, two-digit minutes and seconds ("9:05:07").
QString LongTimeText(const QTime& time);
// Hours without a leading zero and two-digit minutes ("9:05").
QString ShortTimeText(const QTime& time);
// The date in the locale's short date format.
QString ShortDateText(const QDate& date);

// Server-error log. In the suite's server program (its file name holds
// "ZAVAREDOZAZU") one line "date time","message","code" is added to
// ProductCommonFolder/ServerErrors.txt; in the station the message is shown in
// a plain box and the code is not shown. Throws std::runtime_error when the
// log file cannot be written.
void LogServerError(IMessageBox& box, const QString& message, int code);
// The same, for a program file named `programFile`.
void LogServerErrorAs(const QString& programFile, IMessageBox& box, const QString& message, int code);
// The path of the server-error log.
QString ServerErrorLogPath();

} // namespace vantor
