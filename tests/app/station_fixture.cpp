/*
 * Provides helpers and the StationTest fixture for tests that run a whole station. SetUp installs
 * the language files, starts the simulator and the acceptor emulator, and maps COM1 to COM20 in
 * the settings file. Only COM3 points at the emulator's pty. The subclass hook WriteSettings runs
 * after that mapping. CreateWindow wires the login window's services to fixture fields:
 * beforeExchange, loginReplyOverride, the card reader, the print monitor, update services and
 * lockdown. StartStation shows the window and waits for it. TearDown destroys the window before
 * the acceptor module it refers to.
 */
#include "station_fixture.h"

#include "coins/configdialog.h"
#include "coins/serialport.h"
#include "core/helpers.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "core/wait.h"
#include "operators/verifydialog.h"
#include "server/exchange.h"
#include "server/message.h"

#include "testenv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vantor::test {

void InstallLanguageFiles()
{
    // The copies below fail when the target folder is missing.
    QDir().mkpath(ProductCommonFolder());
    for (const char* name : {"language.txt", "userlanguage.txt"}) {
        const QString target = ProductCommonFolder() + QLatin1Char('/') + QLatin1String(name);
        // QFile::copy does not overwrite an existing file, so the old one is removed first.
        QFile::remove(target);
        // A failed assertion returns from this function, and the remaining file is not copied.
        ASSERT_TRUE(QFile::copy(SourceDir() + QStringLiteral("/lang/") + QLatin1String(name), target))
            << name;
    }
}

void WriteSetting(const QString& section, const QString& key, const QString& value)
{
    TIniFile ini(SettingsFileName());
    ASSERT_TRUE(ini.WriteString(section, key, value));
}

QString ReadSetting(const QString& section, const QString& key)
{
    const TIniFile ini(SettingsFileName());
    // A missing key reads as an empty string.
    return ini.ReadString(section, key, QString());
}

void AnswerOperatorDialog(const QString& login, const QString& password, std::function<void()> afterConferma)
{
    WhenModal<TfrmVerificaOperatore>([login, password, afterConferma](TfrmVerificaOperatore* dialog) {
        // A login not in the list gives index -1, which leaves no entry selected.
        dialog->cbLogin->setCurrentIndex(dialog->cbLogin->findText(login));
        dialog->tePassword->setText(password);
        // Runs with the fields filled in, just before Conferma is pressed.
        if (afterConferma)
            afterConferma();
        dialog->btConferma->click();
        // Annulla is pressed only when Conferma left the dialog open, for example after a wrong
        // password. This way the modal loop always ends.
        if (dialog->isVisible())
            dialog->btAnnulla->click();
    });
}

void CancelConfigDialog(int& opened)
{
    WhenModal<TfrmGettonieraConfig>([&opened](TfrmGettonieraConfig* dialog) {
        ++opened;
        dialog->btAnnulla->click();
    });
}

QString StationTest::SimData() const
{
    // Adds the "cassa" operator section to the simulator's sample accounts.
    return sim::TSuiteSimProcess::SampleData() +
           QStringLiteral("\n[operator cassa]\npassword=cassa\nclose=FALSE\nconfig=FALSE\n");
}

void StationTest::WriteSettings()
{
    WriteSetting(QStringLiteral("Misc"), QStringLiteral("Server"), sim.Address());
    // Port 3 matches the COM3 entry that SetUp maps to the emulator's pty.
    WriteSetting(QStringLiteral("Misc"), QStringLiteral("ComPort"), QStringLiteral("3"));
}

void StationTest::SetUp()
{
    // Otherwise closing the last window between steps would quit the application.
    qApp->setQuitOnLastWindowClosed(false);
    InstallLanguageFiles();
    ASSERT_TRUE(sim.Start(CurrentTestLoopback(), SimData())) << qPrintable(sim.ErrorText());
    ASSERT_TRUE(acceptor.Start()) << qPrintable(acceptor.Output().join(QLatin1Char('\n')));
    // For example, n = 3 gets the pty path and n = 5 gets "/nonexistent/vantor-tty5".
    for (int n = 1; n <= 20; ++n)
        WriteSetting(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n),
                     n == 3 ? acceptor.PtyPath() : QStringLiteral("/nonexistent/vantor-tty%1").arg(n));
    WriteSettings();
}

void StationTest::TearDown()
{
    // The window goes first because it holds a reference to the acceptor module given by
    // SetAcceptor. fakeReader is cleared because the window owned that reader.
    window.reset();
    fakeReader = nullptr;
    acceptorModule.reset();
}

std::unique_ptr<ICardReader> StationTest::MakeCardReader()
{
    auto reader = std::make_unique<TFakeCardReader>();
    // Only a raw pointer is kept; the window owns the reader after it is returned.
    fakeReader = reader.get();
    if (scriptReader)
        scriptReader(*reader);
    return reader;
}

std::unique_ptr<TPrinterMonitorEngine> StationTest::MakeMonitor(int mode, const QString& server)
{
    // For example, mode 2 and server "srv" are recorded as "2 srv".
    monitorCalls << QStringLiteral("%1 %2").arg(mode).arg(server);
    TPrinterMonitorServices services;
    // Each watch gets a copy of the shared counter, and every one increments the same count.
    services.CreateMonitor = [destroyed = watchesDestroyed] {
        return std::make_unique<TQuietPrintersMonitor>(destroyed);
    };
    return std::make_unique<TPrinterMonitorEngine>(mode, server, box, services);
}

void StationTest::CreateWindow()
{
    TLoginWindowServices services;
    // beforeExchange sees every request, including a login whose reply is then overridden.
    services.Exchange = [this](const QByteArray& request, const QString& host) {
        if (beforeExchange)
            beforeExchange(request);
        // The header includes "\r\n", so only message type 19 matches, not 190.
        if (!loginReplyOverride.isEmpty() && request.startsWith("TipoMessaggio=19\r\n"))
            return loginReplyOverride;
        return Exchange(request, host);
    };
    services.ExchangeWithOutcome = [this](const QByteArray& request, const QString& host) {
        if (beforeExchange)
            beforeExchange(request);
        return ExchangeWithOutcome(request, host);
    };
    services.CreateCardReader = [this] { return MakeCardReader(); };
    services.CreateMonitorStampa = [this](int mode, const QString& server) {
        return MakeMonitor(mode, server);
    };
    services.Update = updateServices;
    services.CreateLockdown = createLockdown;
    window = std::make_unique<TfrmGettonieraLogin>(box, registry, network, services);
    acceptorModule = std::make_unique<TdmGettonieraUtils>(CreateSerialPort(), box);
    window->SetAcceptor(*acceptorModule);
    QObject::connect(window.get(), &TfrmGettonieraLogin::AvvioTerminato, [this] { terminated = true; });
}

bool StationTest::StartStation()
{
    // Created lazily, so a test may call CreateWindow itself and adjust things before the start.
    if (!window)
        CreateWindow();
    window->show();
    // Makes the window active so the key events of TypeLogin reach it.
    QApplication::setActiveWindow(window.get());
    // Waits up to 60 s. A station that terminated before it was ready returns false.
    return WaitFor([this] { return window->FPronto || terminated; }, 60000) && window->FPronto;
}

void StationTest::TypeLogin(const QString& user, const QString& password)
{
    QTest::keyClicks(window->teUtente, user);
    QTest::keyClick(window->teUtente, Qt::Key_Return);
    QTest::keyClicks(window->Password, password);
    QTest::keyClick(window->Password, Qt::Key_Return);
}

int StationTest::FramesOf(const QByteArray& frame) const
{
    int n = 0;
    for (const QByteArray& f : acceptor.ReceivedFrames())
        n += f == frame ? 1 : 0;
    return n;
}

QList<QByteArray> StationTest::Received(int type) const
{
    // For example, type 19 gives the head "TipoMessaggio=19\r\n".
    const QByteArray head = "TipoMessaggio=" + QByteArray::number(type) + "\r\n";
    QList<QByteArray> out;
    for (const QByteArray& m : sim.ReceivedMessages())
        if (m.startsWith(head))
            out << m;
    return out;
}

} // namespace vantor::test
