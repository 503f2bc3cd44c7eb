// bench-coins [N] [address]: inserts N coins (default 300) into the acceptor
// emulator at random moments, bursts of two to five between polls included,
// while the station's coin crediting polls it and books on the suite simulator
// (default address 127.0.0.202). Prints coins inserted, booked and booked
// twice, and the coin-to-credit latency beside its floor in the same run: the
// wait for the next poll plus the echoed poll and its reply on the wire.
#include "acceptorsim_process.h"
#include "coins/acceptor.h"
#include "coins/crediting.h"
#include "core/inifile.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "core/wait.h"
#include "server/exchange.h"
#include "suitesim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

using namespace vantor;

namespace {

constexpr int kBaud = 9600;
constexpr int kPollMs = 450;
// The design's latency: half a poll period plus its fixed 250 ms block delay.
constexpr double kDesignMs = kPollMs / 2.0 + 250;

class TConsoleMessages final : public IMessageBox
{
public:
    void Plain(const QString& t) override { Show("message", t); }
    void Information(const QString& t) override { Show("information", t); }
    void Warning(const QString& t) override { Show("warning", t); }
    void Error(const QString& t) override { Show("error", t); }
    bool Question(const QString& t) override
    {
        Show("question", t);
        return false;
    }
    void TimedNotice(const QString& t, int) override { Show("notice", t); }
    int shown = 0;

private:
    void Show(const char* kind, const QString& text)
    {
        ++shown;
        std::printf("  [%s] %s\n", kind, qPrintable(text));
    }
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    // Settings, stored counter and journal go to a folder of this run.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    // The simulator writes amounts with a decimal comma, as an Italian station reads them.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    const QStringList args = app.arguments();
    const int coins = args.size() > 1 ? args[1].toInt() : 300;
    const QString address = args.size() > 2 ? args[2] : QStringLiteral("127.0.0.202");

    sim::TSuiteSimProcess server;
    if (!server.Start(address)) {
        std::fprintf(stderr, "bench-coins: suite simulator: %s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    TAcceptorSimProcess acceptor;
    if (!acceptor.Start({QStringLiteral("--baud"), QString::number(kBaud)})) {
        std::fprintf(stderr, "bench-coins: the acceptor emulator did not start\n");
        return 1;
    }
    TIniFile(SettingsFileName())
        .WriteString(QStringLiteral("Ports"), QStringLiteral("COM3"), acceptor.PtyPath());

    TConsoleMessages messages;
    TdmGettonieraUtils module(CreateSerialPort(), messages);
    module.FPortaCom = 3;
    QElapsedTimer clock;
    clock.start();
    std::vector<double> exchangeMs;
    TCoinCrediting crediting(module, messages, [&](const QByteArray& request) {
        const double t0 = double(clock.nsecsElapsed()) / 1e6;
        const TExchangeResult result = ExchangeWithOutcome(request, address);
        exchangeMs.push_back(double(clock.nsecsElapsed()) / 1e6 - t0);
        return result;
    });
    // As the station starts: nothing stored yet, so the buffer is taken up first.
    crediting.AvvioGettoniera();

    // Times of the poll writes, and of the blocks that answer them.
    std::vector<double> polls;
    QObject::connect(&crediting.TimerAccettaMonete, &QTimer::timeout,
                     [&] { polls.push_back(double(clock.nsecsElapsed()) / 1e6); });
    std::deque<double> waiting; // insert times of coins not credited yet, oldest first
    std::vector<double> inserted;
    std::vector<double> latency;
    QObject::connect(&crediting, &TCoinCrediting::CreditChanged, [&](double) {
        if (waiting.empty())
            return;
        latency.push_back(double(clock.nsecsElapsed()) / 1e6 - waiting.front());
        waiting.pop_front();
    });

    if (!crediting.Login(7, 12.5)) {
        std::fprintf(stderr, "bench-coins: the acceptor's port did not open\n");
        return 1;
    }

    std::printf("bench-coins: %d coins, poll %d ms, line %d baud, server %s\n", coins, kPollMs, kBaud,
                qPrintable(address));
    QRandomGenerator random(20240501);
    QList<int> expectedValues;
    int bursts = 0;
    int done = 0;
    while (done < coins) {
        WaitMs(int(random.bounded(100, 1200)));
        int n = 1;
        if (random.bounded(4) == 0) {
            n = int(random.bounded(2, 6));
            ++bursts;
        }
        n = std::min(n, coins - done);
        // The acceptor keeps five events: never more than five coins between two
        // polls (a real acceptor takes two or three coins a second at most).
        const auto sinceLastPoll = [&] {
            const double from = polls.empty() ? 0 : polls.back() - 50;
            return int(std::count_if(inserted.begin(), inserted.end(), [&](double t) { return t > from; }));
        };
        if (sinceLastPoll() + n > 5) {
            const size_t seen = polls.size();
            WaitFor([&] { return polls.size() > seen; }, 5000);
            WaitMs(60);
        }
        for (int i = 0; i < n; ++i) {
            const int code = int(random.bounded(1, 9));
            const QString reply = acceptor.Command(QStringLiteral("coin %1").arg(code));
            if (!reply.contains(QLatin1String("accepted"))) {
                std::fprintf(stderr, "bench-coins: emulator: %s\n", qPrintable(reply));
                return 1;
            }
            const double t = double(clock.nsecsElapsed()) / 1e6;
            inserted.push_back(t);
            waiting.push_back(t);
            expectedValues << CoinHundredths(code);
        }
        done += n;
    }
    WaitFor([&] { return waiting.empty(); }, 20000);
    WaitMs(2 * kPollMs);
    crediting.Logout();

    QList<int> booked;
    for (const QByteArray& m : server.ReceivedMessages())
        if (m.startsWith("TipoMessaggio=6\r\n"))
            booked << m.mid(m.indexOf("Valore=") + 7).toInt();
    // The bookings matched in order against the coins inserted: a booking that
    // matches none of the next coins is one too many.
    int twice = 0;
    int matched = 0;
    int next = 0;
    for (int v : booked) {
        int found = -1;
        for (int i = next; i < std::min(int(expectedValues.size()), next + 6); ++i)
            if (expectedValues[i] == v) {
                found = i;
                break;
            }
        if (found < 0) {
            ++twice;
            continue;
        }
        ++matched;
        next = found + 1;
    }

    // Floor of each coin: the wait for the next poll, then the echoed poll and
    // the 16-byte reply on the wire at ten bits a byte.
    const double wireMs = (cctalk::CreditPoll.size() + 16) * 10 * 1000.0 / kBaud;
    std::vector<double> floor;
    for (double t : inserted) {
        const auto next = std::upper_bound(polls.begin(), polls.end(), t);
        if (next != polls.end())
            floor.push_back(*next - t + wireMs);
    }

    const double median = Percentile(latency, 0.5);
    std::printf("coins inserted          %d (%d bursts of 2-5)\n", int(inserted.size()), bursts);
    std::printf("coins booked            %d (in order: %d)\n", int(booked.size()), matched);
    std::printf("coins booked twice      %d\n", twice);
    std::printf("booked / inserted       %.3f   target 1.000\n",
                inserted.empty() ? 0.0 : double(matched) / double(inserted.size()));
    std::printf("latency coin -> credit  median %6.1f ms   p99 %6.1f ms\n", median,
                Percentile(latency, 0.99));
    std::printf("floor (next poll+wire)  median %6.1f ms   p99 %6.1f ms   (wire %.1f ms)\n",
                Percentile(floor, 0.5), Percentile(floor, 0.99), wireMs);
    std::printf("booking exchange        median %6.1f ms   p99 %6.1f ms\n", Percentile(exchangeMs, 0.5),
                Percentile(exchangeMs, 0.99));
    std::printf(
        "design latency          %6.1f ms (half a poll + 250 ms block delay); target median <= %.1f ms "
        "(60 %%)\n",
        kDesignMs, 0.6 * kDesignMs);
    std::printf("median / design         %.3f   target <= 0.600\n", median / kDesignMs);
    std::printf("messages shown          %d\n", messages.shown);
    std::printf("credits shown           %d\n", int(latency.size()));
    const bool ok = matched == int(inserted.size()) && twice == 0 && latency.size() == inserted.size() &&
                    median <= 0.6 * kDesignMs;
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 2;
}
