/*
 * Implements a hand-written SOAP 1.1 client for the update service's single operation.
 * CreateUsersServicesProxy builds a THttpUsersServicesSoap. Its UrlUpdateFile posts the envelope
 * from UrlUpdateFileRequest, waits within the time bound, and reads the answer with
 * ReadUrlUpdateFileResponse. Every failure, from a bad address to malformed XML, is reported by
 * throwing TSoapError through Fail.
 */
#include "update/usersservices.h"

#include "core/wait.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace vantor {

namespace {

const QString kSoapEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
const QString kOperation = QStringLiteral("UrlUpdateFile");

// Being noreturn, a call lets each caller go on as if the check had passed.
[[noreturn]] void Fail(const QString& text)
{
    throw TSoapError(text.toStdString());
}

// Moves the reader onto the next child element of the current one; false at its end.
bool NextChild(QXmlStreamReader& xml)
{
    // This also returns false when the reader meets an error, so loops over children stop there
    // and leave the error for hasError.
    return xml.readNextStartElement();
}

// The faultstring of a Fault element (the reader is on it).
QString ReadFaultString(QXmlStreamReader& xml)
{
    // Children other than faultstring are skipped. With no faultstring the text is empty; with
    // several, the last one wins. IncludeChildElements collects the text of nested markup instead
    // of failing on it.
    QString text;
    while (NextChild(xml)) {
        if (xml.name() == QLatin1String("faultstring"))
            text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
            xml.skipCurrentElement();
    }
    return text;
}

// Holds only the endpoint, namespace and bound; each call builds its own network objects.
class THttpUsersServicesSoap final : public UsersServicesSoap
{
public:
    THttpUsersServicesSoap(const QUrl& endpoint, const QString& ns, int timeoutMs)
        : FEndpoint(endpoint), FNamespace(ns), FTimeoutMs(timeoutMs)
    {
    }

    QString UrlUpdateFile(const QString& nomeProgramma, int versione, QString& urlUpdateFilename) override
    {
        const QString scheme = FEndpoint.scheme().toLower();
        if (!FEndpoint.isValid() || FEndpoint.host().isEmpty() ||
            (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            Fail(QStringLiteral("not an HTTP address: %1").arg(FEndpoint.toString()));

        // The manager is local, so it and its reply last only for this call.
        QNetworkAccessManager manager;
        // The station talks to the service directly, whatever proxy the machine sets.
        manager.setProxy(QNetworkProxy::NoProxy);
        QNetworkRequest request(FEndpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/xml; charset=utf-8"));
        // The namespace and operation are joined with no separator: namespace "urn:x/" gives
        // "\"urn:x/UrlUpdateFile\"". The namespace must therefore end with its own separator.
        request.setRawHeader("SOAPAction", '"' + (FNamespace + kOperation).toUtf8() + '"');
        // The caller's current `urlUpdateFilename` goes out in the request.
        QNetworkReply* reply = manager.post(
            request, UrlUpdateFileRequest(FNamespace, nomeProgramma, versione, urlUpdateFilename));
        // A reply still unfinished at the bound is aborted before the throw.
        if (!WaitFor([reply] { return reply->isFinished(); }, FTimeoutMs)) {
            reply->abort();
            Fail(QStringLiteral("no answer within %1 ms").arg(FTimeoutMs));
        }
        // With no HTTP status, for example on a refused connection, toInt gives 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        // A Fault comes with status 500: its text says more than the status.
        if (reply->error() != QNetworkReply::NoError && status != 500)
            Fail(reply->errorString());
        // Parsing comes before the status check, so a status-500 Fault throws with its
        // faultstring. A 500 or other non-200 answer that parses as a response still fails on the
        // status below.
        const TUrlUpdateFileResponse answer = ReadUrlUpdateFileResponse(body, FNamespace);
        if (status != 200)
            Fail(QStringLiteral("HTTP status %1").arg(status));
        // The output is written only after every check, so a throw leaves it untouched.
        urlUpdateFilename = answer.UrlUpdateFilename;
        return answer.Result;
    }

private:
    QUrl FEndpoint;
    QString FNamespace;
    int FTimeoutMs;
};

} // namespace

std::unique_ptr<UsersServicesSoap> CreateUsersServicesProxy(bool UseWSDL, const QString& Addr,
                                                            const QString& Namespace, int TimeoutMs)
{
    QUrl endpoint(Addr);
    // "...asmx?WSDL" becomes "...asmx". The address itself is checked only when a call is made.
    if (UseWSDL)
        endpoint.setQuery(QString());
    return std::make_unique<THttpUsersServicesSoap>(endpoint, Namespace, TimeoutMs);
}

QByteArray UrlUpdateFileRequest(const QString& Namespace, const QString& nomeProgramma, int versione,
                                const QString& urlUpdateFilename)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument();
    // Declared before the Envelope element starts, so the "soap" prefix is declared on the
    // Envelope.
    xml.writeNamespace(kSoapEnvelopeNs, QStringLiteral("soap"));
    xml.writeStartElement(kSoapEnvelopeNs, QStringLiteral("Envelope"));
    xml.writeStartElement(kSoapEnvelopeNs, QStringLiteral("Body"));
    // Document/literal: the operation's element and its parts in the target namespace.
    xml.writeStartElement(kOperation);
    // Called after the element has started, so the default namespace is declared on the operation
    // element and covers its unprefixed parts.
    xml.writeDefaultNamespace(Namespace);
    xml.writeTextElement(QStringLiteral("nomeProgramma"), nomeProgramma);
    xml.writeTextElement(QStringLiteral("versione"), QString::number(versione));
    xml.writeTextElement(QStringLiteral("urlUpdateFilename"), urlUpdateFilename);
    // Closes the operation, Body and Envelope, in that order.
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

TUrlUpdateFileResponse ReadUrlUpdateFileResponse(const QByteArray& body, const QString& Namespace)
{
    // The root element must be the Envelope in the SOAP namespace.
    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.namespaceUri() != kSoapEnvelopeNs ||
        xml.name() != QLatin1String("Envelope"))
        Fail(QStringLiteral("not a SOAP envelope"));
    bool inBody = false;
    // A Header or any other element before the Body is skipped.
    while (NextChild(xml)) {
        if (xml.namespaceUri() == kSoapEnvelopeNs && xml.name() == QLatin1String("Body")) {
            inBody = true;
            break;
        }
        xml.skipCurrentElement();
    }
    // A Body with no child element is an error.
    if (!inBody || !NextChild(xml))
        Fail(QStringLiteral("the SOAP envelope has no body"));
    if (xml.namespaceUri() == kSoapEnvelopeNs && xml.name() == QLatin1String("Fault"))
        Fail(QStringLiteral("SOAP Fault: %1").arg(ReadFaultString(xml)));
    if (xml.namespaceUri() != Namespace || xml.name() != QLatin1String("UrlUpdateFileResponse"))
        Fail(QStringLiteral("unexpected answer {%1}%2").arg(xml.namespaceUri(), xml.name()));
    TUrlUpdateFileResponse answer;
    // Unknown children are skipped. A missing part stays empty, so an answer without
    // UrlUpdateFileResult reads as success with an empty Result.
    while (NextChild(xml)) {
        // Parts are qualified by the target namespace, or unqualified.
        const bool ours = xml.namespaceUri() == Namespace || xml.namespaceUri().isEmpty();
        if (ours && xml.name() == QLatin1String("UrlUpdateFileResult"))
            answer.Result = xml.readElementText();
        else if (ours && xml.name() == QLatin1String("urlUpdateFilename"))
            answer.UrlUpdateFilename = xml.readElementText();
        else
            xml.skipCurrentElement();
    }
    // The rest of the document must be well formed too.
    while (!xml.atEnd())
        xml.readNext();
    // Also catches errors met in the earlier loops, since NextChild stops on an error instead of
    // throwing.
    if (xml.hasError())
        Fail(QStringLiteral("malformed answer: %1").arg(xml.errorString()));
    return answer;
}

} // namespace vantor
