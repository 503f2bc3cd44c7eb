#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace vantor::sim {

struct TSimCustomer
{
    QString Login;
    QString Password; // plain; compared through its digest
    int Id = 0;
    QString Name;
    QString LastName;
    double Credit = 0;
    int Language = 0;
    QString Card;     // identifier written on the customer's smart card
    QString Computer; // computer where the customer sits
};

struct TSimOperator
{
    QString Login;
    QString Password;
    bool Close = false;
    bool Config = false;
};

struct TSimData
{
    QList<TSimCustomer> Customers;
    QList<TSimOperator> Operators;
    double PriceBw = 0.10;
    double PriceColor = 0.50;
    QString HandshakeError; // when set, every handshake is refused with it
};

// Reads the accounts file (UTF-8, INI-like). False with `error` set when it
// cannot be read or a value is malformed.
bool LoadSimData(const QString& path, TSimData& data, QString& error);

enum class TFault { None, Late, Partial, Garbage, WrongLength, Refuse, Drop, Split, Zero, Oversize, Flood };

struct TSimOptions
{
    QHostAddress Listen = QHostAddress(QStringLiteral("127.0.0.1"));
    quint16 Port = 9393;
    QString LogFile;
    QChar Decimal = QLatin1Char(',');
    TFault Fault = TFault::None;
    int FaultArg = 0;
};

// Parses "late:MS", "partial", "split:N", ... False for an unknown fault.
bool ParseFault(const QString& text, TFault& fault, int& argument);

// The server: framed messages in, framed replies out, accounts kept in memory.
class TSuiteSimulator : public QObject
{
    Q_OBJECT
public:
    TSuiteSimulator(TSimData data, TSimOptions options, QObject* parent = nullptr);
    bool Start(QString& error);
    // After a failed Start: whether another server holds the address and port.
    bool AddressInUse() const { return FAddressInUse; }
    // Switches the fault of the next replies while the server runs; false for
    // one that only applies at start (refuse).
    bool SetFault(TFault fault, int argument);

    // The reply payload to one request payload; empty for the announcement,
    // which gets no reply.
    QByteArray Answer(const QByteArray& payload);

private:
    void Accept();
    void Read(QTcpSocket* socket);
    void Log(const QByteArray& tag, const QByteArray& bytes);
    void Reply(QTcpSocket* socket, const QByteArray& payload);
    void SendReply(QTcpSocket* socket, const QByteArray& payload);
    QString Amount(double value) const;
    TSimCustomer* CustomerById(int id);

    TSimData FData;
    TSimOptions FOptions;
    QTcpServer* FServer = nullptr;
    bool FAddressInUse = false;
};

} // namespace vantor::sim
