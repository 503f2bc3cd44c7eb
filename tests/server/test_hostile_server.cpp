// A suite server that misbehaves on purpose, written here so each fault is
// exact: the exchange must end within its time bound with a failure reply and
// never crash, and a real handshake at the size bound must still pass.
#include "fixture.h"
#include "server/catalogue.h"
#include "server/exchange.h"
#include "server/message.h"
#include "server/replyframing.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace vantor;

namespace {

// Serves every connection with `serve`, once the request has arrived.
class THostileServer
{
public:
    // Each accepted socket is a child of FServer, so it goes away with the server. The "served"
    // property makes `serve` run once per connection: later request bytes can raise readyRead
    // again, but they are only drained.
    explicit THostileServer(std::function<void(QTcpSocket&)> serve) : FServe(std::move(serve))
    {
        // The lambda's context is FServer itself, so the slot is disconnected once the server is
        // destroyed, together with `this`.
        QObject::connect(&FServer, &QTcpServer::newConnection, &FServer, [this] {
            // Several connections can queue before one newConnection is handled, so the loop takes
            // every pending one.
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // The request's content never matters here. It is read only so it does not
                    // pile up in the socket's buffer.
                    socket->readAll();
                    if (socket->property("served").toBool())
                        return;
                    socket->setProperty("served", true);
                    FServe(*socket);
                });
            }
        });
    }
    // Port 0 lets the system choose a free port. Port() gives the real one only after a successful
    // Listen.
    bool Listen() { return FServer.listen(QHostAddress(test::CurrentTestLoopback()), 0); }
    quint16 Port() const { return FServer.serverPort(); }

private:
    QTcpServer FServer;
    std::function<void(QTcpSocket&)> FServe;
};

// Prefixes the payload with its byte count, e.g. "abc" becomes "MSGLENGTH=3\r\nabc".
QByteArray Framed(const QByteArray& payload)
{
    return "MSGLENGTH=" + QByteArray::number(payload.size()) + "\r\n" + payload;
}

// Writes `block` again and again until the peer goes away.
void Flood(QTcpSocket& socket, const QByteArray& block)
{
    // Every 5 ms the timer adds one block, but only while under 1 MiB (1 << 20) is still unsent. A
    // slow client therefore never makes the write buffer grow without end.
    QPointer<QTcpSocket> guard(&socket);
    // The timer is parented to the socket, so the flood stops when the socket is deleted.
    auto* timer = new QTimer(&socket);
    QObject::connect(timer, &QTimer::timeout, timer, [guard, block] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState && guard->bytesToWrite() < 1 << 20)
            guard->write(block);
    });
    timer->start(5);
}

// Builds `count` distinct lines, e.g. 2 gives "Key0=0\r\nKey1=1\r\n".
QByteArray ManyKeys(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
    return out;
}

// The handshake reply of a station with the most operators it accepts.
QByteArray LargestHandshake()
{
    // An empty ErrorMsg marks the handshake as accepted. Each of the 10000 operators then adds
    // four lines.
    QByteArray out = "ErrorMsg=\r\nOperatoriCount=10000\r\n";
    for (int i = 1; i <= 10000; ++i) {
        const QByteArray p = "Operatore" + QByteArray::number(i) + ".";
        out += p + "Login=operator.login." + QByteArray::number(i) + "\r\n" + p +
               "Password=a-long-password-" + QByteArray::number(i) + "\r\n" + p + "opChiusura=FALSE\r\n" + p +
               "opConfig=TRUE\r\n";
    }
    return out;
}

// Name labels each assertion's output; Serve is how that server misbehaves.
struct THostileCase
{
    const char* Name;
    std::function<void(QTcpSocket&)> Serve;
};

// Each fault ends within the exchange's time bound with a failure reply.
void ExpectFailureInTime(const std::vector<THostileCase>& cases)
{
    // Loads the texts that the failure replies are compared against.
    test::LoadServerTexts();
    for (const THostileCase& c : cases) {
        // Each case gets a fresh server that is destroyed at the end of its iteration. A flood or
        // a closed socket from one case therefore cannot reach the next.
        THostileServer server(c.Serve);
        ASSERT_TRUE(server.Listen()) << c.Name;
        QElapsedTimer clock;
        clock.start();
        // The exchange runs inside the constructor, so the clock measures its whole duration.
        const TReceivedMessage message(BuildCoinBooking(7, 50), test::CurrentTestLoopback(), server.Port());
        const qint64 elapsed = clock.elapsed();
        EXPECT_NE(message.Outcome, TExchangeOutcome::Replied) << c.Name;
        EXPECT_TRUE(HasErrorMessage(message.ReplyLines)) << c.Name;
        // The case decides whether any bytes arrived, so either failure text is accepted. left(80)
        // keeps huge garbage out of the log.
        EXPECT_TRUE(message.Reply == test::kIncompleteReply || message.Reply == test::kNoServerReply)
            << c.Name << ": " << message.Reply.left(80).toStdString();
        // The bound plus the slack of a loaded machine.
        EXPECT_LT(elapsed, ReplyTimeout() + 2000) << c.Name;
    }
}

TEST(HostileServer, BrokenHeadersEndInTimeWithAFailure)
{
    ExpectFailureInTime({
        {"huge length", [](QTcpSocket& s) { s.write("MSGLENGTH=99999999999999999999999\r\nabc"); }},
        {"length past the bound",
         [](QTcpSocket& s) { s.write("MSGLENGTH=" + QByteArray::number(kMaxReplyBytes + 1) + "\r\nabc"); }},
        {"negative length", [](QTcpSocket& s) { s.write("MSGLENGTH=-5\r\nabcde"); }},
        {"non-numeric length", [](QTcpSocket& s) { s.write("MSGLENGTH=12a\r\nCredito=1,00"); }},
        {"length with a NUL",
         [](QTcpSocket& s) {
             // The explicit size keeps the embedded NUL, at which the literal would otherwise end
             // as a C string.
             s.write(QByteArray("MSGLENGTH=1\0"
                                "2\r\nCredito=1,00",
                                26));
         }},
        {"no header", [](QTcpSocket& s) { s.write("CreditoCorrente=13,00\r\n"); }},
    });
}

TEST(HostileServer, BrokenStreamsEndInTimeWithAFailure)
{
    ExpectFailureInTime({
        {"garbage",
         [](QTcpSocket& s) {
             // Deterministic non-text bytes, so every run sends the same garbage.
             QByteArray junk;
             for (int i = 0; i < 4096; ++i)
                 junk += char((i * 7919 + 13) & 0xff);
             s.write(junk);
         }},
        {"never-ending data", [](QTcpSocket& s) { Flood(s, QByteArray(64 * 1024, 'x')); }},
        {"never-ending after a header",
         [](QTcpSocket& s) {
             // The header announces 100 bytes, then the flood sends far more and never stops.
             s.write("MSGLENGTH=100\r\n");
             Flood(s, QByteArray(64 * 1024, 'y'));
         }},
        {"thousands of keys", [](QTcpSocket& s) { s.write(Framed(ManyKeys(60000))); }},
        {"megabyte value",
         [](QTcpSocket& s) { s.write(Framed("ErrorMsg=\r\nName=" + QByteArray(1 << 20, 'v'))); }},
        {"fewer bytes than announced", [](QTcpSocket& s) { s.write("MSGLENGTH=50\r\nCredito=1"); }},
        {"accepts and closes", [](QTcpSocket& s) { s.close(); }},
        {"half a reply, then closes",
         [](QTcpSocket& s) {
             // flush pushes the partial reply out before disconnectFromHost closes the socket. The
             // client sees 9 of the 50 announced bytes, then end of stream.
             s.write("MSGLENGTH=50\r\nCredito=1");
             s.flush();
             s.disconnectFromHost();
         }},
    });
}

// Replies beyond a bound are refused as incomplete at once, without waiting
// for the time limit.
TEST(HostileServer, RepliesBeyondTheBoundsEndAtOnce)
{
    test::LoadServerTexts();
    // "too long a line" is "Name=" plus kMaxReplyLineBytes bytes, five more than the bound. Its
    // passing twin further down uses kMaxReplyLineBytes - 5 to land exactly on it.
    const std::pair<const char*, QByteArray> cases[] = {
        {"too many lines", Framed(ManyKeys(kMaxReplyLines + 1))},
        {"too long a line", Framed("Name=" + QByteArray(kMaxReplyLineBytes, 'v'))},
        {"megabyte value", Framed("Name=" + QByteArray(1 << 20, 'v'))},
        {"past the byte bound", Framed(QByteArray(kMaxReplyBytes + 1, 'x'))},
    };
    for (const auto& [name, reply] : cases) {
        // A structured binding cannot be captured by a lambda before C++20, so the reply is copied
        // into a named variable first.
        const QByteArray bytes = reply;
        THostileServer server([bytes](QTcpSocket& s) { s.write(bytes); });
        ASSERT_TRUE(server.Listen()) << name;
        QElapsedTimer clock;
        clock.start();
        const TReceivedMessage message(BuildCoinBooking(7, 50), test::CurrentTestLoopback(), server.Port());
        EXPECT_EQ(message.Reply, test::kIncompleteReply) << name;
        // Staying under ReplyTimeout shows that the refusal came from the bound, not from the time
        // limit.
        EXPECT_EQ(message.Outcome, TExchangeOutcome::NoReply) << name;
        EXPECT_LT(clock.elapsed(), ReplyTimeout()) << name;
    }
}

// Replies at the bounds still pass whole: the largest operator list, a line
// just at the length bound, and NUL bytes inside values.
TEST(HostileServer, RepliesWithinTheBoundsPass)
{
    test::LoadServerTexts();
    const QByteArray handshake = LargestHandshake();
    // Keeps this case about the operator count rather than the byte bound.
    ASSERT_LT(handshake.size(), kMaxReplyBytes);
    const std::pair<const char*, QByteArray> cases[] = {
        {"largest handshake", handshake},
        {"longest line", "Name=" + QByteArray(kMaxReplyLineBytes - 5, 'v') + "\r\n"},
        {"NUL bytes", QByteArray("ErrorMsg=\r\nName=a\0b\r\nCreditoCorrente=1,00\r\n", 41)},
    };
    for (const auto& [name, payload] : cases) {
        const QByteArray bytes = Framed(payload);
        THostileServer server([bytes](QTcpSocket& s) { s.write(bytes); });
        ASSERT_TRUE(server.Listen()) << name;
        const TReceivedMessage message(BuildCoinBooking(7, 50), test::CurrentTestLoopback(), server.Port());
        EXPECT_EQ(message.Outcome, TExchangeOutcome::Replied) << name;
        // The reply holds the payload without its MSGLENGTH header, byte for byte, NULs included.
        EXPECT_EQ(message.Reply, payload) << name;
        EXPECT_EQ(message.ReplyLines, SplitMessageLines(payload)) << name;
    }
}

} // namespace
