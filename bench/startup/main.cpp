// bench-startup [N] [address]: starts the built station program N times
// (default 5) on the offscreen platform against the suite simulator (default
// address 127.0.0.203) and the acceptor emulator on a pseudo-terminal, and
// prints the time from launch until it is ready for a login, beside the fixed
// waits of its start measured in the same run: the 400 ms sleep of the show
// handler and the acceptor probe on the configured port.
#include "acceptorsim_process.h"
#include "coins/acceptor.h"
#include "coins/serialport.h"
#include "core/helpers.h"
#include "core/inifile.h"
#include "core/messagebox.h"
#include "core/settings.h"
#include "core/wait.h"
#include "suitesim_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vantor;

namespace {

// This is not measured: it is added as a constant to the median probe time to form the fixed
// waits.
constexpr int kShowSleepMs = 400;

// Prints every box to standard error and answers each question No, so the probe never waits on a
// person.
class TConsoleMessages final : public IMessageBox
{
public:
    void Plain(const QString& t) override { Show(t); }
    void Information(const QString& t) override { Show(t); }
    void Warning(const QString& t) override { Show(t); }
    void Error(const QString& t) override { Show(t); }
    bool Question(const QString& t) override
    {
        Show(t);
        return false;
    }
    void TimedNotice(const QString& t, int) override { Show(t); }

private:
    static void Show(const QString& t) { std::fprintf(stderr, "bench-startup: box: %s\n", qPrintable(t)); }
};

// Takes the list by value, so sorting leaves the caller's order alone. An even count gives the
// upper middle, e.g. four values give the third smallest, and an empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Private folders for this run and for the station programs it starts.
void Isolate(const QString& root)
{
    const auto set = [&](const char* name, const QString& sub) {
        QDir().mkpath(root + QLatin1Char('/') + sub);
        qputenv(name, (root + QLatin1Char('/') + sub).toLocal8Bit());
    };
    set("HOME", QStringLiteral("home"));
    set("XDG_CONFIG_HOME", QStringLiteral("home/.config"));
    set("XDG_DATA_HOME", QStringLiteral("home/.local/share"));
    set("XDG_CACHE_HOME", QStringLiteral("home/.cache"));
    set("XDG_DATA_DIRS", QStringLiteral("shared"));
    set("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    // The runtime folder is limited to its owner, as the XDG base directory rules require of it.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv)
{
    // The environment is set before the application object exists, and the station processes
    // started later inherit it.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/vantor-bench-startup-XXXXXX"));
    Isolate(root.path());
    QCoreApplication app(argc, argv);
    // A count that is not a positive number becomes 1, e.g. "abc" or "-3".
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString address = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("127.0.0.203");

    // The folder is made first because QFile::copy does not create missing folders.
    QDir().mkpath(ProductCommonFolder());
    for (const char* name : {"language.txt", "userlanguage.txt"})
        QFile::copy(QStringLiteral(VANTOR_LANG_DIR "/") + QLatin1String(name),
                    ProductCommonFolder() + QLatin1Char('/') + QLatin1String(name));

    sim::TSuiteSimProcess server;
    if (!server.Start(address)) {
        std::fprintf(stderr, "bench-startup: %s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    TAcceptorSimProcess acceptor;
    if (!acceptor.Start()) {
        std::fprintf(stderr, "bench-startup: the acceptor emulator did not start\n");
        return 1;
    }
    {
        TIniFile ini(SettingsFileName());
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("Server"), address);
        // Port 3 points at the emulator's pseudo-terminal. Every other COM name up to 20 points at
        // a path that does not exist.
        ini.WriteString(QStringLiteral("Misc"), QStringLiteral("ComPort"), QStringLiteral("3"));
        for (int n = 1; n <= 20; ++n)
            ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n),
                            n == 3 ? acceptor.PtyPath() : QStringLiteral("/nonexistent/vantor-tty%1").arg(n));
    }

    // The probe of the configured port, as the start runs it.
    std::vector<double> probes;
    {
        TConsoleMessages box;
        TdmGettonieraUtils module(CreateSerialPort(), box);
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            // Any failed probe ends the run with status 1 before any station is started.
            if (!module.TestPorta(3)) {
                std::fprintf(stderr, "bench-startup: the emulator does not answer the probe\n");
                return 1;
            }
            probes.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }

    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        QProcess station;
        station.setProgram(QStringLiteral(VANTOR_STATION_PROGRAM));
        QByteArray err;
        QElapsedTimer t;
        t.start();
        station.start();
        // The wait ends on the ready line or on the process exiting, within 60 s. Standard error
        // is collected on every poll so the text of a failed start can be printed.
        const bool ready = WaitFor(
            [&] {
                err += station.readAllStandardError();
                return err.contains("ready for a login") || station.state() == QProcess::NotRunning;
            },
            60000);
        // Read before the kill, so ending the process is not counted in the start time.
        const double ms = double(t.nsecsElapsed()) / 1e6;
        station.kill();
        // Waiting for the exit keeps one station from overlapping the next run.
        station.waitForFinished(10000);
        // The wait also succeeds when the station exits, so the ready line itself decides between
        // a ready station and one that quit.
        if (!ready || !err.contains("ready for a login")) {
            std::fprintf(stderr, "bench-startup: the station did not become ready:\n%s\n", err.constData());
            return 1;
        }
        starts.push_back(ms);
    }

    const double start = Median(starts);
    const double probe = Median(probes);
    // For example, a median probe of 120 ms gives fixed waits of 520 ms, and a median start of
    // 1500 ms leaves 980 ms for the rest.
    const double fixed = kShowSleepMs + probe;
    std::printf("bench-startup: %d starts against %s and the emulator on %s\n", runs, qPrintable(address),
                qPrintable(acceptor.PtyPath()));
    // Each run either adds a time or returns, so starts holds runs entries, at least one, and
    // min_element and max_element never see an empty list.
    std::printf("launch to ready for a login: median %.0f ms (min %.0f, max %.0f)\n", start,
                *std::min_element(starts.begin(), starts.end()),
                *std::max_element(starts.begin(), starts.end()));
    std::printf("fixed waits of the start:    %.0f ms = 400 ms sleep + acceptor probe %.0f ms (100 ms of it "
                "a sleep)\n",
                fixed, probe);
    std::printf("the rest (process, windows, connection, handshake): %.0f ms\n", start - fixed);
    return 0;
}
