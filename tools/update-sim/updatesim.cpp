/*
 * A loopback-only HTTP/1.1 server that records each request and answers it as the public Options
 * say. Start listens over plain TCP or over TLS. OnConnection gives each accepted socket an empty
 * buffer in FPending, and OnData collects bytes until the headers and the Content-Length body are
 * complete. It then records the request, emits RequestReceived and hands it to Answer. POST gets
 * the SOAP answer; any other method goes to ServeFile, which sends the body through SendPieces.
 * Silent and stalled connections stay open until the client leaves or Stop aborts them.
 */
#include "updatesim.h"

#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamWriter>

#include <algorithm>

namespace vantor::sim {

namespace {

constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

// Codes not listed get the phrase "Status", so 302 gives the line "HTTP/1.1 302 Status".
QByteArray ReasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Builds the whole response head, ending in the blank line, so the body can be appended directly;
// each answer closes its connection, hence "Connection: close".
QByteArray HeadOf(int status, const QByteArray& contentType, qint64 length)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonOf(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

} // namespace

// A linear scan, so with duplicate headers the first one wins.
QByteArray TRecordedRequest::Header(const QByteArray& name) const
{
    for (const auto& h : Headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

TUpdateSimulator::TUpdateSimulator(QObject* parent) : QObject(parent) {}

TUpdateSimulator::~TUpdateSimulator()
{
    Stop();
}

bool TUpdateSimulator::Start(const QHostAddress& address, quint16 port, QString& error)
{
    // Stopping first lets Start be called again: the old server and its pending sockets are
    // dropped.
    Stop();
    if (!address.isLoopback()) {
        error = QStringLiteral("%1 is not a loopback address").arg(address.toString());
        return false;
    }
    if (!TlsCertificate.isNull()) {
        auto* tls = new QSslServer(this);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(TlsCertificate);
        config.setPrivateKey(TlsKey);
        // Clients are not asked for a certificate.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls->setSslConfiguration(config);
        FServer = tls;
    } else {
        FServer = new QTcpServer(this);
    }
    // On failure FServer is deleted and left null, so Port() returns 0 and Address() a null
    // address.
    if (!FServer->listen(address, port)) {
        error = FServer->errorString();
        delete FServer;
        FServer = nullptr;
        return false;
    }
    // Over TLS a connection is handed over once its handshake is done.
    connect(FServer, &QTcpServer::pendingConnectionAvailable, this, &TUpdateSimulator::OnConnection);
    return true;
}

void TUpdateSimulator::Stop()
{
    // Sockets still here are Silent or stalled ones; abort drops them at once, and deleteLater
    // avoids deleting a socket that may be inside one of its own signals.
    for (QTcpSocket* socket : FPending.keys()) {
        socket->abort();
        socket->deleteLater();
    }
    FPending.clear();
    if (FServer) {
        FServer->close();
        delete FServer;
        FServer = nullptr;
    }
}

quint16 TUpdateSimulator::Port() const
{
    return FServer ? FServer->serverPort() : 0;
}

QHostAddress TUpdateSimulator::Address() const
{
    return FServer ? FServer->serverAddress() : QHostAddress();
}

QString TUpdateSimulator::BaseUrl() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(TlsCertificate.isNull() ? QStringLiteral("http") : QStringLiteral("https"), Address().toString())
        .arg(Port());
}

void TUpdateSimulator::OnConnection()
{
    // Drains every queued connection, since one signal may stand for several.
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        FPending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnData(socket); });
        // Removing the socket here keeps OnData and Stop from touching it after deletion.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            FPending.remove(socket);
            socket->deleteLater();
        });
    }
}

void TUpdateSimulator::OnData(QTcpSocket* socket)
{
    if (!FPending.contains(socket))
        return;
    // A reference into the map, so bytes from earlier readyRead calls accumulate.
    QByteArray& buffer = FPending[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    TRecordedRequest request;
    // Splitting on '\n' and trimming each line also removes the '\r' of CRLF.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.Method = first.value(0);
    request.Target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.Headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing or non-numeric Content-Length gives 0; with the blank line at 100 and a length of
    // 20, the request is complete at 124 bytes.
    const qsizetype length = request.Header("Content-Length").toLongLong();
    if (buffer.size() < end + 4 + length)
        return;
    // Bytes past the body are discarded with the buffer.
    request.Body = buffer.mid(end + 4, length);
    buffer.clear();
    // One request per connection: the answers close it.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    Requests.append(request);
    emit RequestReceived();
    Answer(socket, request);
}

QByteArray TUpdateSimulator::SoapAnswer(const TUpdateSimOptions& options, int& status)
{
    // Every mode answers 200 except Fault, which sets 500.
    status = 200;
    if (options.Soap == TSoapMode::Garbage)
        return QByteArrayLiteral("<html><body>Service Unavailable <<< &&& </body");
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    xml.writeNamespace(QString::fromLatin1(kSoapEnvelopeNs), QStringLiteral("soap"));
    xml.writeStartElement(QString::fromLatin1(kSoapEnvelopeNs), QStringLiteral("Envelope"));
    xml.writeStartElement(QString::fromLatin1(kSoapEnvelopeNs), QStringLiteral("Body"));
    if (options.Soap == TSoapMode::Fault) {
        status = 500;
        xml.writeStartElement(QString::fromLatin1(kSoapEnvelopeNs), QStringLiteral("Fault"));
        xml.writeTextElement(QStringLiteral("faultcode"), QStringLiteral("soap:Server"));
        xml.writeTextElement(QStringLiteral("faultstring"), options.SoapValue);
        xml.writeEndElement();
    } else {
        xml.writeStartElement(QStringLiteral("UrlUpdateFileResponse"));
        // Written after the start tag, so the default namespace applies to this element and its
        // children.
        xml.writeDefaultNamespace(options.Namespace);
        const bool error = options.Soap == TSoapMode::Error;
        // Error puts the text in the result and leaves the filename empty; Url does the reverse.
        xml.writeTextElement(QStringLiteral("UrlUpdateFileResult"), error ? options.SoapValue : QString());
        xml.writeTextElement(QStringLiteral("urlUpdateFilename"), error ? QString() : options.SoapValue);
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

void TUpdateSimulator::Answer(QTcpSocket* socket, const TRecordedRequest& request)
{
    if (request.Method == "POST") {
        if (Options.Soap == TSoapMode::Silent)
            return; // the connection stays open, unanswered
        int status = 200;
        const QByteArray body = SoapAnswer(Options, status);
        const QByteArray type = Options.Soap == TSoapMode::Garbage ? "text/html" : "text/xml; charset=utf-8";
        socket->write(HeadOf(status, type, body.size()) + body);
        socket->disconnectFromHost();
        return;
    }
    // Any method other than POST is treated as a file download.
    ServeFile(socket, request);
}

void TUpdateSimulator::ServeFile(QTcpSocket* socket, const TRecordedRequest& request)
{
    // The target is matched exactly, so a query string makes the path miss.
    const QString path = QString::fromUtf8(request.Target);
    if (!Options.Files.contains(path)) {
        const QByteArray body = "<html><body><h1>Not Found</h1></body></html>";
        socket->write(HeadOf(404, "text/html", body.size()) + body);
        socket->disconnectFromHost();
        return;
    }
    const QByteArray body = Options.Files.value(path);
    // Content-Length is the full body size even when StallAfter cuts the body short, so the client
    // sees a truncated download.
    socket->write(HeadOf(Options.File.Status, Options.File.ContentType, body.size()));
    SendPieces(socket, body, 0);
}

void TUpdateSimulator::SendPieces(QTcpSocket* socket, QByteArray body, qint64 sent)
{
    const TFileOptions& o = Options.File;
    // With a 10-byte body, ChunkBytes 4 and StallAfter 6: pieces of 4, then min(6, 4, 2) = 2, then
    // 0 at 6 bytes, which stalls.
    qint64 piece = body.size() - sent;
    if (o.ChunkBytes > 0)
        piece = std::min<qint64>(piece, o.ChunkBytes);
    if (o.StallAfter >= 0)
        piece = std::min(piece, o.StallAfter - sent);
    // A piece of zero either means the body is complete, and the connection is closed, or the
    // stall point is reached.
    if (piece <= 0) {
        if (sent >= body.size())
            socket->disconnectFromHost();
        return; // stalled: nothing more, the connection stays open
    }
    // The QPointer turns null if the socket is deleted during the delay.
    QPointer<QTcpSocket> guard(socket);
    const auto send = [this, guard, body, sent, piece] {
        if (!guard || guard->state() != QAbstractSocket::ConnectedState)
            return;
        guard->write(body.mid(sent, piece));
        // Without a delay the pieces are written synchronously, one nested call per piece.
        SendPieces(guard, body, sent + piece);
    };
    if (o.ChunkDelayMs > 0)
        QTimer::singleShot(o.ChunkDelayMs, this, send);
    else
        send();
}

QByteArray FormatRequests(const QList<TRecordedRequest>& requests)
{
    QByteArray out;
    for (const TRecordedRequest& r : requests) {
        // Headers keep their received order and case; the body is written raw, followed by the
        // separator.
        out += r.Method + ' ' + r.Target + "\n";
        for (const auto& h : r.Headers)
            out += h.first + ": " + h.second + "\n";
        out += "\n" + r.Body + "\n----\n";
    }
    return out;
}

} // namespace vantor::sim
