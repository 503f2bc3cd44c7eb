#include "coins/acceptor.h"
#include "coins/serialport_fake.h"
#include "core/registry_memory.h"
#include "core/settings.h"
#include "i18n/texttable.h"

#include "fake_messagebox.h"
#include "pty_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

// The start-up check found the acceptor on another port but the settings file
// cannot be written: the station says why and still uses the port it found.
TEST(StartUpCheck, PortFoundButNotStoredIsUsedAndReported)
{
    vantor::test::InstallLanguageFiles();
    FakeMessageBox messages;
    auto port = std::make_unique<TFakeSerialPort>();
    TFakeSerialPort* fake = port.get();
    fake->Responder = [fake](const QByteArray& bytes) {
        return fake->Name == QLatin1String("COM4") ? bytes + QByteArray::fromHex("01000200FD") : QByteArray();
    };
    TdmGettonieraUtils acceptor(std::move(port), messages);
    TMemoryRegistry registry;
    TGettConfig config(registry);
    config.ComPort = 2;

    const QString file = SettingsFileName();
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file should be

    acceptor.VerificaGettoniera(config);
    ASSERT_EQ(messages.shown.size(), 3);
    EXPECT_EQ(messages.shown[0].text, GetText(267));
    EXPECT_EQ(messages.shown[1].kind, FakeMessageBox::Kind::Error);
    EXPECT_TRUE(messages.shown[1].text.contains(QStringLiteral("VantorCoins.ini")));
    EXPECT_EQ(messages.shown[2].text, GetText(268) + QStringLiteral(" 4"));
    EXPECT_EQ(acceptor.FPortaCom, 4);
    EXPECT_EQ(config.ComPort, 4);
    EXPECT_TRUE(fake->IsOpen());
    EXPECT_EQ(fake->Name, QStringLiteral("COM4"));
}
