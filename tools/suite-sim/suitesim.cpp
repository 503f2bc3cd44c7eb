/*
 * Simulates the suite server over TCP. Start either listens or, under the refuse fault, only
 * binds. Accept wires each connection's readyRead to Read, and Read cuts MSGLENGTH=<n>\r\n frames
 * out of a buffer kept on each socket. Answer builds the reply from the accounts that LoadSimData
 * filled, and SendReply frames that reply, bent according to the fault in force. Fault and
 * argument live in FOptions and SetFault can change them while the simulator runs, so a delayed
 * reply uses the fault current when it is finally sent. Credit changes made by messages stay in
 * FData for the life of the simulator.
 */
#include "suitesim.h"

#include "core/ansi.h"
#include "server/catalogue.h"
#include "server/message.h"

#include <QFile>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace vantor::sim {

namespace {

// The same prefix opens every frame in both directions, and Read checks incoming data against it
// byte by byte.
const QByteArray kHeader = QByteArrayLiteral("MSGLENGTH=");
// The pause, in milliseconds, between the two halves of a split reply.
constexpr int kSplitPauseMs = 300;
// 2 MiB is the declared length and filler size for the oversize fault, and the filler size for the
// flood fault.
constexpr int kOversizeBytes = 2 * 1024 * 1024;

bool ReadBool(const QString& value)
{
    // The value is trimmed and upper-cased before comparison, so "yes " and "True" read as true
    // while "on" or an empty value read as false.
    const QString v = AsciiUpper(TrimText(value));
    return v == QLatin1String("TRUE") || v == QLatin1String("YES") || v == QLatin1String("1");
}

QByteArray Line(const QString& key, const QString& value)
{
    // One key=value line ending in CRLF. The value goes through SingleLine and the whole line
    // through ToAnsi before it is sent.
    return ToAnsi(key + QLatin1Char('=') + SingleLine(value)) + "\r\n";
}

QByteArray Error(const QString& text)
{
    // With empty text this gives "ErrorMsg=", which successful replies put first.
    return Line(QStringLiteral("ErrorMsg"), text);
}

} // namespace

// Reads an INI-like accounts file and stops at the first bad line with a line-numbered error.
// Sections and fields read before that line stay appended in data.
bool LoadSimData(const QString& path, TSimData& data, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    // The file is opened in text mode, so CRLF arrives as LF. The trimmed call below removes any
    // leftover spaces.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    enum class Section { None, Customer, Operator, Prices, Server } section = Section::None;
    int number = 0;
    // number counts blank and comment lines too, so the line numbers in errors match the file.
    for (QString line : lines) {
        ++number;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        // The first word of a header picks the section case-insensitively and the rest is the
        // name. For example "[Customer mario]" appends a customer with login "mario". A repeated
        // [prices] or [server] header only continues writing the same fields.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString head = line.mid(1, line.size() - 2).trimmed();
            const QString kind = AsciiLower(head.section(QLatin1Char(' '), 0, 0));
            const QString name = head.section(QLatin1Char(' '), 1).trimmed();
            if (kind == QLatin1String("customer")) {
                section = Section::Customer;
                data.Customers.append(TSimCustomer{});
                data.Customers.last().Login = name;
            } else if (kind == QLatin1String("operator")) {
                section = Section::Operator;
                data.Operators.append(TSimOperator{});
                data.Operators.last().Login = name;
            } else if (kind == QLatin1String("prices")) {
                section = Section::Prices;
            } else if (kind == QLatin1String("server")) {
                section = Section::Server;
            } else {
                error = QStringLiteral("line %1: unknown section %2").arg(number).arg(head);
                return false;
            }
            continue;
        }
        // The split happens at the first '=', so a value may itself contain '='. A key=value line
        // before any header is rejected.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || section == Section::None) {
            error = QStringLiteral("line %1: expected key=value inside a section").arg(number);
            return false;
        }
        // Keys are lower-cased, so "Credit" and "credit" are the same key. Values keep their case.
        const QString key = AsciiLower(line.left(eq).trimmed());
        const QString value = line.mid(eq + 1).trimmed();
        // ok turns false for an unknown key or a failed number conversion, for example
        // "credit=abc".
        bool ok = true;
        switch (section) {
        case Section::Customer: {
            TSimCustomer& c = data.Customers.last();
            if (key == QLatin1String("password"))
                c.Password = value;
            else if (key == QLatin1String("id"))
                c.Id = value.toInt(&ok);
            else if (key == QLatin1String("name"))
                c.Name = value;
            else if (key == QLatin1String("lastname"))
                c.LastName = value;
            else if (key == QLatin1String("credit"))
                c.Credit = value.toDouble(&ok);
            else if (key == QLatin1String("language"))
                c.Language = value.toInt(&ok);
            else if (key == QLatin1String("card"))
                c.Card = value;
            else if (key == QLatin1String("computer"))
                c.Computer = value;
            else
                ok = false;
            break;
        }
        case Section::Operator: {
            TSimOperator& o = data.Operators.last();
            if (key == QLatin1String("password"))
                o.Password = value;
            else if (key == QLatin1String("close"))
                o.Close = ReadBool(value);
            else if (key == QLatin1String("config"))
                o.Config = ReadBool(value);
            else
                ok = false;
            break;
        }
        case Section::Prices:
            if (key == QLatin1String("bw"))
                data.PriceBw = value.toDouble(&ok);
            else if (key == QLatin1String("color"))
                data.PriceColor = value.toDouble(&ok);
            else
                ok = false;
            break;
        case Section::Server:
            if (key == QLatin1String("handshakeerror"))
                data.HandshakeError = value;
            else
                ok = false;
            break;
        case Section::None:
            break;
        }
        if (!ok) {
            error = QStringLiteral("line %1: bad entry %2").arg(number).arg(line);
            return false;
        }
    }
    return true;
}

// The name is the part before the first colon, lower-cased, and the argument is the part after it.
// "SPLIT:40" gives Split with 40, while "late" without a number fails in toInt. Names other than
// late and split ignore any argument and leave it 0. Negative arguments are rejected by the final
// check.
bool ParseFault(const QString& text, TFault& fault, int& argument)
{
    const QString name = AsciiLower(text.section(QLatin1Char(':'), 0, 0));
    const QString arg = text.section(QLatin1Char(':'), 1);
    bool ok = true;
    argument = 0;
    if (name.isEmpty() || name == QLatin1String("none"))
        fault = TFault::None;
    else if (name == QLatin1String("late") || name == QLatin1String("split")) {
        fault = name == QLatin1String("late") ? TFault::Late : TFault::Split;
        argument = arg.toInt(&ok);
    } else if (name == QLatin1String("partial"))
        fault = TFault::Partial;
    else if (name == QLatin1String("garbage"))
        fault = TFault::Garbage;
    else if (name == QLatin1String("wronglength"))
        fault = TFault::WrongLength;
    else if (name == QLatin1String("refuse"))
        fault = TFault::Refuse;
    else if (name == QLatin1String("drop"))
        fault = TFault::Drop;
    else if (name == QLatin1String("zero"))
        fault = TFault::Zero;
    else if (name == QLatin1String("oversize"))
        fault = TFault::Oversize;
    else if (name == QLatin1String("flood"))
        fault = TFault::Flood;
    else
        ok = false;
    return ok && argument >= 0;
}

TSuiteSimulator::TSuiteSimulator(TSimData data, TSimOptions options, QObject* parent)
    : QObject(parent), FData(std::move(data)), FOptions(options)
{
}

bool TSuiteSimulator::Start(QString& error)
{
    // Under refuse no QTcpServer is made, so FServer stays null and Accept never runs.
    if (FOptions.Fault == TFault::Refuse) {
        // Bound but not listening: the address stays ours and connections are refused.
        auto* holder = new QTcpSocket(this);
        if (!holder->bind(FOptions.Listen, FOptions.Port, QAbstractSocket::DontShareAddress)) {
            error = holder->errorString();
            // main reads FAddressInUse through AddressInUse to choose its exit code.
            FAddressInUse = holder->error() == QAbstractSocket::AddressInUseError;
            return false;
        }
        return true;
    }
    FServer = new QTcpServer(this);
    // The signal is connected before listen, so no early connection can go unhandled.
    connect(FServer, &QTcpServer::newConnection, this, &TSuiteSimulator::Accept);
    if (!FServer->listen(FOptions.Listen, FOptions.Port)) {
        error = FServer->errorString();
        FAddressInUse = FServer->serverError() == QAbstractSocket::AddressInUseError;
        return false;
    }
    return true;
}

bool TSuiteSimulator::SetFault(TFault fault, int argument)
{
    // Refuse is settled at Start: under it no server exists, and a listening server cannot become
    // a merely bound one. SetFault therefore rejects switching either to or from it.
    if (fault == TFault::Refuse || FOptions.Fault == TFault::Refuse)
        return false;
    FOptions.Fault = fault;
    FOptions.FaultArg = argument;
    return true;
}

void TSuiteSimulator::Accept()
{
    // Every pending connection is drained in one call. Each socket deletes itself once it
    // disconnects.
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Under drop, a connection is closed as soon as it is accepted, and nothing is read from
        // it.
        if (FOptions.Fault == TFault::Drop) {
            socket->close();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    }
}

void TSuiteSimulator::Read(QTcpSocket* socket)
{
    // Leftover bytes are kept in a dynamic property on the socket, so a frame split across
    // readyRead calls is joined here.
    QByteArray buffer = socket->property("vantorBuffer").toByteArray() + socket->readAll();
    for (;;) {
        // Only as many header bytes as have arrived are compared. "MSG" passes and waits for more,
        // while "XYZ" fails at once.
        const qsizetype prefix = qMin<qsizetype>(buffer.size(), kHeader.size());
        if (buffer.left(prefix) != kHeader.left(prefix)) {
            Log("UNFRAMED=", buffer);
            buffer.clear();
            // Unframed data is thrown away whole. The error reply then goes through SendReply
            // under the current fault.
            SendReply(socket, Error(QStringLiteral("Messaggio senza intestazione")));
            break;
        }
        const qsizetype eol = buffer.indexOf("\r\n");
        if (eol < 0)
            break;
        bool ok = false;
        // The length is the text between the header and the CRLF. "MSGLENGTH=12\r\n" gives 12,
        // while "-1" or non-digits are rejected.
        const int length = buffer.mid(kHeader.size(), eol - kHeader.size()).toInt(&ok);
        if (!ok || length < 0) {
            Log("UNFRAMED=", buffer);
            buffer.clear();
            SendReply(socket, Error(QStringLiteral("Lunghezza non valida")));
            break;
        }
        // The code waits for the whole payload. With the CRLF at offset 12 and a length of 12, it
        // needs 12 + 2 + 12 = 26 bytes.
        if (buffer.size() < eol + 2 + length)
            break;
        const QByteArray payload = buffer.mid(eol + 2, length);
        // A framed message is logged with its header, exactly as it arrived.
        Log(QByteArray(), buffer.left(eol + 2 + length));
        buffer.remove(0, eol + 2 + length);
        // Several frames in one read are answered in order.
        Reply(socket, payload);
    }
    socket->setProperty("vantorBuffer", buffer);
}

void TSuiteSimulator::Log(const QByteArray& tag, const QByteArray& bytes)
{
    // The file is opened and closed for each entry, so it can be read while the simulator runs.
    // Without a path nothing is logged.
    if (FOptions.LogFile.isEmpty())
        return;
    QFile file(FOptions.LogFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    // A framed message is logged exactly as received (header and payload);
    // anything else behind a tag of the same shape.
    if (!tag.isEmpty())
        file.write(tag + QByteArray::number(bytes.size()) + "\r\n");
    file.write(bytes);
}

void TSuiteSimulator::Reply(QTcpSocket* socket, const QByteArray& payload)
{
    const QByteArray answer = Answer(payload);
    if (answer.isEmpty())
        return; // the announcement: keep the connection, send nothing
    // Under late, the answer is computed now but sent after FaultArg milliseconds. The QPointer
    // skips the send if the socket was deleted meanwhile.
    if (FOptions.Fault == TFault::Late) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(FOptions.FaultArg, this, [this, guard, answer] {
            if (guard)
                SendReply(guard, answer);
        });
        return;
    }
    SendReply(socket, answer);
}

void TSuiteSimulator::SendReply(QTcpSocket* socket, const QByteArray& payload)
{
    // The normal frame is the header, the decimal payload size, a CRLF and then the payload.
    const QByteArray framed = kHeader + QByteArray::number(payload.size()) + "\r\n" + payload;
    switch (FOptions.Fault) {
    // The header announces the full size but only the first half follows. For example, a 10-byte
    // payload sends 5 bytes, and the connection stays open.
    case TFault::Partial:
        // Part of the reply, and then nothing more until the client gives up.
        socket->write(kHeader + QByteArray::number(payload.size()) + "\r\n" +
                      payload.left(payload.size() / 2));
        return;
    case TFault::Garbage:
        // These fixed bytes carry no header, and the connection is closed after them.
        socket->write(QByteArrayLiteral("\x01\x02garbage\r\nErrorMsg=?\r\n"));
        socket->disconnectFromHost();
        return;
    case TFault::WrongLength:
        // The declared length is one less than the real payload, but at least 1. A 10-byte payload
        // is announced as 9, and an empty one as 1.
        socket->write(kHeader + QByteArray::number(qMax<qsizetype>(payload.size() - 1, 1)) + "\r\n" +
                      payload);
        socket->disconnectFromHost();
        return;
    case TFault::Zero:
        // The header announces zero bytes and no payload follows.
        socket->write(kHeader + "0\r\n");
        socket->disconnectFromHost();
        return;
    case TFault::Oversize:
        // 2 MiB of filler is declared and sent, and the connection stays open.
        socket->write(kHeader + QByteArray::number(kOversizeBytes) + "\r\n" +
                      QByteArray(kOversizeBytes, 'x'));
        return;
    case TFault::Flood:
        // The true payload size is declared, but 2 MiB of filler follows, and the connection stays
        // open.
        socket->write(kHeader + QByteArray::number(payload.size()) + "\r\n" +
                      QByteArray(kOversizeBytes, 'x'));
        return;
    case TFault::Split: {
        // The cut is capped at the frame size. split:4 sends "MSGL" now and the rest after the
        // pause. split:0 sends nothing at first, and a cut beyond the frame sends all of it at
        // once with an empty rest.
        const int cut = qMin<int>(FOptions.FaultArg, framed.size());
        socket->write(framed.left(cut));
        socket->flush();
        QPointer<QTcpSocket> guard(socket);
        const QByteArray rest = framed.mid(cut);
        QTimer::singleShot(kSplitPauseMs, this, [guard, rest] {
            if (!guard)
                return;
            guard->write(rest);
            guard->disconnectFromHost();
        });
        return;
    }
    default:
        // Each normal reply ends its connection once the write is done.
        socket->write(framed);
        socket->disconnectFromHost();
        return;
    }
}

QString TSuiteSimulator::Amount(double value) const
{
    // Two decimals, with '.' replaced by the chosen separator: 12.5 becomes "12,50" under comma.
    QString text = QString::number(value, 'f', 2);
    if (FOptions.Decimal != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), FOptions.Decimal);
    return text;
}

TSimCustomer* TSuiteSimulator::CustomerById(int id)
{
    // Only the first customer with a given id is found, so a duplicate id is never reached.
    for (TSimCustomer& c : FData.Customers)
        if (c.Id == id)
            return &c;
    return nullptr;
}

QByteArray TSuiteSimulator::Answer(const QByteArray& payload)
{
    const QStringList lines = SplitMessageLines(payload);
    // value looks a key up among the lines of the received message.
    const auto value = [&](const char* key) { return MessageValue(lines, QString::fromLatin1(key)); };
    const QString type = TrimText(value("TipoMessaggio"));
    // account opens with an empty ErrorMsg, followed by the customer's id and names.
    const auto account = [&](const TSimCustomer& c) {
        return Error(QString()) + Line(QStringLiteral("IDUser"), QString::number(c.Id)) +
               Line(QStringLiteral("Name"), c.Name) + Line(QStringLiteral("LastName"), c.LastName);
    };

    // An empty answer makes Reply send nothing and leaves the connection open.
    if (type == QLatin1String("23"))
        return QByteArray();

    // A configured HandshakeError overrides everything else. Otherwise TipoClient must be 4 and
    // Versione positive. With two operators, the reply holds OperatoriCount=2 and then
    // Operatore1.* and Operatore2.* lines.
    if (type == QLatin1String("13")) {
        if (!FData.HandshakeError.isEmpty())
            return Error(FData.HandshakeError);
        if (TrimText(value("TipoClient")) != QLatin1String("4") || TrimText(value("Versione")).toInt() <= 0)
            return Error(QStringLiteral("Client non supportato"));
        QByteArray out = Error(QString()) +
                         Line(QStringLiteral("OperatoriCount"), QString::number(FData.Operators.size()));
        for (int i = 0; i < FData.Operators.size(); ++i) {
            const TSimOperator& o = FData.Operators.at(i);
            const QString prefix = QStringLiteral("Operatore%1.").arg(i + 1);
            const auto flag = [](bool on) { return on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
            out += Line(prefix + QStringLiteral("Login"), o.Login) +
                   Line(prefix + QStringLiteral("Password"), o.Password) +
                   Line(prefix + QStringLiteral("opChiusura"), flag(o.Close)) +
                   Line(prefix + QStringLiteral("opConfig"), flag(o.Config));
        }
        return out;
    }

    // With SmartCard TRUE, the card field is matched against IDUser, and customers without a card
    // never match. Otherwise the login and PasswordDigest of the stored password are compared with
    // SameText. The first match wins.
    if (type == QLatin1String("19")) {
        const bool card = AsciiUpper(TrimText(value("SmartCard"))) == QLatin1String("TRUE");
        const TSimCustomer* found = nullptr;
        for (const TSimCustomer& c : FData.Customers) {
            const bool match = card ? (!c.Card.isEmpty() && c.Card == TrimText(value("IDUser")))
                                    : (SameText(c.Login, value("Login")) &&
                                       SameText(PasswordDigest(c.Password), value("Password")));
            if (match) {
                found = &c;
                break;
            }
        }
        if (!found)
            return Error(card ? QStringLiteral("Tessera non riconosciuta")
                              : QStringLiteral("Nome utente o password non validi"));
        return account(*found) + Line(QStringLiteral("Balance"), Amount(found->Credit)) +
               Line(QStringLiteral("Language"), QString::number(found->Language));
    }

    // Valore is in hundredths: Valore=250 adds 2.50. This reply carries only CreditoCorrente, with
    // no ErrorMsg line.
    if (type == QLatin1String("6")) {
        bool okId = false;
        bool okValue = false;
        const int id = TrimText(value("IDUser")).toInt(&okId);
        const int hundredths = TrimText(value("Valore")).toInt(&okValue);
        TSimCustomer* c = okId ? CustomerById(id) : nullptr;
        if (!c)
            return Error(QStringLiteral("Cliente sconosciuto"));
        if (!okValue || hundredths <= 0)
            return Error(QStringLiteral("Valore non valido"));
        c->Credit += hundredths / 100.0;
        return Line(QStringLiteral("CreditoCorrente"), Amount(c->Credit));
    }

    // The first customer whose Computer equals the Host value answers. Customers without a
    // computer are skipped.
    if (type == QLatin1String("17")) {
        const QString host = TrimText(value("Host"));
        for (const TSimCustomer& c : FData.Customers)
            if (!c.Computer.isEmpty() && SameText(c.Computer, host))
                return account(c);
        return Error(QStringLiteral("Nessun cliente sul computer %1").arg(host));
    }

    // Pages times the chosen price is subtracted, and zero pages are accepted. For example, 3
    // colour pages at 0.50 take 1.50 off the credit.
    if (type == QLatin1String("18")) {
        bool okId = false;
        bool okPages = false;
        const int id = TrimText(value("IDUser")).toInt(&okId);
        const int pages = TrimText(value("Pages")).toInt(&okPages);
        TSimCustomer* c = okId ? CustomerById(id) : nullptr;
        if (!c)
            return Error(QStringLiteral("Cliente sconosciuto"));
        if (!okPages || pages < 0)
            return Error(QStringLiteral("Numero di pagine non valido"));
        const bool color = AsciiUpper(TrimText(value("ColorPrinting"))) == QLatin1String("TRUE");
        c->Credit -= pages * (color ? FData.PriceColor : FData.PriceBw);
        return Error(QString()) + Line(QStringLiteral("CreditoCorrente"), Amount(c->Credit));
    }

    // Any other type, including an empty one, gets an error that names it.
    return Error(QStringLiteral("Messaggio sconosciuto: %1").arg(type));
}

} // namespace vantor::sim
