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
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("late:MS, partial, garbage, wronglength, refuse, drop, split:N, "
                       "zero, oversize or flood."),
        QStringLiteral("mode"));
    const QCommandLineOption watch(QStringLiteral("exit-with-stdin"),
                                   QStringLiteral("End when standard input closes (its parent has gone)."));
    parser.addOptions({listen, port, data, log, decimal, fault, watch});
    parser.process(app);

    const auto fail = [](const QString& text) {
        std::fprintf(stderr, "suite-sim: %s\n", qPrintable(text));
        return 2;
    };
    TSimOptions options;
    if (!options.Listen.setAddress(parser.value(listen)))
        return fail(QStringLiteral("bad address %1").arg(parser.value(listen)));
    bool ok = false;
    const uint number = parser.value(port).toUInt(&ok);
    if (!ok || number > 65535)
        return fail(QStringLiteral("bad port %1").arg(parser.value(port)));
    options.Port = static_cast<quint16>(number);
    options.LogFile = parser.value(log);
    if (parser.value(decimal) == QLatin1String("dot"))
        options.Decimal = QLatin1Char('.');
    else if (parser.value(decimal) != QLatin1String("comma"))
        return fail(QStringLiteral("bad decimal %1").arg(parser.value(decimal)));
    if (!ParseFault(parser.value(fault), options.Fault, options.FaultArg))
        return fail(QStringLiteral("bad fault %1").arg(parser.value(fault)));

    TSimData accounts;
    QString error;
    if (parser.isSet(data) && !LoadSimData(parser.value(data), accounts, error))
        return fail(error);

    TSuiteSimulator server(accounts, options);
    if (!server.Start(error)) {
        fail(error);
        return server.AddressInUse() ? kExitAddressInUse : 2;
    }
#ifdef Q_OS_UNIX
    // A test that dies must not leave its simulator holding the address.
    if (parser.isSet(watch)) {
        auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
            char buffer[256];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                notifier->setEnabled(false);
                QCoreApplication::quit();
            }
        });
    }
#endif
    std::printf("READY %s:%u\n", qPrintable(options.Listen.toString()), options.Port);
    std::fflush(stdout);
    return app.exec();
}
