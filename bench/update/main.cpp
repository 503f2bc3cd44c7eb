// bench-update [N] [address]: what the update check adds to the start of the
// station. The check (Check4Update) runs against the update service
// simulator on a loopback address (default 127.0.0.202): N times against a
// refused port (nothing listens: the service is unreachable), N times
// against a service that answers with no newer version, and twice against a
// service that reads the call and never answers. Printed beside the same
// run's references: the check with no update host set, a bare TCP connect
// to the refused port, and the 10 s bound of the call.
#include "core/messagebox.h"
#include "update/updatecheck.h"
#include "updatesim.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vantor;

namespace {

// Every box is answered No; none is expected.
class TSilentBox final : public IMessageBox
{
public:
    void Plain(const QString&) override { ++Shown; }
    void Information(const QString&) override { ++Shown; }
    void Warning(const QString&) override { ++Shown; }
    void Error(const QString&) override { ++Shown; }
    bool Question(const QString&) override
    {
        ++Shown;
        return false;
    }
    void TimedNotice(const QString&, int) override { ++Shown; }
    int Shown = 0;
};

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Max(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

std::vector<double> TimeChecks(int n, const TUpdateSettings& settings, const TUpdateServices& services,
                               IMessageBox& box)
{
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer clock;
        clock.start();
        Check4Update(settings, services, box);
        ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    return ms;
}

double BareConnectMs(const QString& address, quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    socket.connectToHost(address, port);
    socket.waitForConnected(5000);
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString address = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("127.0.0.202");

    sim::TUpdateSimulator service;
    QString error;
    if (!service.Start(QHostAddress(address), 0, error)) {
        std::fprintf(stderr, "bench-update: %s\n", qPrintable(error));
        return 1;
    }
    TSilentBox box;
    TUpdateServices services;
    services.IsInternetConnected = [] { return true; };
    TUpdateSettings settings;
    settings.Host = address;
    settings.Port = service.Port();

    const std::vector<double> none = TimeChecks(n, TUpdateSettings{}, services, box);

    service.Options.SoapValue = service.BaseUrl() + QStringLiteral("/files/Setup401.exe");
    const std::vector<double> answered = TimeChecks(n, settings, services, box);

    service.Options.Soap = sim::TSoapMode::Silent;
    const std::vector<double> silent = TimeChecks(2, settings, services, box);

    const quint16 port = service.Port();
    service.Stop();
    const std::vector<double> refused = TimeChecks(n, settings, services, box);
    std::vector<double> bare;
    for (int i = 0; i < n; ++i)
        bare.push_back(BareConnectMs(address, port));

    std::printf("update check added to the start (ms, median / max of the runs)\n");
    std::printf("  no update host set (reference)       %9.3f / %9.3f  (%d runs)\n", Median(none), Max(none),
                n);
    std::printf("  service unreachable (refused)        %9.3f / %9.3f  (%d runs)\n", Median(refused),
                Max(refused), n);
    std::printf("    reference: bare TCP connect refused %8.3f / %9.3f\n", Median(bare), Max(bare));
    std::printf("  service answers, nothing newer       %9.3f / %9.3f  (%d runs)\n", Median(answered),
                Max(answered), n);
    std::printf("  service silent                       %9.3f / %9.3f  (2 runs)\n", Median(silent),
                Max(silent));
    std::printf("    reference: the bound of the call    %8d\n", services.CheckTimeoutMs);
    std::printf("boxes shown: %d (expected 0)\n", box.Shown);
    return box.Shown == 0 ? 0 : 1;
}
