// suite-sim: a stand-in for the internet point's suite server, for tests,
// benchmarks and demonstrations. See the README for its options.
#include "suitesim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <unistd.h>
#endif

using namespace vantor::sim;

namespace {
// Exit code when another server holds the address and port.
constexpr int kExitAddressInUse = 3;
} // namespace

// The simulator is started only after every option checks out. The exit code is 2 for bad options
// or a start failure and 3 when the address is taken.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("suite-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Suite server simulator"));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                    QStringLiteral("addr"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port."), QStringLiteral("n"),
                                  QStringLiteral("9393"));
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Accounts file."),
                                  QStringLiteral("file"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Append every received message here."),
                                 QStringLiteral("file"));
    const QCommandLineOption decimal(QStringLiteral("decimal"),
                                     QStringLiteral("Decimal separator: comma or dot."),
                                     QStringLiteral("comma|dot"), QStringLiteral("comma"));
    // ParseFault reads the fault text, and late and split take a number after a colon, as in
    // "late:500".
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("late:MS, partial, garbage, wronglength, refuse, drop, split:N, "
                       "zero, oversize or flood."),
        QStringLiteral("mode"));
    const QCommandLineOption watch(QStringLiteral("exit-with-stdin"),
                                   QStringLiteral("End when standard input closes (its parent has gone)."));
    const QCommandLineOption commands(
        QStringLiteral("commands"),
        QStringLiteral("Take lines \"fault <mode>\" on standard input, each answered by a line "
                       "\"fault ok <mode>\" or \"fault err <mode>\" on standard output."));
    parser.addOptions({listen, port, data, log, decimal, fault, watch, commands});
    // process handles --help and ends the program on options it does not know.
    parser.process(app);

    // fail prints the text to stderr and returns 2, which the callers return from main.
    const auto fail = [](const QString& text) {
        std::fprintf(stderr, "suite-sim: %s\n", qPrintable(text));
        return 2;
    };
    TSimOptions options;
    if (!options.Listen.setAddress(parser.value(listen)))
        return fail(QStringLiteral("bad address %1").arg(parser.value(listen)));
    bool ok = false;
    // toUInt rejects text that is not a number, and the cap keeps the value within quint16.
    // "70000" fails as a bad port.
    const uint number = parser.value(port).toUInt(&ok);
    if (!ok || number > 65535)
        return fail(QStringLiteral("bad port %1").arg(parser.value(port)));
    options.Port = static_cast<quint16>(number);
    options.LogFile = parser.value(log);
    // Only "dot" and "comma" are accepted. "comma" leaves TSimOptions.Decimal as it was built.
    if (parser.value(decimal) == QLatin1String("dot"))
        options.Decimal = QLatin1Char('.');
    else if (parser.value(decimal) != QLatin1String("comma"))
        return fail(QStringLiteral("bad decimal %1").arg(parser.value(decimal)));
    // When --fault is not given the value is empty, and ParseFault reads that as no fault.
    if (!ParseFault(parser.value(fault), options.Fault, options.FaultArg))
        return fail(QStringLiteral("bad fault %1").arg(parser.value(fault)));

    TSimData accounts;
    QString error;
    // Without --data the account lists stay empty.
    if (parser.isSet(data) && !LoadSimData(parser.value(data), accounts, error))
        return fail(error);

    TSuiteSimulator server(accounts, options);
    if (!server.Start(error)) {
        fail(error);
        // A distinct exit code lets a caller tell a taken address from other start failures.
        return server.AddressInUse() ? kExitAddressInUse : 2;
    }
#ifdef Q_OS_UNIX
    // A test that dies must not leave its simulator holding the address.
    // Standard input also carries the fault switches of a running soak.
    const bool exitWithStdin = parser.isSet(watch);
    const bool takeCommands = parser.isSet(commands);
    // pending holds stdin bytes not yet ended by a newline. It lives in main's frame until exec
    // returns, so the lambda may hold it by reference.
    QByteArray pending;
    if (exitWithStdin || takeCommands) {
        // The notifier is parented to the application, which owns it.
        auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app,
                         [notifier, &pending, exitWithStdin, takeCommands, &server] {
                             char buffer[256];
                             const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                             // At end of input or on a read error the notifier is disabled, so it
                             // stops firing. The program only quits when --exit-with-stdin was
                             // given.
                             if (n <= 0) {
                                 notifier->setEnabled(false);
                                 if (exitWithStdin)
                                     QCoreApplication::quit();
                                 return;
                             }
                             // Without --commands, input is read and thrown away.
                             if (!takeCommands)
                                 return;
                             pending.append(buffer, n);
                             qsizetype eol;
                             while ((eol = pending.indexOf('\n')) >= 0) {
                                 const QString line = QString::fromLatin1(pending.left(eol)).trimmed();
                                 pending.remove(0, eol + 1);
                                 if (line.isEmpty())
                                     continue;
                                 // mode is everything after the first space, so "fault late:500"
                                 // gives "late:500". The line is answered ok only if its first
                                 // word is "fault", the mode parses and SetFault accepts it.
                                 const QString mode = line.section(QLatin1Char(' '), 1).trimmed();
                                 TFault f = TFault::None;
                                 int argument = 0;
                                 const bool ok =
                                     line.section(QLatin1Char(' '), 0, 0) == QLatin1String("fault") &&
                                     ParseFault(mode, f, argument) && server.SetFault(f, argument);
                                 // The answer repeats the mode as received, whether ok or err.
                                 std::printf("fault %s %s\n", ok ? "ok" : "err", qPrintable(mode));
                                 std::fflush(stdout);
                             }
                             // A line never ends: keep no more than one line's worth.
                             if (pending.size() > 4096)
                                 pending.clear();
                         });
    }
#endif
    // READY appears only after Start succeeded, so a test can wait for this line before
    // connecting.
    std::printf("READY %s:%u\n", qPrintable(options.Listen.toString()), options.Port);
    std::fflush(stdout);
    return app.exec();
}
