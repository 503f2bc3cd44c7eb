#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace vantor::sim {

// How the simulated update service answers the UrlUpdateFile call.
enum class TSoapMode {
    Url,     // no error text, the setup file's URL in urlUpdateFilename
    Error,   // an error text of the service, no URL
    Fault,   // a SOAP Fault with HTTP status 500
    Garbage, // HTTP 200 with a body that is not XML
    Silent,  // reads the request and never answers
};

// How the files are served.
struct TFileOptions
{
    QByteArray ContentType = "application/octet-stream";
    int Status = 200;
    // Bytes per piece (0: the whole body at once) and the pause before each piece.
    int ChunkBytes = 0;
    int ChunkDelayMs = 0;
    // After this many body bytes nothing more is sent and the connection stays
    // open (negative: never stalls).
    qint64 StallAfter = -1;
};

struct TUpdateSimOptions
{
    TSoapMode Soap = TSoapMode::Url;
    // The URL (Url), the error text (Error) or the fault string (Fault).
    QString SoapValue;
    // The namespace of the answer's elements.
    QString Namespace = QStringLiteral("http://tempuri.org/");
    // Bodies of the files by request path ("/files/Setup402.exe").
    QMap<QString, QByteArray> Files;
    TFileOptions File;
};

// One request as received.
struct TRecordedRequest
{
    QByteArray Method;
    QByteArray Target;
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    // The first header of that name (ASCII case ignored); empty when absent.
    QByteArray Header(const QByteArray& name) const;
};

// A small HTTP/1.1 server for the update check and download, on a loopback
// address: it records every request and answers the SOAP call and the file
// downloads as its options say. Options may change between requests.
class TUpdateSimulator : public QObject
{
    Q_OBJECT

public:
    explicit TUpdateSimulator(QObject* parent = nullptr);
    ~TUpdateSimulator() override;

    // Listens on `address` (a loopback address only) and `port` (0: any free
    // one); over TLS when a certificate and key are set.
    bool Start(const QHostAddress& address, quint16 port, QString& error);
    void Stop();
    quint16 Port() const;
    QHostAddress Address() const;
    // "http://address:port" ("https" over TLS).
    QString BaseUrl() const;

    TUpdateSimOptions Options;
    QList<TRecordedRequest> Requests;
    QSslCertificate TlsCertificate;
    QSslKey TlsKey;

    // The SOAP answer for these options (exposed for the program's --print).
    static QByteArray SoapAnswer(const TUpdateSimOptions& options, int& status);

signals:
    void RequestReceived();

private:
    void OnConnection();
    void OnData(QTcpSocket* socket);
    void Answer(QTcpSocket* socket, const TRecordedRequest& request);
    void ServeFile(QTcpSocket* socket, const TRecordedRequest& request);
    void SendPieces(QTcpSocket* socket, QByteArray body, qint64 sent);

    QTcpServer* FServer = nullptr;
    QMap<QTcpSocket*, QByteArray> FPending;
};

// Writes the requests as text: the request line, the headers, a blank line,
// the body and a line "----" after each.
QByteArray FormatRequests(const QList<TRecordedRequest>& requests);

} // namespace vantor::sim
