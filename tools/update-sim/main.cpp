// update-sim: a stand-in for the maker's update web service and its file
// server, on a loopback address, for tests, benchmarks and demonstrations.
#include "updatesim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace vantor::sim;

// Parses the options into server.Options, starts listening, prints READY with the base URL and
// runs the event loop; a bad option, an unreadable file or a failed start exits with 2.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("update-sim"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Update service simulator"));
    parser.addHelpOption();
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("Loopback address to listen on."), QStringLiteral("addr"),
                                    QStringLiteral("127.0.0.1"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)."),
                                  QStringLiteral("n"), QStringLiteral("8080"));
    const QCommandLineOption soap(QStringLiteral("soap"),
                                  QStringLiteral("Answer of UrlUpdateFile: url:URL, error:TEXT, fault:TEXT, "
                                                 "garbage or silent."),
                                  QStringLiteral("mode"), QStringLiteral("url:"));
    const QCommandLineOption ns(QStringLiteral("namespace"), QStringLiteral("Namespace of the answer."),
                                QStringLiteral("uri"), QStringLiteral("http://tempuri.org/"));
    const QCommandLineOption file(QStringLiteral("file"),
                                  QStringLiteral("Serves the local FILE at /files/<its name>."),
                                  QStringLiteral("file"));
    const QCommandLineOption type(QStringLiteral("content-type"),
                                  QStringLiteral("Content type of the files."), QStringLiteral("type"),
                                  QStringLiteral("application/octet-stream"));
    const QCommandLineOption chunk(QStringLiteral("chunk"), QStringLiteral("Bytes per piece."),
                                   QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Pause before each piece (ms)."),
                                   QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption stall(QStringLiteral("stall-after"),
                                   QStringLiteral("Stop sending after N bytes of a file."),
                                   QStringLiteral("n"), QStringLiteral("-1"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Write every request to this file."),
                                 QStringLiteral("file"));
    parser.addOptions({listen, port, soap, ns, file, type, chunk, delay, stall, log});
    parser.process(app);

    // Each failure prints one line on standard error and ends main with exit code 2.
    const auto fail = [](const QString& text) {
        std::fprintf(stderr, "update-sim: %s\n", qPrintable(text));
        return 2;
    };
    TUpdateSimulator server;
    TUpdateSimOptions& o = server.Options;
    const QString mode = parser.value(soap);
    const QString value = mode.section(QLatin1Char(':'), 1);
    // url:, error: and fault: match by prefix and carry a value; garbage and silent must match the
    // whole text.
    if (mode.startsWith(QLatin1String("url:")))
        o.Soap = TSoapMode::Url;
    else if (mode.startsWith(QLatin1String("error:")))
        o.Soap = TSoapMode::Error;
    else if (mode.startsWith(QLatin1String("fault:")))
        o.Soap = TSoapMode::Fault;
    else if (mode == QLatin1String("garbage"))
        o.Soap = TSoapMode::Garbage;
    else if (mode == QLatin1String("silent"))
        o.Soap = TSoapMode::Silent;
    else
        return fail(QStringLiteral("bad soap mode %1").arg(mode));
    o.SoapValue = value;
    o.Namespace = parser.value(ns);
    // --file may be given several times; each file is read whole into memory now and served under
    // "/files/" plus its file name.
    for (const QString& path : parser.values(file)) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1").arg(path));
        o.Files.insert(QStringLiteral("/files/") + QFileInfo(path).fileName(), f.readAll());
    }
    o.File.ContentType = parser.value(type).toLatin1();
    // toInt and toLongLong give 0 for text that is not a number, so a bad chunk, delay or stall
    // value becomes 0 without an error.
    o.File.ChunkBytes = parser.value(chunk).toInt();
    o.File.ChunkDelayMs = parser.value(delay).toInt();
    o.File.StallAfter = parser.value(stall).toLongLong();

    QHostAddress address;
    if (!address.setAddress(parser.value(listen)))
        return fail(QStringLiteral("bad address %1").arg(parser.value(listen)));
    QString error;
    if (!server.Start(address, static_cast<quint16>(parser.value(port).toUInt()), error))
        return fail(error);
    if (parser.isSet(log)) {
        const QString logPath = parser.value(log);
        // Each request rewrites the whole file from server.Requests, so the file always holds
        // every request so far, not only the latest.
        QObject::connect(&server, &TUpdateSimulator::RequestReceived, [&server, logPath] {
            QFile out(logPath);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(FormatRequests(server.Requests));
        });
    }
    // Printed only after Start succeeded; the flush matters because a parent reading through a
    // pipe waits for this line, and buffered output would hold it back.
    std::printf("READY %s\n", qPrintable(server.BaseUrl()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
