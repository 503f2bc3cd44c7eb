/*
 * Runs the acceptor emulator on a pseudo-terminal, points only COM2 of twenty configured ports at
 * it, and drives the configuration dialog with real mouse clicks. The test checks three things:
 * auto scan moves the port combo to the emulator's port, the scan leaves the in-memory and
 * registry settings untouched, and only Conferma writes the new port.
 */
#include "coins/configdialog.h"

#include "coins/acceptor.h"
#include "core/inifile.h"
#include "core/registry_memory.h"
#include "core/settings.h"
#include "core/wait.h"
#include "server/netscan_fake.h"

#include "acceptorsim_process.h"
#include "fake_messagebox.h"
#include "langfixture.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

TEST(ConfigDialogPty, AutoScanFindsTheEmulatorAndSelectsItsPortWithoutSaving)
{
    TAcceptorSimProcess sim;
    // If the emulator fails to start, its collected output is joined into the failure message so
    // the cause can be read.
    ASSERT_TRUE(sim.Start()) << qPrintable(sim.Output().join(QLatin1Char('\n')));
    // COM2 is the emulator's pseudo-terminal; every other port does not exist.
    {
        TIniFile ini(SettingsFileName());
        for (int n = 1; n <= 20; ++n)
            ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(n),
                            n == 2 ? sim.PtyPath() : QStringLiteral("/nonexistent/vantor-tty%1").arg(n));
    }
    test::LoadStationLanguage(1, {}, test::DialogTexts());
    // The language is written after the station texts are loaded, so the dialog's messages come
    // out in English and match the expected box text.
    TIniFile(SettingsFileName())
        .WriteString(QStringLiteral("Misc"), QStringLiteral("Language"), QStringLiteral("eng"));
    TMemoryRegistry registry;
    TGettConfig config(registry);
    config.ComPort = 7;
    config.Save();
    FakeMessageBox box;
    TdmGettonieraUtils acceptor(CreateSerialPort(), box);
    FakeNetworkList network;

    TfrmGettonieraConfig dialog(config, acceptor, network, box);
    dialog.show();
    ProcessMessages();
    // ComPort 7 shows as index 6, and the found COM2 as index 1: the combo lists ports from COM1
    // at index 0.
    EXPECT_EQ(dialog.cbPortaCom->currentIndex(), 6);
    QTest::mouseClick(dialog.btAutoScan, Qt::LeftButton);
    EXPECT_EQ(dialog.cbPortaCom->currentIndex(), 1);
    EXPECT_EQ(box.Texts(), QStringList{QStringLiteral("Acceptor on port COM 2")});
    // The scan only changes the combo: the caller's config and a fresh read of the registry both
    // still hold 7, and the acceptor's port is left closed.
    EXPECT_EQ(config.ComPort, 7);
    EXPECT_EQ(TGettConfig(registry).ComPort, 7);
    EXPECT_FALSE(acceptor.SerialPort().IsOpen());

    // Test on the selected port answers too; Conferma then stores it.
    box.shown.clear();
    QTest::mouseClick(dialog.btTest, Qt::LeftButton);
    EXPECT_EQ(box.Texts(), QStringList{QStringLiteral("Acceptor on port COM 2")});
    QTest::mouseClick(dialog.btConferma, Qt::LeftButton);
    // A fresh TGettConfig reads the registry again, so this proves Conferma saved port 2 and is
    // not just reading the dialog's state.
    EXPECT_EQ(TGettConfig(registry).ComPort, 2);
}
