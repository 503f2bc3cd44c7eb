// bench-exchange [N] [address]: N exchanges (default 500) with the suite
// simulator on a loopback address (default 127.0.0.201), each timed beside a
// bare blocking TCP connect, send and receive of the same bytes in the same
// run; then the CPU time the process spends while one exchange waits for a
// server that never answers.
#include "core/ansi.h"
#include "server/catalogue.h"
#include "server/exchange.h"
#include "suitesim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantor;

namespace {

// Connect, send the framed request, read until the framed reply is whole, close.
bool BareRoundTrip(const QString& address, const QByteArray& request)
{
    // Opens a new connection for each call, so connect and close are timed too. Returns false when
    // the socket, the connect or the send fails, or when the connection ends before the reply is
    // whole.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kServerPort);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    // Nagle's algorithm is off, so the small frame leaves at once.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A 42-byte request is sent as "MSGLENGTH=42\r\n" followed by the request.
    const QByteArray frame = "MSGLENGTH=" + QByteArray::number(request.size()) + "\r\n" + request;
    ok = ok && ::send(fd, frame.constData(), frame.size(), 0) == frame.size();
    QByteArray in;
    char buffer[4096];
    while (ok) {
        const qsizetype eol = in.indexOf("\r\n");
        // The reply is whole when the bytes after the length line reach the length read after the
        // 10 characters of "MSGLENGTH=". With "MSGLENGTH=42\r\n" the line ends at 12, so 12 + 2 +
        // 42 = 56 bytes are needed.
        if (eol > 0 && in.size() >= eol + 2 + in.mid(10, eol - 10).toInt())
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A zero from recv, the peer closing, ends the loop as a failure, and so does an error.
        if (n <= 0)
            ok = false;
        else
            in.append(buffer, n);
    }
    ::close(fd);
    return ok;
}

// Takes the nearest-rank value of a sorted copy. For 500 values, p = 0.99 gives index round(0.99 ×
// 499) = 494. Here the vectors are never empty, since count is at least 1.
double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// User plus system CPU time of the process, in seconds.
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 500;
    const QString address = args.size() > 2 ? args.at(2) : QStringLiteral("127.0.0.201");

    sim::TSuiteSimProcess sim;
    if (!sim.Start(address)) {
        std::fprintf(stderr, "cannot start the simulator: %s\n", qPrintable(sim.ErrorText()));
        return 1;
    }
    const QByteArray request = BuildOwnerQuery(QStringLiteral("PC07"));
    // Twenty untimed rounds of each kind first, kept out of the samples.
    for (int i = 0; i < 20; ++i) {
        Exchange(request, address);
        BareRoundTrip(address, request);
    }

    std::vector<double> exchange;
    std::vector<double> bare;
    int failures = 0;
    QElapsedTimer clock;
    for (int i = 0; i < count; ++i) {
        clock.start();
        const QByteArray reply = Exchange(request, address);
        exchange.push_back(clock.nsecsElapsed() / 1e6);
        // An exchange counts as good only when its reply opens with an empty ErrorMsg line.
        failures += reply.startsWith("ErrorMsg=\r\n") ? 0 : 1;
        clock.start();
        failures += BareRoundTrip(address, request) ? 0 : 1;
        bare.push_back(clock.nsecsElapsed() / 1e6);
    }
    const double exchangeMedian = Percentile(exchange, 0.5);
    const double bareMedian = Percentile(bare, 0.5);
    std::printf("exchanges: %d, failures: %d\n", count, failures);
    std::printf("exchange  median %.3f ms  p99 %.3f ms\n", exchangeMedian, Percentile(exchange, 0.99));
    std::printf("bare TCP  median %.3f ms  p99 %.3f ms\n", bareMedian, Percentile(bare, 0.99));
    std::printf("median ratio %.2f (target <= 1.5)\n", exchangeMedian / bareMedian);

    // With the "late:60000" fault the simulator holds its reply for a minute. The CPU used over
    // the exchange's wait shows how much the process works while it waits.
    if (!sim.Start(address, sim::TSuiteSimProcess::SampleData(),
                   {QStringLiteral("--fault"), QStringLiteral("late:60000")})) {
        std::fprintf(stderr, "cannot restart the simulator: %s\n", qPrintable(sim.ErrorText()));
        return 1;
    }
    const double cpuBefore = CpuSeconds();
    clock.start();
    const QByteArray silent = Exchange(request, address);
    const double wall = clock.elapsed() / 1000.0;
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("silent wait %.3f s, reply \"%s\", CPU %.4f s = %.3f %% of the wait (target < 2 %%)\n", wall,
                silent.constData(), cpu, 100.0 * cpu / wall);
    return failures == 0 ? 0 : 2;
}
