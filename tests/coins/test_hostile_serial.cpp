// Serial peers that misbehave: a flood of bytes, a counter that jumps, and a
// peer of our own on a pseudo-terminal that answers polls with wrong checksums,
// noise and cut buffers. The station books only the coins really inserted.
#include "coins/acceptor.h"
#include "coins/crediting.h"
#include "core/wait.h"
#include "server/exchange.h"

#include "acceptorsim_process.h"
#include "fake_messagebox.h"
#include "pty_support.h"
#include "testenv.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

namespace {

constexpr int kUser = 7;

// The coin side of one station on port COM3, booking into `Booked`.
struct TStation
{
    TStation()
    {
        acceptor = std::make_unique<TdmGettonieraUtils>(CreateSerialPort(), messages);
        acceptor->FPortaCom = 3;
        crediting = std::make_unique<TCoinCrediting>(
            *acceptor, messages, TCoinCrediting::ExchangeFunction([this](const QByteArray& r) {
                const qsizetype at = r.indexOf("Valore=");
                Booked << (at < 0 ? -1 : r.mid(at + 7).toInt());
                return TExchangeResult{"CreditoCorrente=1,00\r\n", TExchangeOutcome::Replied};
            }));
        crediting->AvvioGettoniera();
    }

    FakeMessageBox messages;
    std::unique_ptr<TdmGettonieraUtils> acceptor;
    std::unique_ptr<TCoinCrediting> crediting;
    QList<int> Booked;
};

// Lets a few polls pass, then checks the bookings.
void ExpectBooked(const TStation& s, const QList<int>& values)
{
    WaitFor([&] { return s.Booked.size() >= values.size(); }, 10000);
    WaitMs(1500);
    EXPECT_EQ(s.Booked, values);
}

TEST(HostileSerial, FloodAndCounterJumpsBookOnlyRealCoins)
{
    TAcceptorSimProcess emulator;
    ASSERT_TRUE(emulator.Start()) << qPrintable(emulator.Output().join(QLatin1Char('\n')));
    test::MapPorts({{3, emulator.PtyPath()}});
    TStation s;
    ASSERT_TRUE(s.crediting->Login(kUser, 10.0));

    ASSERT_TRUE(emulator.Command(QStringLiteral("coin 3")).contains(QLatin1String("accepted")));
    ExpectBooked(s, {50});

    // A peer that never stops talking: the line is unusable, nothing is booked.
    ASSERT_TRUE(emulator.Command(QStringLiteral("flood on")).startsWith(QLatin1String("ok")));
    WaitMs(2000);
    ASSERT_TRUE(emulator.Command(QStringLiteral("flood off")).startsWith(QLatin1String("ok")));
    ExpectBooked(s, {50});

    // The counter jumps back past the last event: the old buffer is not booked again.
    ASSERT_TRUE(emulator.Command(QStringLiteral("counter 200")).startsWith(QLatin1String("ok")));
    ExpectBooked(s, {50});
}

// A ccTalk frame from the acceptor (address 2) to the station (address 1).
QByteArray Frame(quint8 header, const QByteArray& data)
{
    QByteArray f;
    f += char(1);
    f += char(data.size());
    f += char(2);
    f += char(header);
    f += data;
    quint8 sum = 0;
    for (const char c : f)
        sum = quint8(sum + quint8(c));
    f += char(quint8(256 - sum));
    return f;
}

// An acceptor of our own on a pseudo-terminal: it echoes each command and
// answers a credit poll with whatever `PollAnswer` gives, other commands with
// an acknowledgement.
class THostilePeer
{
public:
    bool Start()
    {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&FMaster, &FSlave, name, &raw, nullptr) != 0)
            return false;
        FPath = QString::fromLocal8Bit(name);
        ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
        FNotifier = std::make_unique<QSocketNotifier>(FMaster, QSocketNotifier::Read);
        QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
        return true;
    }
    ~THostilePeer()
    {
        FNotifier.reset();
        if (FMaster >= 0)
            ::close(FMaster);
        if (FSlave >= 0)
            ::close(FSlave);
    }
    QString Path() const { return FPath; }

    std::function<QByteArray()> PollAnswer;
    int Polls = 0;

private:
    void OnReadable()
    {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(FMaster, buffer, sizeof buffer)) > 0)
            FRx.append(buffer, n);
        while (FRx.size() >= 5 && FRx.size() >= 5 + quint8(FRx.at(1))) {
            const QByteArray command = FRx.left(5 + quint8(FRx.at(1)));
            FRx.remove(0, command.size());
            QByteArray out = command;
            if (quint8(command.at(3)) == 0xE5) {
                ++Polls;
                out += PollAnswer ? PollAnswer() : QByteArray();
            } else {
                out += Frame(0, {});
            }
            (void)!::write(FMaster, out.constData(), size_t(out.size()));
        }
    }

    int FMaster = -1;
    int FSlave = -1;
    QString FPath;
    QByteArray FRx;
    std::unique_ptr<QSocketNotifier> FNotifier;
};

// The event buffer: counter, then five (code, sorter path) pairs, newest first.
QByteArray Buffer(quint8 counter, quint8 code)
{
    QByteArray data;
    data += char(counter);
    data += char(code);
    data += char(1);
    data += QByteArray(8, '\0');
    return Frame(0, data);
}

TEST(HostileSerial, DamagedPollAnswersBookNothing)
{
    THostilePeer peer;
    ASSERT_TRUE(peer.Start());
    test::MapPorts({{3, peer.Path()}});
    QByteArray answer = Buffer(0, 0);
    peer.PollAnswer = [&] { return answer; };
    TStation s;
    ASSERT_TRUE(s.crediting->Login(kUser, 10.0));
    const int pollsBefore = peer.Polls;
    WaitFor([&] { return peer.Polls > pollsBefore + 1; }, 5000);

    QByteArray wrongSum = Buffer(1, 3);
    wrongSum[wrongSum.size() - 1] = char(wrongSum.back() + 1);
    QByteArray cut = Buffer(1, 3);
    cut.chop(3);
    QByteArray wrongLength = Buffer(1, 3);
    wrongLength[1] = char(10);
    QByteArray noise;
    for (int i = 0; i < 300; ++i)
        noise += char((i * 37 + 11) & 0xff);
    const std::pair<const char*, QByteArray> cases[] = {
        {"wrong checksum", wrongSum},
        {"cut buffer", cut},
        {"wrong length byte", wrongLength},
        {"noise", noise},
        {"buffer inside noise", noise.left(7) + Buffer(1, 3) + noise.left(9)},
    };
    for (const auto& [name, bytes] : cases) {
        answer = bytes;
        const int polls = peer.Polls;
        WaitFor([&] { return peer.Polls >= polls + 3; }, 5000);
        EXPECT_TRUE(s.Booked.isEmpty()) << name;
    }
    // A sound buffer afterwards books its one coin, once.
    answer = Buffer(1, 3);
    ExpectBooked(s, {50});
}

} // namespace
