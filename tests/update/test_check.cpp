// The update check at start against the simulated service on loopback.
#include "fixture.h"

#include "core/helpers.h"
#include "update/updatecheck.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

// The timeout handed to the check; each failure case must finish within this plus one second.
constexpr int kShortBoundMs = 1500;

// Points the check at the simulator that UpdateTest started. Settings and Services return fresh
// copies, so a test can alter its own copy without affecting the next call.
class UpdateCheckTest : public UpdateTest
{
protected:
    TUpdateSettings Settings() const
    {
        TUpdateSettings s;
        s.Host = sim.Address().toString();
        s.Port = sim.Port();
        return s;
    }

    TUpdateServices Services() const
    {
        TUpdateServices s;
        // Reports a connection so the check goes on to send its request.
        s.IsInternetConnected = [] { return true; };
        s.CheckTimeoutMs = kShortBoundMs;
        // A Yes would open the save dialog: cancel it.
        s.ChooseFile = [](const QString&, const QString&, QWidget*) { return QString(); };
        return s;
    }
};

} // namespace

// Each URL's file name goes through SetupVersionFromFileName, and the whole URL through
// IsNewerSetup against 401. The cases expect three digits after a prefix, where Setup402 gives
// 4.02 and Setup400 gives 4.0. Backslashes also count as separators, while missing digits or a
// missing extension give no version.
TEST(UpdateVersion, SetupNamesGiveAVersionOnlyWithThreeDigits)
{
    struct Case
    {
        const char* url;
        const char* version;
        bool newer; // than 4.01
    };
    const Case cases[] = {
        {"http://h/f/Setup402.exe", "4.02", true},
        {"http://h/f/Setup401.exe", "4.01", false},
        {"http://h/f/Setup400.exe", "4.0", false},
        {"http://h/f/Setup500.exe", "5.0", true},
        {"http://h/f/setup.exe", "", false},
        {"http://h/f/Setup4a2.exe", "", false},
        {"http://h/f/02.exe", "", false},
        {"http://h/f/Setup402", "", false},
        {"", "", false},
        {"http://h\\f\\VantorCoins403.msi", "4.03", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SetupVersionFromFileName(FileNameFromUrl(QString::fromLatin1(c.url))),
                  QString::fromLatin1(c.version));
        EXPECT_EQ(IsNewerSetup(QString::fromLatin1(c.url), 401), c.newer);
    }
    // Compared as text: 10.0 sorts below 4.01.
    EXPECT_FALSE(IsNewerSetup(QStringLiteral("http://h/Setup1000.exe"), 401));
}

// Each case has the service return a different setup URL and answers No. Only 4.02 and 5.0 are
// newer than 401, so only they raise a question built from text 63, the version and text 64.
TEST_F(UpdateCheckTest, OnlyANewerSetupIsOfferedWithTheQuestionText)
{
    struct Case
    {
        const char* path; // empty: an empty URL
        const char* offered;
    };
    const Case cases[] = {
        {"/files/Setup402.exe", "4.02"},  {"/files/Setup500.exe", "5.0"}, {"/files/Setup401.exe", nullptr},
        {"/files/Setup400.exe", nullptr}, {"/files/setup.exe", nullptr},  {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        box.shown.clear();
        // One queued No, so the offer is declined and Check4Update returns false even when a
        // question is shown.
        box.answers = {false};
        sim.Requests.clear();
        // An empty path makes the service answer with an empty URL.
        sim.Options.SoapValue = *c.path ? sim.BaseUrl() + QLatin1String(c.path) : QString();
        EXPECT_FALSE(Check4Update(Settings(), Services(), box));
        // The query is the only request, whether or not a question follows.
        EXPECT_EQ(sim.Requests.size(), 1);
        if (!c.offered) {
            EXPECT_TRUE(box.shown.isEmpty());
            continue;
        }
        ASSERT_EQ(box.shown.size(), 1);
        EXPECT_EQ(box.shown[0].kind, FakeMessageBox::Kind::Question);
        EXPECT_EQ(box.shown[0].text,
                  GetText(63) + QLatin1Char(' ') + QLatin1String(c.offered) + QLatin1Char(' ') + GetText(64));
        // No downloads nothing.
        EXPECT_EQ(sim.Requests.size(), 1);
    }
    // The busy cursor set during each call has been restored after all cases.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Every failure mode must make QueryUpdateUrl return false, clear available and url, show no box,
// and finish within the bound.
TEST_F(UpdateCheckTest, EveryFailureIsSilentAndBounded)
{
    struct Case
    {
        const char* name;
        sim::TSoapMode mode;
        const char* value;
        bool refused;
    };
    const Case cases[] = {
        {"service error text", sim::TSoapMode::Error, "Programma sconosciuto", false},
        {"SOAP Fault", sim::TSoapMode::Fault, "Server was unable to process request.", false},
        {"garbage", sim::TSoapMode::Garbage, "", false},
        {"silent service", sim::TSoapMode::Silent, "", false},
        {"refused connection", sim::TSoapMode::Url, "", true},
    };
    const TUpdateSettings settings = Settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box.shown.clear();
        sim.Options.Soap = c.mode;
        sim.Options.SoapValue = QString::fromLatin1(c.value);
        // Stopping the simulator makes its port refuse connections. This case is last in the list
        // because later cases could no longer be served.
        if (c.refused)
            sim.Stop();
        bool busyDuringCall = false;
        // RequestReceived fires while the query is waiting, so this records whether the override
        // cursor was set at that moment. With a refused connection it never fires, and the flag
        // stays false.
        const auto seen = QObject::connect(&sim, &sim::TUpdateSimulator::RequestReceived, [&] {
            busyDuringCall = QApplication::overrideCursor() != nullptr;
        });
        QElapsedTimer clock;
        clock.start();
        bool available = true;
        // Pre-filled so the test can see the call clear it.
        QString url = QStringLiteral("stale");
        EXPECT_FALSE(
            QueryUpdateUrl(true, kUpdateProgramName, 401, available, url, settings, Services(), box));
        EXPECT_LT(clock.elapsed(), kShortBoundMs + 1000);
        EXPECT_FALSE(available);
        EXPECT_TRUE(url.isEmpty());
        EXPECT_EQ(busyDuringCall, !c.refused);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Check4Update must stay quiet for the same failure as well.
        EXPECT_FALSE(Check4Update(settings, Services(), box));
        EXPECT_TRUE(box.shown.isEmpty());
        // Disconnected on each pass because the lambda holds a reference to busyDuringCall, which
        // goes out of scope at the end of the iteration.
        QObject::disconnect(seen);
    }
}

// With the silent flag false, the service's error text is shown as it came, in a Plain box.
TEST_F(UpdateCheckTest, AServiceErrorIsShownOnlyWhenNotSilent)
{
    sim.Options.Soap = sim::TSoapMode::Error;
    sim.Options.SoapValue = QStringLiteral("Programma sconosciuto");
    bool available = false;
    QString url;
    EXPECT_FALSE(QueryUpdateUrl(false, kUpdateProgramName, 401, available, url, Settings(), Services(), box));
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].kind, FakeMessageBox::Kind::Plain);
    EXPECT_EQ(box.shown[0].text, QStringLiteral("Programma sconosciuto"));
}

TEST_F(UpdateCheckTest, NoConnectionOrNoHostAsksNothing)
{
    // A newer setup is on offer, so any request or question here would show that a precondition
    // was skipped.
    sim.Options.SoapValue = sim.BaseUrl() + QStringLiteral("/files/Setup402.exe");
    TUpdateServices offline = Services();
    offline.IsInternetConnected = [] { return false; };
    EXPECT_FALSE(Check4Update(Settings(), offline, box));
    TUpdateSettings noHost = Settings();
    noHost.Host.clear();
    EXPECT_FALSE(Check4Update(noHost, Services(), box));
    // Neither the offline case nor the empty host sent a request.
    EXPECT_TRUE(sim.Requests.isEmpty());
    EXPECT_TRUE(box.shown.isEmpty());
}

TEST(UpdateSettings, ReadFromSectionUpdate)
{
    const QString file = TestRoot() + QStringLiteral("/update-settings.ini");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Server under [Misc] must not be picked up. Scheme and Path are absent from the file, so the
    // assertions below check their defaults.
    out.write("[Misc]\r\nServer=s\r\n[Update]\r\nHost=updates.example\r\nPort=8080\r\nNamespace=urn:x/\r\n");
    out.close();
    const TUpdateSettings s = ReadUpdateSettings(file);
    EXPECT_EQ(s.Host, QStringLiteral("updates.example"));
    EXPECT_EQ(s.Port, 8080);
    EXPECT_EQ(s.Scheme, QStringLiteral("http"));
    EXPECT_EQ(s.Path, QStringLiteral("/UsersServices/UsersServices.asmx"));
    EXPECT_EQ(s.Namespace, QStringLiteral("urn:x/"));
    // A missing file gives an empty Host, which the check treats as nothing to ask.
    const TUpdateSettings none = ReadUpdateSettings(TestRoot() + QStringLiteral("/missing.ini"));
    EXPECT_TRUE(none.Host.isEmpty());
}

// Creates a self-signed certificate for the simulator's address with the openssl program. The
// query must fail while the certificate is untrusted and succeed once it is added as a CA to Qt's
// default SSL configuration.
TEST_F(UpdateCheckTest, AnHttpsEndpointWorksAndItsCertificateIsChecked)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "no TLS backend";
    const QString address = sim.Address().toString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess openssl;
    // The subjectAltName names the IP address because the client connects by address, so host
    // verification must match it there.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=vantor-update-test"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:") + address,
                   QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    // If the program cannot start, the test is skipped rather than failed.
    if (!openssl.waitForStarted(10000))
        GTEST_SKIP() << "the openssl program is not installed";
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    QFile certFile(dir.filePath(QStringLiteral("cert.pem")));
    QFile keyFile(dir.filePath(QStringLiteral("key.pem")));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate cert(certFile.readAll(), QSsl::Pem);
    ASSERT_FALSE(cert.isNull());

    // A second simulator serving TLS on the same address; port 0 lets the system pick a free port.
    sim::TUpdateSimulator tls;
    tls.TlsCertificate = cert;
    tls.TlsKey = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    QString error;
    ASSERT_TRUE(tls.Start(QHostAddress(address), 0, error)) << qPrintable(error);
    tls.Options.SoapValue = QStringLiteral("https://%1/files/Setup402.exe").arg(address);
    TUpdateSettings settings;
    settings.Scheme = QStringLiteral("https");
    settings.Host = address;
    settings.Port = tls.Port();

    // A certificate the machine does not trust is a failure like any other.
    bool available = false;
    QString url;
    // The default trust store does not include the self-signed certificate, so the handshake fails
    // and the query returns false.
    EXPECT_FALSE(QueryUpdateUrl(true, kUpdateProgramName, 401, available, url, settings, Services(), box));

    const QSslConfiguration original = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = original;
    trusting.addCaCertificate(cert);
    // Changes the process-wide default. It is put back straight after the call, before any
    // expectation runs, so later tests see the original trust store.
    QSslConfiguration::setDefaultConfiguration(trusting);
    const bool answered =
        QueryUpdateUrl(true, kUpdateProgramName, 401, available, url, settings, Services(), box);
    QSslConfiguration::setDefaultConfiguration(original);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(available);
    // The URL returned is the one the service sent back.
    EXPECT_EQ(url, tls.Options.SoapValue);
    EXPECT_EQ(tls.Requests.size(), 1);
    EXPECT_TRUE(box.shown.isEmpty());
}
