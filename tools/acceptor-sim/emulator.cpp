/*
 * Emulates a coin acceptor on the master side of a pseudo-terminal, driven from two directions.
 * Bytes read from the line are echoed unless echo is off, then gathered into frames by their
 * length byte, checked and answered by HandleFrame. Replies pass through Answer and Send, which
 * writes at once or queues the bytes for Pace to release at the configured line speed. Control
 * lines go through Execute, which changes the state the frames read: event counter, event buffer,
 * inhibit mask and the silent, echo, late and flood switches. Start must succeed first, since it
 * opens the terminal and the read notifier.
 */
#include "emulator.h"

#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A partial frame older than this is noise: the next byte starts a new frame.
constexpr int kFrameGapMs = 50;

// Upper-case hex with a space between bytes: bytes 02 00 01 give "02 00 01".
QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

quint8 Checksum(const QByteArray& bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    // The result makes the sum of all bytes plus it a multiple of 256. For 02 00 01 FE the sum is
    // 257, 257 % 256 = 1, so the checksum is 255. A sum already divisible by 256 gives 256, which
    // the cast turns into 0.
    return static_cast<quint8>(256 - sum % 256);
}

// Sets value only for "on" or "off"; any other word leaves it unchanged and returns false, so the
// caller treats the command as unknown.
bool OnOff(const QString& word, bool& value)
{
    if (word == QLatin1String("on"))
        value = true;
    else if (word == QLatin1String("off"))
        value = false;
    else
        return false;
    return true;
}

} // namespace

TAcceptorEmulator::TAcceptorEmulator(const TOptions& options, QObject* parent)
    : QObject(parent), FOptions(options)
{
    // Pace runs every millisecond only while bytes wait in FOut; a precise timer keeps their
    // release close to the line rate.
    FPaceTimer.setTimerType(Qt::PreciseTimer);
    FPaceTimer.setInterval(1);
    connect(&FPaceTimer, &QTimer::timeout, this, [this] { Pace(); });
    // The flood timer is started only by the "flood on" command.
    FFloodTimer.setInterval(5);
    connect(&FFloodTimer, &QTimer::timeout, this, [this] { Flood(); });
}

TAcceptorEmulator::~TAcceptorEmulator()
{
    if (FMaster >= 0)
        ::close(FMaster);
    if (FSlave >= 0)
        ::close(FSlave);
}

// Raw mode at 9600 baud in both directions; the slave name is the path the station opens.
bool TAcceptorEmulator::Start(QString& error)
{
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    char name[PATH_MAX] = {};
    if (openpty(&FMaster, &FSlave, name, &raw, nullptr) != 0) {
        error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // The slave stays open here too: without it the master reads EIO whenever
    // the station closes its side.
    fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    FSlavePath = QString::fromLocal8Bit(name);
    // Each time the master becomes readable, OnReadable takes up to 512 bytes.
    FNotifier = new QSocketNotifier(FMaster, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    return true;
}

void TAcceptorEmulator::OnReadable()
{
    char buf[512];
    // The master is non-blocking, so a read with nothing waiting returns -1 and is ignored like an
    // end of input.
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n <= 0)
        return;
    const QByteArray bytes(buf, n);
    // The echo goes out before any answer, so the sender hears its own bytes first, as on the
    // shared line.
    if (FEcho)
        Send(bytes);
    // A partial frame left longer than kFrameGapMs is dropped before the new bytes are added.
    // FLastRx is invalid until the first read, so the first bytes never trigger this.
    if (!FRx.isEmpty() && FLastRx.isValid() && FLastRx.elapsed() > kFrameGapMs)
        FRx.clear();
    FLastRx.restart();
    FRx += bytes;
    while (FRx.size() >= 2) {
        // Frame layout is destination, data length, source, header, data, checksum, so length 0
        // gives 5 bytes and length 2 gives 7. The loop takes every complete frame from one read
        // and leaves a partial one in FRx.
        const int length = 5 + static_cast<unsigned char>(FRx[1]);
        if (FRx.size() < length)
            break;
        const QByteArray frame = FRx.left(length);
        FRx.remove(0, length);
        HandleFrame(frame);
    }
}

void TAcceptorEmulator::HandleFrame(const QByteArray& frame)
{
    // The checksum is computed over every byte but the last and compared with that last byte.
    if (Checksum(frame.left(frame.size() - 1)) != static_cast<unsigned char>(frame.back())) {
        if (Report)
            Report(QStringLiteral("rx-bad ") + Hex(frame));
        return;
    }
    if (Report)
        Report(QStringLiteral("rx ") + Hex(frame));
    const quint8 dest = static_cast<unsigned char>(frame[0]);
    // Frames for other addresses are still reported above but get no answer.
    if (dest != 2 && dest != 0)
        return;
    const quint8 header = static_cast<unsigned char>(frame[3]);
    // Data is everything between the header and the checksum.
    const QByteArray data = frame.mid(4, frame.size() - 5);
    switch (header) {
    case 254: // simple poll
        Answer(0, {});
        break;
    case 1: // reset device: acknowledged, then back as after power-up
        Answer(0, {});
        Reset();
        ++FResets;
        break;
    case 231: // modify inhibit status
        // Low byte first: data 04 00 gives mask 0x0004, enabling coin 3. Shorter data leaves the
        // mask unchanged but is still acknowledged.
        if (data.size() >= 2)
            FMask = quint16(static_cast<unsigned char>(data[0]) | static_cast<unsigned char>(data[1]) << 8);
        Answer(0, {});
        break;
    case 230: { // request inhibit status
        QByteArray mask;
        mask.append(char(FMask & 0xFF)).append(char(FMask >> 8));
        Answer(0, mask);
        break;
    }
    case 229: { // read buffered credit or error codes
        QByteArray buffer;
        // The counter comes first, then the ten event bytes, newest pair first.
        buffer.append(char(FCounter));
        for (quint8 b : FEvents)
            buffer.append(char(b));
        Answer(0, buffer);
        break;
    }
    default: // not supported: no answer, as a real acceptor may do
        break;
    }
}

// The reply goes to address 1 from address 2. Silent drops it entirely, while the echo in
// OnReadable still happens.
void TAcceptorEmulator::Answer(quint8 header, const QByteArray& data)
{
    if (FSilent)
        return;
    QByteArray frame;
    frame.append(char(1)).append(char(data.size())).append(char(2)).append(char(header)).append(data);
    frame.append(char(Checksum(frame)));
    // A late answer goes through Send when the timer fires, so pacing starts from that moment.
    if (FLateMs > 0)
        QTimer::singleShot(FLateMs, this, [this, frame] { Send(frame); });
    else
        Send(frame);
}

void TAcceptorEmulator::Send(const QByteArray& bytes)
{
    // With no pacing the bytes are written straight through without queuing.
    if (FOptions.Baud <= 0) {
        (void)!::write(FMaster, bytes.constData(), size_t(bytes.size()));
        return;
    }
    // An empty queue means the line was idle, so the pacing clock restarts and the sent count
    // returns to zero.
    if (FOut.isEmpty()) {
        FWire.start();
        FSentSinceIdle = 0;
    }
    FOut += bytes;
    Pace();
}

void TAcceptorEmulator::Pace()
{
    // Ten bits a byte on the wire (start, eight data, stop).
    const qint64 due = FWire.nsecsElapsed() * FOptions.Baud / 10 / 1000000000 + 1 - FSentSinceIdle;
    // Bytes allowed since idle are elapsed time times Baud over ten, plus one so the first byte
    // leaves at once. At 9600 baud after 5 ms that is 4 + 1 = 5, less those already sent; zero or
    // less writes nothing.
    const qsizetype n = qMin<qsizetype>(due, FOut.size());
    if (n > 0) {
        (void)!::write(FMaster, FOut.constData(), size_t(n));
        FOut.remove(0, n);
        FSentSinceIdle += n;
    }
    // The timer runs only while bytes remain and is not restarted when already running.
    if (FOut.isEmpty())
        FPaceTimer.stop();
    else if (!FPaceTimer.isActive())
        FPaceTimer.start();
}

void TAcceptorEmulator::Reset()
{
    FCounter = 0;
    FEvents.fill(0);
    FMask = 0;
}

// The noise bypasses FOut and pacing, and every tick writes another 4096 bytes.
void TAcceptorEmulator::Flood()
{
    // As fast as the line takes it, paced or not: a peer that never stops talking.
    const QByteArray noise(4096, char(0x55));
    (void)!::write(FMaster, noise.constData(), size_t(noise.size()));
}

void TAcceptorEmulator::AddEvent(quint8 first, quint8 second)
{
    // The counter wraps from 255 to 1, skipping 0, which only Reset and the "counter" command set.
    FCounter = FCounter == 255 ? 1 : quint8(FCounter + 1);
    // Each pair moves two places down, the oldest pair in bytes 8 and 9 drops off, and the new
    // pair goes to the front.
    for (int i = 9; i >= 2; --i)
        FEvents[size_t(i)] = FEvents[size_t(i - 2)];
    FEvents[0] = first;
    FEvents[1] = second;
}

QString TAcceptorEmulator::Execute(const QString& line)
{
    const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("err empty command");
    const QString command = words[0].toLower();
    // Only the command and argument are lower-cased; the acknowledgement repeats the line as
    // typed, with whitespace simplified.
    const QString arg = words.size() > 1 ? words[1].toLower() : QString();
    bool ok = false;
    // A non-numeric argument leaves ok false, so the numeric commands fall through to "err".
    const int number = arg.toInt(&ok);
    const QString done = QStringLiteral("ok ") + line.simplified();
    if (command == QLatin1String("coin") && ok && number >= 1 && number <= 16) {
        // Coin n tests bit n-1: coin 3 needs bit 2, mask 0x0004.
        if (FMask & (1u << (number - 1))) {
            AddEvent(quint8(number), FSorterPath);
            return done + QStringLiteral(" accepted counter %1").arg(FCounter);
        }
        // A rejected coin still advances the counter and adds its event.
        AddEvent(0, 2); // error event 2: inhibited coin
        return done + QStringLiteral(" rejected counter %1").arg(FCounter);
    }
    if (command == QLatin1String("error") && ok && number >= 0 && number <= 255) {
        AddEvent(0, quint8(number));
        return done + QStringLiteral(" counter %1").arg(FCounter);
    }
    if (command == QLatin1String("reset") && words.size() == 1) {
        // A power cycle: back as after power-up, like the Reset device command.
        Reset();
        return done;
    }
    if (command == QLatin1String("mask") && words.size() == 2) {
        // The mask is read in hex, so "mask ffff" enables all sixteen coins; anything above 0xFFFF
        // or not hex gives "err".
        const uint mask = arg.toUInt(&ok, 16);
        if (!ok || mask > 0xFFFF)
            return QStringLiteral("err ") + line.simplified();
        FMask = quint16(mask);
        return done;
    }
    // OnOff writes FFlooding only for "on" or "off", and the timer then follows the new value.
    if (command == QLatin1String("flood") && OnOff(arg, FFlooding)) {
        if (FFlooding)
            FFloodTimer.start();
        else
            FFloodTimer.stop();
        return done;
    }
    if (command == QLatin1String("counter") && ok && number >= 0 && number <= 255) {
        // Any value from 0 to 255 is taken, so the counter can be moved backwards or to 0.
        FCounter = quint8(number);
        return done;
    }
    if (command == QLatin1String("sorter") && ok && number >= 0 && number <= 255) {
        FSorterPath = quint8(number);
        return done;
    }
    if (command == QLatin1String("silent") && OnOff(arg, FSilent))
        return done;
    if (command == QLatin1String("echo") && OnOff(arg, FEcho))
        return done;
    if (command == QLatin1String("late") && ok && number >= 0) {
        FLateMs = number;
        return done;
    }
    if (command == QLatin1String("status") && words.size() == 1) {
        // The events are shown as ten hex bytes, newest pair first, and the mask as four hex
        // digits.
        QByteArray events(reinterpret_cast<const char*>(FEvents.data()), int(FEvents.size()));
        return done + QStringLiteral(" counter %1 mask %2 events %3 silent %4 echo %5 late %6 resets %7")
                          .arg(FCounter)
                          .arg(FMask, 4, 16, QLatin1Char('0'))
                          .arg(Hex(events))
                          .arg(FSilent ? "on" : "off")
                          .arg(FEcho ? "on" : "off")
                          .arg(FLateMs)
                          .arg(FResets);
    }
    if (command == QLatin1String("quit") && words.size() == 1) {
        // This only sets the flag; the caller ends the event loop after handing on the reply.
        FQuit = true;
        return done;
    }
    // Every unmatched command, or a known command with a bad argument, ends here.
    return QStringLiteral("err ") + line.simplified();
}
