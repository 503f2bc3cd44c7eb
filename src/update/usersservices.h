#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace vantor {

// A failed call of the update service: no connection, an HTTP error, a SOAP
// Fault, an answer that is not the expected message, or no answer in time.
class TSoapError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The update service's interface (service "UsersServices", port
// "UsersServicesSoap"), document/literal SOAP 1.1 over HTTP. Only the one
// operation the station calls.
class UsersServicesSoap
{
public:
    virtual ~UsersServicesSoap() = default;
    // Returns UrlUpdateFileResult (empty on success, else the service's error
    // text); `urlUpdateFilename` goes out and comes back. Throws TSoapError.
    virtual QString UrlUpdateFile(const QString& nomeProgramma, int versione, QString& urlUpdateFilename) = 0;
};

// The SOAP client of the interface at `Addr`, its messages in `Namespace`,
// each call bounded by `TimeoutMs`. With `UseWSDL` the address is the
// service description's ("...asmx?WSDL"): the client is written by hand, so
// the endpoint is that address without its query.
std::unique_ptr<UsersServicesSoap> CreateUsersServicesProxy(bool UseWSDL, const QString& Addr,
                                                            const QString& Namespace, int TimeoutMs);

// The request envelope of UrlUpdateFile.
QByteArray UrlUpdateFileRequest(const QString& Namespace, const QString& nomeProgramma, int versione,
                                const QString& urlUpdateFilename);

struct TUrlUpdateFileResponse
{
    QString Result;
    QString UrlUpdateFilename;
};
// Reads an answer envelope; throws TSoapError for a Fault, for XML that is
// not well formed and for a body that is not UrlUpdateFileResponse in `Namespace`.
TUrlUpdateFileResponse ReadUrlUpdateFileResponse(const QByteArray& body, const QString& Namespace);

} // namespace vantor
