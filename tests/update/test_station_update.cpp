// The station's start with the update service on loopback: the check is the
// last step of creating the login window.
#include "station_fixture.h"

#include "core/wait.h"
#include "i18n/texttable.h"
#include "lockdown/shellrestrictions.h"
#include "operators/verifydialog.h"

#include "recording.h"
#include "testenv.h"
#include "updatesim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

class StationUpdateTest : public StationTest
{
protected:
    // The update simulator is started before StationTest::SetUp, so its address and port already
    // exist whenever WriteSettings is called.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QString error;
        ASSERT_TRUE(update.Start(QHostAddress(CurrentTestLoopback()), 0, error)) << qPrintable(error);
        // 50000 copies of one byte are served as the setup, and the service answers with that
        // file's URL.
        update.Options.Files.insert(QStringLiteral("/files/Setup402.exe"), QByteArray(50000, '\x5a'));
        update.Options.SoapValue = update.BaseUrl() + QStringLiteral("/files/Setup402.exe");
        updateServices.IsInternetConnected = [] { return true; };
        // The save dialog accepts the proposed name inside the temporary folder.
        updateServices.ChooseFile = [this](const QString&, const QString& name, QWidget*) {
            return folder.filePath(name);
        };
        StationTest::SetUp();
    }

    void WriteSettings() override
    {
        StationTest::WriteSettings();
        WriteSetting(QStringLiteral("Update"), QStringLiteral("Host"), update.Address().toString());
        WriteSetting(QStringLiteral("Update"), QStringLiteral("Port"), QString::number(update.Port()));
    }

    // The expected question is text 63, then " 4.02 ", then text 64.
    QString Question() const { return GetText(63) + QStringLiteral(" 4.02 ") + GetText(64); }

    // Creates the window; how long its creation took.
    qint64 TimedCreate()
    {
        QElapsedTimer clock;
        clock.start();
        CreateWindow();
        return clock.elapsed();
    }

    QTemporaryDir folder;
    sim::TUpdateSimulator update;
};

} // namespace

TEST_F(StationUpdateTest, YesDownloadsAndEndsTheStationWithExitCodeZero)
{
    box.answers = {true};
    QStringList lockLog;
    // The lockdown gets recording fakes, a state file in the temporary folder, and version code
    // -1, matching ExitPolicyValues(-1) below.
    createLockdown = [this, &lockLog](IRegistry& r) {
        TLockdown::Services s;
        s.Desktop = std::make_unique<RecordingDesktop>(lockLog);
        s.CreateKeyLock = [&lockLog] { return std::make_unique<RecordingKeyLock>(lockLog); };
        s.StateFile = folder.filePath(QStringLiteral("lockdown.state"));
        s.WindowsVersionCode = -1;
        return std::make_unique<TLockdown>(r, std::move(s));
    };
    CreateWindow();
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Setup402.exe"))));
    EXPECT_EQ(box.Texts(),
              (QStringList{Question(), GetText(65) + QLatin1Char(' ') + folder.path() + QLatin1Char('/')}));

    int operatorDialogs = 0;
    WhenModal<TfrmVerificaOperatore>([&](TfrmVerificaOperatore* dialog) {
        ++operatorDialogs;
        dialog->btAnnulla->click();
    });
    // Wired as the program wires it.
    QObject::connect(window.get(), &TfrmGettonieraLogin::FineDopoAggiornamento,
                     [] { QCoreApplication::exit(0); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    window->show();
    const int exitCode = QApplication::exec();
    guard.stop();
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(operatorDialogs, 0);
    EXPECT_FALSE(window->FPronto);
    // Nothing was started: no handshake with the server.
    EXPECT_TRUE(Received(13).isEmpty());
    window.reset(); // the normal destroy path, as after the program's loop
    // Destroying the window adds no message beyond the question and the folder notice.
    EXPECT_EQ(box.shown.size(), 2);
    // Everything the lockdown set is lifted: the exit values are in the registry store.
    for (const TPolicyValue& v : ExitPolicyValues(-1))
        EXPECT_EQ(registry.RegReadInteger(v.Hive, v.Key, v.Name), std::optional<int>(v.Value))
            << qPrintable(v.Name);
    EXPECT_TRUE(lockLog.contains(QStringLiteral("KeyLock freed")));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("lockdown.state"))));
}

TEST_F(StationUpdateTest, NoLeavesTheStationRunning)
{
    box.answers = {false};
    ASSERT_TRUE(StartStation());
    EXPECT_EQ(box.Texts(), QStringList{Question()});
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Setup402.exe"))));
    // One SOAP call was made, and the answer "no" let the station go on.
    EXPECT_EQ(update.Requests.size(), 1);
    EXPECT_EQ(Received(13).size(), 1);
}

TEST_F(StationUpdateTest, ASilentServiceDelaysTheStartOnlyByTheBound)
{
    update.Options.Soap = sim::TSoapMode::Silent;
    // A silent service delays the window's creation by about 10 s, and the time must fall between
    // 9900 and 10999 ms. Afterwards the station still starts and shows nothing.
    const qint64 created = TimedCreate();
    EXPECT_GE(created, 10000 - 100);
    EXPECT_LT(created, 10000 + 1000);
    ASSERT_TRUE(StartStation());
    EXPECT_TRUE(box.shown.isEmpty());
}

TEST_F(StationUpdateTest, ARefusedConnectionIsSilentAndQuick)
{
    update.Stop();
    const qint64 created = TimedCreate();
    // With the service stopped, the connection is refused at once, so creation stays under 1 s and
    // shows no message.
    EXPECT_LT(created, 1000);
    ASSERT_TRUE(StartStation());
    EXPECT_TRUE(box.shown.isEmpty());
}
