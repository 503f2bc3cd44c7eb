// acceptor-sim: a ccTalk coin acceptor on a pseudo-terminal, for tests and demos.
#include "emulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

void PrintLine(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushing after each line lets a parent reading through a pipe see the line at once instead
    // of when the buffer fills.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("acceptor-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("ccTalk coin acceptor emulator on a pseudo-terminal.\n"
                       "Commands (standard input or control socket), one a line:\n"
                       "  coin <1-16>      insert a coin (accepted only while the inhibit mask allows)\n"
                       "  error <code>     add an error event\n"
                       "  reset            power cycle: counter 0, empty event buffer, every coin\n"
                       "                   inhibited (as ccTalk header 1, Reset device)\n"
                       "  mask <hex>       set the inhibit mask (bit n set: coin n+1 accepted)\n"
                       "  flood on|off     send noise on the line without pause\n"
                       "  counter <n>      set the event counter (also backwards)\n"
                       "  sorter <n>       sorter path of the next coins (1 by default)\n"
                       "  silent on|off    echo but never answer\n"
                       "  late <ms>        answer this much later\n"
                       "  echo on|off      loop back the received bytes or not\n"
                       "  status           show the state\n"
                       "  quit\n"
                       "Each command is acknowledged by a line starting \"ok\" or \"err\"."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"), QStringLiteral("Make a symlink to the pty."),
                                  QStringLiteral("path"));
    const QCommandLineOption control(QStringLiteral("control"),
                                     QStringLiteral("Also take commands on this local socket."),
                                     QStringLiteral("path"));
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral("Pace the bytes sent back like this line speed (0: no pacing)."),
        QStringLiteral("rate"), QStringLiteral("9600"));
    parser.addOptions({link, control, baud});
    parser.process(app);

    TAcceptorEmulator::TOptions options;
    // A rate that does not parse becomes 0, which turns pacing off.
    options.Baud = parser.value(baud).toInt();
    TAcceptorEmulator emulator(options);
    // Received frames are printed as "rx" or "rx-bad" lines on standard output, the same stream as
    // the replies.
    emulator.Report = PrintLine;
    QString error;
    if (!emulator.Start(error)) {
        std::fprintf(stderr, "acceptor-sim: cannot open a pseudo-terminal: %s\n",
                     error.toLocal8Bit().constData());
        return 1;
    }

    const QString linkPath = parser.value(link);
    if (!linkPath.isEmpty()) {
        // A file already at the link path would make the link fail, so it is removed first.
        QFile::remove(linkPath);
        if (!QFile::link(emulator.SlavePath(), linkPath)) {
            std::fprintf(stderr, "acceptor-sim: cannot make the link %s\n",
                         linkPath.toLocal8Bit().constData());
            return 1;
        }
    }

    // Both command sources use this. Quit only ends the loop once control returns to it, so the
    // reply is still returned and printed.
    const auto run = [&](const QString& line) {
        const QString reply = emulator.Execute(line);
        if (emulator.QuitRequested())
            QCoreApplication::quit();
        return reply;
    };

    QLocalServer server;
    const QString controlPath = parser.value(control);
    if (!controlPath.isEmpty()) {
        // Removes a socket left at this path by an earlier run, which would otherwise make listen
        // fail.
        QLocalServer::removeServer(controlPath);
        if (!server.listen(controlPath)) {
            std::fprintf(stderr, "acceptor-sim: cannot listen on %s\n",
                         controlPath.toLocal8Bit().constData());
            return 1;
        }
        QObject::connect(&server, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* client = server.nextPendingConnection()) {
                // Each client deletes itself once it disconnects.
                QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
                QObject::connect(client, &QLocalSocket::readyRead, client, [client, &run] {
                    // Only complete lines are taken; a partial one stays in the socket until its
                    // newline arrives.
                    while (client->canReadLine()) {
                        const QString line = QString::fromLocal8Bit(client->readLine()).trimmed();
                        if (line.isEmpty())
                            continue;
                        const QString reply = run(line);
                        // The reply goes back to the client and is also printed, so standard
                        // output carries every acknowledgement.
                        client->write((reply + QLatin1Char('\n')).toLocal8Bit());
                        client->flush();
                        PrintLine(reply);
                    }
                });
            }
        });
    }

    // Standard input: commands; its end stops the emulator unless a control socket serves.
    QByteArray stdinBuffer;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        // At end of input or on an error, the notifier is disabled so it stops firing on a closed
        // descriptor. With a control socket the emulator keeps running.
        if (n <= 0) {
            input.setEnabled(false);
            if (controlPath.isEmpty())
                QCoreApplication::quit();
            return;
        }
        // A read may split lines, so bytes gather in stdinBuffer until a newline arrives.
        stdinBuffer.append(buf, n);
        qsizetype eol;
        while ((eol = stdinBuffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(stdinBuffer.left(eol)).trimmed();
            stdinBuffer.remove(0, eol + 1);
            if (!line.isEmpty())
                PrintLine(run(line));
        }
    });

    // This is printed last, once the link and control socket exist, so a reader waiting for this
    // line can use them at once.
    PrintLine(QStringLiteral("pty ") + emulator.SlavePath());
    const int rc = app.exec();
    // The link is removed after the loop so it does not point to a terminal that is gone.
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    if (!controlPath.isEmpty())
        server.close();
    return rc;
}
