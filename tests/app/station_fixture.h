#pragma once

#include "coins/acceptor.h"
#include "core/registry_memory.h"
#include "lockdown/lockdown.h"
#include "printing/printermonitor.h"
#include "server/netscan_fake.h"
#include "smartcard/cardreader_fake.h"
#include "station/loginwindow.h"

#include "acceptorsim_process.h"
#include "fake_messagebox.h"
#include "suitesim_process.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace vantor::test {

// ccTalk commands as the emulator receives them.
inline const QByteArray kEnableAll = QByteArray::fromHex("020201E7FFFF16");
inline const QByteArray kInhibitAll = QByteArray::fromHex("020201E7000014");

// Copies the shipped language files where the text table reads them.
void InstallLanguageFiles();
// Writes one value of section `section` of the station's settings file.
void WriteSetting(const QString& section, const QString& key, const QString& value);
QString ReadSetting(const QString& section, const QString& key);

// A spooler watch that never sees a job; it tells when it is destroyed.
class TQuietPrintersMonitor final : public TPBPrintersMonitor
{
public:
    explicit TQuietPrintersMonitor(std::shared_ptr<int> destroyed) : FDestroyed(std::move(destroyed)) {}
    ~TQuietPrintersMonitor() override { ++*FDestroyed; }
    void SetActive(bool active) override { FActive = active; }
    bool Active() const override { return FActive; }

private:
    std::shared_ptr<int> FDestroyed;
    bool FActive = false;
};

// Runs `action` on the modal window of type T as soon as it is shown (polled
// every 20 ms for up to 30 s). The polling timer belongs to the application,
// so a test that ends before the window shows leaves nothing behind.
template <class T> void WhenModal(std::function<void(T*)> action)
{
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, action = std::move(action), tries = 0]() mutable {
                         if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget())) {
                             timer->stop();
                             timer->deleteLater();
                             action(dialog);
                             return;
                         }
                         if (++tries > 1500) {
                             timer->stop();
                             timer->deleteLater();
                         }
                     });
    timer->start();
}

// Answers the next operator dialog: picks `login`, types `password` and
// presses Conferma; when the dialog is still open after that, presses Annulla.
void AnswerOperatorDialog(const QString& login, const QString& password,
                          std::function<void()> afterConferma = {});
// Presses Annulla on the next station configuration dialog; counts it in `opened`.
void CancelConfigDialog(int& opened);

// One station: the simulator on this test's loopback address, the acceptor
// emulator on a pty mapped to COM3, and the login window in this process with
// scripted message boxes and a scripted network list.
class StationTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Accounts of the simulator (the sample ones and "cassa", an operator without rights).
    virtual QString SimData() const;
    // The settings written before the window is made.
    virtual void WriteSettings();

    // The window's card reader: by default a scripted one with no card
    // (kept in fakeReader), so these tests never reach a PC/SC service.
    virtual std::unique_ptr<ICardReader> MakeCardReader();
    // The window's print job monitor: by default the real engine on a spooler
    // watch that sees no job. Records the arguments in monitorCalls.
    virtual std::unique_ptr<TPrinterMonitorEngine> MakeMonitor(int mode, const QString& server);

    // Creates the acceptor module and the window (not shown yet).
    void CreateWindow();
    // Shows the window and waits until it is ready or has given up.
    bool StartStation();
    // Types the user name and password and presses Enter in the password field.
    void TypeLogin(const QString& user, const QString& password);
    // Frames equal to `frame` that the acceptor received.
    int FramesOf(const QByteArray& frame) const;
    // Payloads that the simulator received of one message type.
    QList<QByteArray> Received(int type) const;

    sim::TSuiteSimProcess sim;
    TAcceptorSimProcess acceptor;
    FakeMessageBox box;
    TMemoryRegistry registry;
    FakeNetworkList network;
    // When set, the login reply (message 19) is replaced by it.
    QByteArray loginReplyOverride;
    // When set, called with every request before it is exchanged.
    std::function<void(const QByteArray& request)> beforeExchange;
    // The scripted reader that the window owns (default MakeCardReader), and
    // what is done to it before the window uses it.
    TFakeCardReader* fakeReader = nullptr;
    std::function<void(TFakeCardReader&)> scriptReader;
    // The update check's gate and save dialog for the window.
    TUpdateServices updateServices;
    // The window's lockdown; none by default.
    std::function<std::unique_ptr<TLockdown>(IRegistry&)> createLockdown;
    // "mode server" of every monitor the window asked for.
    QStringList monitorCalls;
    // How many spooler watches of those monitors were destroyed.
    std::shared_ptr<int> watchesDestroyed = std::make_shared<int>(0);
    std::unique_ptr<TdmGettonieraUtils> acceptorModule;
    std::unique_ptr<TfrmGettonieraLogin> window;
    bool terminated = false;
};

} // namespace vantor::test
