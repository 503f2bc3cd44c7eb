/*
 * Checks the settings dialog for the coin acceptor: server name, COM port, autorun, and the port
 * probe and scan. Every test loads English dialog texts, saves a known configuration (SERVER01,
 * port 3, autorun off), and gives the dialog a fake serial port that answers only on COM4, plus a
 * fake network list of two computers. Open shows the dialog and processes events. Stored builds a
 * fresh configuration on the same registry, so checks can tell what was saved from what only
 * changed in memory. Probe and scan results are read from the fake message box.
 */
#include "coins/configdialog.h"

#include "coins/acceptor.h"
#include "coins/serialport_fake.h"
#include "core/inifile.h"
#include "core/registry_memory.h"
#include "core/settings.h"
#include "core/wait.h"
#include "server/netscan_fake.h"

#include "fake_messagebox.h"
#include "langfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

namespace {

class ConfigDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::LoadStationLanguage(1, {}, test::DialogTexts());
        // Every settings load selects the station language: keep it English.
        TIniFile(SettingsFileName())
            .WriteString(QStringLiteral("Misc"), QStringLiteral("Language"), QStringLiteral("eng"));
        config = std::make_unique<TGettConfig>(registry);
        config->Server = QStringLiteral("SERVER01");
        // Port 3 should appear as index 2, since the list runs from COM 1 to COM 20 at indexes 0
        // to 19.
        config->ComPort = 3;
        config->Autorun = false;
        config->Save();
        auto port = std::make_unique<TFakeSerialPort>();
        serial = port.get();
        // The acceptor answers on COM4 only: the echo and an acknowledgement.
        serial->Responder = [this](const QByteArray& bytes) {
            // Any other port gets no reply, so a probe of it waits for its time-out.
            return serial->Name == QLatin1String("COM4") ? bytes + QByteArray::fromHex("01000200FD")
                                                         : QByteArray();
        };
        acceptor = std::make_unique<TdmGettonieraUtils>(std::move(port), box);
        // The root of the fake network holds two computers. The dialog lists them without the
        // leading backslashes.
        network.tree[""] = {FakeNetworkList::Computer("\\\\PC01"), FakeNetworkList::Computer("\\\\SERVER01")};
    }

    std::unique_ptr<TfrmGettonieraConfig> Open()
    {
        auto dialog = std::make_unique<TfrmGettonieraConfig>(*config, *acceptor, network, box);
        dialog->show();
        // Pending events are processed so the shown dialog is laid out and filled before the
        // checks read it.
        ProcessMessages();
        return dialog;
    }

    // The settings as the file holds them.
    TGettConfig Stored()
    {
        // A new configuration on the same registry reflects what was saved, unlike the in-memory
        // `config`.
        TGettConfig stored(registry);
        return stored;
    }

    TMemoryRegistry registry;
    std::unique_ptr<TGettConfig> config;
    TFakeSerialPort* serial = nullptr;
    FakeMessageBox box;
    std::unique_ptr<TdmGettonieraUtils> acceptor;
    FakeNetworkList network;
};

} // namespace

TEST_F(ConfigDialog, ShowsTheStoredSettingsAndTheComputersFound)
{
    auto dialog = Open();
    EXPECT_EQ(dialog->cbServer->currentText(), QStringLiteral("SERVER01"));
    EXPECT_EQ(dialog->cbServer->count(), 2);
    EXPECT_EQ(dialog->cbServer->itemText(0), QStringLiteral("PC01"));
    ASSERT_EQ(dialog->cbPortaCom->count(), 20);
    EXPECT_EQ(dialog->cbPortaCom->itemText(0), QStringLiteral("COM 1"));
    EXPECT_EQ(dialog->cbPortaCom->itemText(19), QStringLiteral("COM 20"));
    EXPECT_EQ(dialog->cbPortaCom->currentIndex(), 2);
    EXPECT_FALSE(dialog->cbAutorun->isChecked());
    EXPECT_EQ(dialog->btAnnulla->text(), QStringLiteral("Cancel"));
    // Cancel's right edge sits at 419 px. The port combo starts 8 px right of its label, and the
    // Test button lies past the combo.
    EXPECT_EQ(dialog->btAnnulla->x() + dialog->btAnnulla->width(), 419);
    EXPECT_EQ(dialog->cbPortaCom->x(), dialog->lbPortaCom->x() + dialog->lbPortaCom->width() + 8);
    EXPECT_GE(dialog->btTest->x(), dialog->cbPortaCom->x() + dialog->cbPortaCom->width());
    // Opening the dialog must not open any serial port.
    EXPECT_EQ(serial->OpenCount, 0);
}

TEST_F(ConfigDialog, ConfermaStoresWhatIsShown)
{
    auto dialog = Open();
    dialog->cbServer->setEditText(QStringLiteral("typed-by-hand"));
    // Index 4 must be saved as port 5, and the text typed into the server combo is stored as it
    // is.
    dialog->cbPortaCom->setCurrentIndex(4);
    dialog->cbAutorun->setChecked(true);
    QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    const TGettConfig stored = Stored();
    EXPECT_EQ(stored.Server, QStringLiteral("typed-by-hand"));
    EXPECT_EQ(stored.ComPort, 5);
    EXPECT_TRUE(stored.Autorun);
    EXPECT_EQ(config->ComPort, 5);
}

TEST_F(ConfigDialog, ConfermaThatCannotStoreSaysWhyAndStaysOpen)
{
    auto dialog = Open();
    // The settings file cannot be written: a folder stands in its place.
    const QString file = SettingsFileName();
    ASSERT_TRUE(QFile::remove(file));
    // A folder put at the settings file's path makes saving fail. The dialog then stays open and
    // reports an error naming VantorCoins.ini.
    ASSERT_TRUE(QDir().mkpath(file));
    dialog->cbPortaCom->setCurrentIndex(4);
    QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
    EXPECT_TRUE(dialog->isVisible());
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].kind, FakeMessageBox::Kind::Error);
    EXPECT_TRUE(box.shown[0].text.contains(QStringLiteral("VantorCoins.ini")))
        << box.shown[0].text.toStdString();
}

TEST_F(ConfigDialog, AnnullaReloadsTheStoredSettings)
{
    auto dialog = Open();
    dialog->cbPortaCom->setCurrentIndex(9);
    config->Server = QStringLiteral("changed in memory");
    // Annulla throws away the index change and replaces the in-memory server with the stored
    // values.
    QTest::mouseClick(dialog->btAnnulla, Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(config->Server, QStringLiteral("SERVER01"));
    EXPECT_EQ(config->ComPort, 3);
    EXPECT_EQ(Stored().ComPort, 3);
}

// The reload of Annulla selects the language again; a language file that has
// become unreadable is reported and the dialog still closes.
TEST_F(ConfigDialog, AnnullaWithAnUnreadableLanguageFileSaysWhyAndCloses)
{
    auto dialog = Open();
    const QString file = ProductCommonFolder() + QStringLiteral("/language.txt");
    ASSERT_TRUE(QFile::remove(file));
    // The language file is replaced by a folder. Annulla must still close the dialog, report one
    // error naming language.txt, and restore the stored server.
    ASSERT_TRUE(QDir().mkpath(file));
    EXPECT_NO_THROW(QTest::mouseClick(dialog->btAnnulla, Qt::LeftButton));
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(box.shown.size(), 1);
    EXPECT_EQ(box.shown[0].kind, FakeMessageBox::Kind::Error);
    EXPECT_TRUE(box.shown[0].text.contains(QStringLiteral("language.txt")))
        << box.shown[0].text.toStdString();
    EXPECT_EQ(config->Server, QStringLiteral("SERVER01"));
}

TEST_F(ConfigDialog, TestProbesTheChosenPort)
{
    struct Row
    {
        const char* name;
        int index;
        QString shown;
    };
    // Index 3 probes COM 4, which answers. Index 4 probes COM5, which stays silent. After each
    // probe the port is closed again and Test is enabled.
    const Row rows[] = {
        {"acceptor on COM4", 3, "Acceptor on port COM 4"},
        {"no acceptor on COM5", 4, "No answer !"},
    };
    auto dialog = Open();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        box.shown.clear();
        dialog->cbPortaCom->setCurrentIndex(row.index);
        QTest::mouseClick(dialog->btTest, Qt::LeftButton);
        EXPECT_EQ(box.Texts(), QStringList{row.shown});
        EXPECT_FALSE(serial->IsOpen());
        EXPECT_TRUE(dialog->btTest->isEnabled());
    }
    EXPECT_EQ(Stored().ComPort, 3);
}

TEST_F(ConfigDialog, PortOutsideTheListShowsNoSelectionAndIsKept)
{
    // Stored ports 0, 21 and -4 fall outside COM 1 to COM 20. The dialog shows no selection, Test
    // reports "No port selected" without opening a port, and Conferma keeps the stored value
    // unchanged.
    for (int stored : {0, 21, -4}) {
        SCOPED_TRACE(stored);
        config->ComPort = stored;
        config->Save();
        box.shown.clear();
        serial->OpenCount = 0;
        auto dialog = Open();
        EXPECT_EQ(dialog->cbPortaCom->currentIndex(), -1);
        QTest::mouseClick(dialog->btTest, Qt::LeftButton);
        EXPECT_EQ(box.Texts(), QStringList{QStringLiteral("No port selected")});
        EXPECT_EQ(serial->OpenCount, 0);
        QTest::mouseClick(dialog->btConferma, Qt::LeftButton);
        EXPECT_EQ(config->ComPort, stored);
        EXPECT_EQ(Stored().ComPort, stored);
    }
}

TEST_F(ConfigDialog, ButtonsAreDisabledWhileAProbeRuns)
{
    auto dialog = Open();
    dialog->cbPortaCom->setCurrentIndex(4); // no answer: the probe waits for its time-out
    bool testEnabled = true;
    bool scanEnabled = true;
    int opensDuringProbe = 0;
    // The 150 ms timer fires while btTestClick is still waiting for COM5's time-out, so both
    // buttons are read as disabled with one port open. The clicks and direct calls made from
    // inside must start nothing, leaving one open and one message.
    QTimer::singleShot(150, dialog.get(), [&] {
        testEnabled = dialog->btTest->isEnabled();
        scanEnabled = dialog->btAutoScan->isEnabled();
        opensDuringProbe = serial->OpenCount;
        // A second click inside the running probe starts nothing.
        dialog->btTest->click();
        dialog->btAutoScan->click();
        dialog->btTestClick();
        dialog->btAutoScanClick();
    });
    dialog->btTestClick();
    EXPECT_FALSE(testEnabled);
    EXPECT_FALSE(scanEnabled);
    EXPECT_EQ(opensDuringProbe, 1);
    EXPECT_EQ(serial->OpenCount, 1);
    EXPECT_EQ(box.Texts(), QStringList{QStringLiteral("No answer !")});
    EXPECT_TRUE(dialog->btTest->isEnabled());
    EXPECT_TRUE(dialog->btAutoScan->isEnabled());
}

TEST_F(ConfigDialog, AutoScanSelectsTheFoundPortWithoutSaving)
{
    auto dialog = Open();
    // The scan selects index 3 (COM 4) and reports it. It changes neither the in-memory nor the
    // stored port, and a following Annulla keeps port 3.
    QTest::mouseClick(dialog->btAutoScan, Qt::LeftButton);
    EXPECT_EQ(dialog->cbPortaCom->currentIndex(), 3);
    EXPECT_EQ(box.Texts(), QStringList{QStringLiteral("Acceptor on port COM 4")});
    EXPECT_EQ(config->ComPort, 3);
    EXPECT_EQ(Stored().ComPort, 3);
    QTest::mouseClick(dialog->btAnnulla, Qt::LeftButton);
    EXPECT_EQ(config->ComPort, 3);
}
