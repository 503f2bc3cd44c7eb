// The UrlUpdateFile call: the envelope, the answer, and the HTTP request as
// the service receives it.
#include "fixture.h"

#include "core/wait.h"
#include "update/updatecheck.h"
#include "update/usersservices.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

// The target namespace for both requests and answers. It ends in a slash, and the SOAPAction
// header is expected to be this string directly followed by "UrlUpdateFile".
const QString kNs = QStringLiteral("urn:vantor-test:updates/");
// The SOAP 1.1 envelope namespace. ParseRequest accepts Envelope and Body only in this namespace.
const QString kEnv = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// The parts of the operation element, by name, read with their namespaces.
struct TParsedRequest
{
    // ok is set only after the first three levels matched and the whole document was read without
    // an XML error.
    bool ok = false;
    QString operationNs;
    QString operation;
    QMap<QString, QString> parts; // "{ns}name" -> text
};

// The walk is strict. The first element must be Envelope and its first child Body, both in kEnv,
// and the next element is taken as the operation. Any mismatch returns with ok false, and a Header
// placed before Body also fails.
TParsedRequest ParseRequest(const QByteArray& body)
{
    TParsedRequest out;
    QXmlStreamReader xml(body);
    if (!xml.readNextStartElement() || xml.namespaceUri() != kEnv || xml.name() != QLatin1String("Envelope"))
        return out;
    if (!xml.readNextStartElement() || xml.namespaceUri() != kEnv || xml.name() != QLatin1String("Body"))
        return out;
    if (!xml.readNextStartElement())
        return out;
    out.operationNs = xml.namespaceUri().toString();
    out.operation = xml.name().toString();
    // Each child of the operation becomes a part keyed "{namespace}name". readElementText consumes
    // up to the child's end tag, so the loop moves to the next sibling and stops at the
    // operation's end tag. A repeated name keeps the last text, because QMap::insert replaces.
    while (xml.readNextStartElement()) {
        const QString key = QStringLiteral("{%1}%2").arg(xml.namespaceUri(), xml.name());
        out.parts.insert(key, xml.readElementText());
    }
    // Reading on to the end catches malformed content after the operation, such as a missing
    // closing tag, which then sets hasError.
    while (!xml.atEnd())
        xml.readNext();
    out.ok = !xml.hasError();
    return out;
}

QByteArray Envelope(const QByteArray& inner)
{
    // Wraps `inner` unescaped in a fixed SOAP 1.1 envelope using the soap prefix, for building
    // answers by hand.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body>" +
           inner + "</soap:Body></soap:Envelope>";
}

} // namespace

TEST(UpdateSoap, RequestEnvelopeIsDocumentLiteralInTheTargetNamespace)
{
    const TParsedRequest r =
        ParseRequest(UrlUpdateFileRequest(kNs, QStringLiteral("VantorCoins"), 4, QString()));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.operationNs, kNs);
    EXPECT_EQ(r.operation, QStringLiteral("UrlUpdateFile"));
    EXPECT_EQ(r.parts.size(), 3);
    EXPECT_EQ(r.parts.value("{" + kNs + "}nomeProgramma"), QStringLiteral("VantorCoins"));
    EXPECT_EQ(r.parts.value("{" + kNs + "}versione"), QStringLiteral("4"));
    EXPECT_TRUE(r.parts.contains("{" + kNs + "}urlUpdateFilename"));
    EXPECT_TRUE(r.parts.value("{" + kNs + "}urlUpdateFilename").isEmpty());
    // Text that looks like markup stays text.
    const TParsedRequest odd = ParseRequest(UrlUpdateFileRequest(kNs, QStringLiteral("<a>&b"), 4, QString()));
    ASSERT_TRUE(odd.ok);
    EXPECT_EQ(odd.parts.value("{" + kNs + "}nomeProgramma"), QStringLiteral("<a>&b"));
}

TEST(UpdateSoap, AnswersAreReadWithTheirNamespaces)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        bool throws;
        QString result;
        QString url;
    };
    const QByteArray ns = kNs.toUtf8();
    // These answers must be read: a default or prefixed namespace, unqualified parts under a
    // qualified response, and a missing result read as empty. These must throw TSoapError: a
    // fault, the right names in another namespace, a SOAP 1.2 envelope, an empty Body, non-XML
    // input, a document cut at 200 characters, and an empty input.
    const QList<Case> cases = {
        {"default namespace",
         Envelope("<UrlUpdateFileResponse xmlns=\"" + ns +
                  "\"><UrlUpdateFileResult /><urlUpdateFilename>http://h/Setup402.exe</urlUpdateFilename>"
                  "</UrlUpdateFileResponse>"),
         false, "", "http://h/Setup402.exe"},
        {"prefixed namespace",
         Envelope("<u:UrlUpdateFileResponse xmlns:u=\"" + ns +
                  "\"><u:UrlUpdateFileResult></u:UrlUpdateFileResult><u:urlUpdateFilename>x/Setup500.exe"
                  "</u:urlUpdateFilename></u:UrlUpdateFileResponse>"),
         false, "", "x/Setup500.exe"},
        {"unqualified parts and a header",
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Header><a>1</a></e:Header>"
         "<e:Body><r:UrlUpdateFileResponse xmlns:r=\"" +
             ns +
             "\"><UrlUpdateFileResult>Programma sconosciuto</UrlUpdateFileResult>"
             "</r:UrlUpdateFileResponse></e:Body></e:Envelope>",
         false, "Programma sconosciuto", ""},
        {"result missing (null)",
         Envelope("<UrlUpdateFileResponse xmlns=\"" + ns +
                  "\"><urlUpdateFilename>u</urlUpdateFilename>"
                  "</UrlUpdateFileResponse>"),
         false, "", "u"},
        {"fault",
         Envelope(
             "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>boom</faultstring></soap:Fault>"),
         true, "", ""},
        {"right names, other namespace",
         Envelope("<UrlUpdateFileResponse xmlns=\"http://tempuri.org/\"><urlUpdateFilename>u"
                  "</urlUpdateFilename></UrlUpdateFileResponse>"),
         true, "", ""},
        {"envelope of SOAP 1.2",
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body/></s:Envelope>", true, "",
         ""},
        {"empty body", Envelope(""), true, "", ""},
        {"not XML", "<html><body>Service Unavailable", true, "", ""},
        {"cut short",
         Envelope("<UrlUpdateFileResponse xmlns=\"" + ns + "\"><urlUpdateFilename>u</urlUpdateFilename>")
             .left(200),
         true, "", ""},
        {"nothing", "", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.throws) {
            EXPECT_THROW(ReadUrlUpdateFileResponse(c.body, kNs), TSoapError);
            continue;
        }
        TUrlUpdateFileResponse answer;
        // The assignment sits inside ASSERT_NO_THROW, so Result and UrlUpdateFilename are compared
        // only when reading succeeded.
        ASSERT_NO_THROW(answer = ReadUrlUpdateFileResponse(c.body, kNs));
        EXPECT_EQ(answer.Result, c.result);
        EXPECT_EQ(answer.UrlUpdateFilename, c.url);
    }
}

TEST(UpdateSoap, EndpointFromSettings)
{
    TUpdateSettings s;
    s.Host = QStringLiteral("updates.example");
    // With only Host set, the endpoint uses http, no port, and the path
    // /UsersServices/UsersServices.asmx.
    EXPECT_EQ(s.Endpoint(), QStringLiteral("http://updates.example/UsersServices/UsersServices.asmx"));
    s.Scheme = QStringLiteral("HTTPS");
    s.Port = 8443;
    s.Path = QStringLiteral("svc/U.asmx");
    // The scheme comes out in lower case ("HTTPS" becomes "https"), the port is joined to the host
    // with a colon, and a path given without a leading slash gets one.
    EXPECT_EQ(s.Endpoint(), QStringLiteral("https://updates.example:8443/svc/U.asmx"));
}

TEST_F(UpdateTest, TheServiceReceivesTheWholeCallAndNoProxyIsUsed)
{
    QHostAddress address;
    const QString host = LoopbackHostName(address);
    if (host.isEmpty())
        GTEST_SKIP() << "/etc/hosts names no loopback address but localhost";
    sim::TUpdateSimulator service;
    QString error;
    ASSERT_TRUE(service.Start(address, 0, error)) << qPrintable(error);
    // Another loopback server plays the machine's proxy: the station must not reach it.
    sim::TUpdateSimulator proxy;
    ASSERT_TRUE(proxy.Start(QHostAddress(CurrentTestLoopback()), 0, error)) << qPrintable(error);
    const QByteArray oldProxy = qgetenv("http_proxy");
    qputenv("http_proxy", proxy.BaseUrl().toUtf8() + '/');
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    const QString base = QStringLiteral("http://%1:%2").arg(host).arg(service.Port());

    // The proxy setting is live: a manager with the machine's proxy goes through it.
    {
        // A plain QNetworkAccessManager under the same settings must reach the proxy. That proves
        // the environment proxy is live, so an empty proxy log later means the update call
        // bypassed it, not that no proxy was in effect.
        QNetworkAccessManager plain;
        QNetworkReply* reply = plain.get(QNetworkRequest(QUrl(base + QStringLiteral("/probe"))));
        // WaitFor gives the reply at most 5000 ms. deleteLater frees the reply once control
        // returns to the event loop.
        WaitFor([reply] { return reply->isFinished(); }, 5000);
        reply->deleteLater();
    }
    const bool proxyIsLive = proxy.Requests.size() == 1 && service.Requests.isEmpty();
    // Both logs are cleared so the checks below count only the update call.
    proxy.Requests.clear();
    service.Requests.clear();

    service.Options.Namespace = kNs;
    // The service answers with this URL, and QueryUpdateUrl is expected to return it unchanged in
    // `url`, with `available` set.
    service.Options.SoapValue = base + QStringLiteral("/files/Setup402.exe");
    TUpdateSettings settings;
    settings.Host = host;
    settings.Port = service.Port();
    settings.Namespace = kNs;
    bool available = false;
    QString url;
    const bool answered =
        QueryUpdateUrl(true, QStringLiteral("VantorCoins"), 401, available, url, settings, {}, box);

    // The proxy settings are restored before any check. An ASSERT failing below would return early
    // and skip a later restore.
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    if (oldProxy.isNull())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", oldProxy);

    EXPECT_TRUE(proxyIsLive) << "a default manager did not use the proxy of the environment";
    EXPECT_TRUE(proxy.Requests.isEmpty());
    ASSERT_TRUE(answered);
    EXPECT_TRUE(available);
    EXPECT_EQ(url, service.Options.SoapValue);
    ASSERT_EQ(service.Requests.size(), 1);
    const sim::TRecordedRequest& r = service.Requests.first();
    EXPECT_EQ(r.Method, QByteArray("POST"));
    EXPECT_EQ(r.Target, QByteArray("/UsersServices/UsersServices.asmx"));
    // SOAPAction is the namespace followed by the operation name, wrapped in double quotes.
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + kNs.toUtf8() + "UrlUpdateFile\"");
    EXPECT_EQ(r.Header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
    const TParsedRequest body = ParseRequest(r.Body);
    ASSERT_TRUE(body.ok) << r.Body.constData();
    EXPECT_EQ(body.operationNs, kNs);
    EXPECT_EQ(body.operation, QStringLiteral("UrlUpdateFile"));
    EXPECT_EQ(body.parts.value("{" + kNs + "}nomeProgramma"), QStringLiteral("VantorCoins"));
    EXPECT_EQ(body.parts.value("{" + kNs + "}versione"), QStringLiteral("4"));
    EXPECT_TRUE(body.parts.contains("{" + kNs + "}urlUpdateFilename"));
    EXPECT_TRUE(body.parts.value("{" + kNs + "}urlUpdateFilename").isEmpty());
    // A successful query shows no message here.
    EXPECT_TRUE(box.shown.isEmpty());
}
