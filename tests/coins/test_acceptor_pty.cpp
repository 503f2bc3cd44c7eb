/*
 * Runs the acceptor code against a coin acceptor emulator reached through a pseudo-terminal. Each
 * test first maps COM port numbers in the settings file, with the emulator's terminal on one port
 * and paths that do not exist on the rest. It then calls the probe, the port scan, the start-up
 * check or the enable and inhibit commands. Each check covers the result, whether the serial port
 * was left open, the texts the fake message box collected and the frames the emulator received.
 * Emulator modes set by commands carry over from row to row within one test.
 */
#include "coins/acceptor.h"
#include "core/registry_memory.h"
#include "core/settings.h"
#include "i18n/texttable.h"

#include "acceptorsim_process.h"
#include "fake_messagebox.h"
#include "pty_support.h"

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

namespace {

// SetUp installs the language files, starts the emulator and builds the acceptor with the fake
// message box, so each test gets a fresh emulator and acceptor; a failed start stops the test and
// prints the emulator's output.
class AcceptorPty : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vantor::test::InstallLanguageFiles();
        ASSERT_TRUE(sim.Start()) << qPrintable(sim.Output().join(QLatin1Char('\n')));
        acceptor = std::make_unique<TdmGettonieraUtils>(CreateSerialPort(), messages);
    }

    TAcceptorSimProcess sim;
    FakeMessageBox messages;
    std::unique_ptr<TdmGettonieraUtils> acceptor;
};

} // namespace

TEST_F(AcceptorPty, ProbeSucceedsOnlyOnAnAnswerEndingInFD)
{
    vantor::test::MapPorts({{4, sim.PtyPath()}});
    struct Row
    {
        const char* name;
        QStringList commands; // to the emulator before the probe
        int port;
        bool expected;
    };
    // The late answer comes last: it would reach the next probe.
    const Row rows[] = {
        {"echo and acknowledge", {}, 4, true},
        {"echo without reply", {"silent on"}, 4, false},
        {"acknowledge without echo still ends in FD", {"silent off", "echo off"}, 4, true},
        {"port that does not exist", {"echo on"}, 5, false},
        {"answer after the time-out", {"late 700"}, 4, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each command must be acknowledged with "ok", or the row stops: a mode the emulator did
        // not take would make the expected probe result meaningless.
        for (const QString& c : row.commands)
            ASSERT_TRUE(sim.Command(c).startsWith(QLatin1String("ok")));
        EXPECT_EQ(acceptor->TestPorta(row.port), row.expected);
        // Whether the probe succeeds or not, it must close the port and show nothing.
        EXPECT_FALSE(acceptor->SerialPort().IsOpen());
        EXPECT_TRUE(messages.shown.isEmpty());
    }
}

TEST_F(AcceptorPty, ScanAndStartUpCheckFindTheAcceptorOnItsPort)
{
    vantor::test::MapPorts({{4, sim.PtyPath()}});
    EXPECT_EQ(acceptor->CercaGettoniera(), 4);
    EXPECT_FALSE(acceptor->SerialPort().IsOpen());

    TMemoryRegistry registry;
    TGettConfig config(registry);

    // On the configured port: nothing shown, the port left closed.
    config.ComPort = 4;
    acceptor->VerificaGettoniera(config);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_FALSE(acceptor->SerialPort().IsOpen());

    // On another port: found by the scan, stored, and opened with coins refused.
    config.ComPort = 2;
    // The port is saved as 2 first, so the 4 read back from a fresh TGettConfig below can only
    // come from the check storing the port it found.
    config.Save();
    // Dropping the earlier scan's frames makes the two awaited below this check's own.
    sim.ClearReceivedFrames();
    acceptor->VerificaGettoniera(config);
    EXPECT_EQ(messages.Texts(), (QStringList{GetText(267), GetText(268) + QStringLiteral(" 4")}));
    EXPECT_EQ(acceptor->FPortaCom, 4);
    EXPECT_EQ(config.ComPort, 4);
    EXPECT_EQ(TGettConfig(registry).ComPort, 4);
    EXPECT_TRUE(acceptor->SerialPort().IsOpen());
    ASSERT_TRUE(sim.WaitForFrames(2)); // the probe, then the inhibit command
    EXPECT_EQ(sim.ReceivedFrames().back(), cctalk::InhibitAll);
}

// The one full scan of COM1 to COM20 (about 8 s).
TEST_F(AcceptorPty, StartUpCheckWithoutAcceptorKeepsTheConfiguredPort)
{
    // Every port maps to a path that does not exist, so the scan finds nothing. The check must
    // then show texts 267 and 269, keep port 3 in memory and in the registry, and send the
    // emulator no frame.
    vantor::test::MapPorts({});
    TMemoryRegistry registry;
    TGettConfig config(registry);
    config.ComPort = 3;
    config.Save();
    acceptor->VerificaGettoniera(config);
    EXPECT_EQ(messages.Texts(), (QStringList{GetText(267), GetText(269)}));
    EXPECT_EQ(acceptor->FPortaCom, 3);
    EXPECT_EQ(TGettConfig(registry).ComPort, 3);
    EXPECT_FALSE(acceptor->SerialPort().IsOpen());
    EXPECT_TRUE(sim.ReceivedFrames().isEmpty());
}

TEST_F(AcceptorPty, EnableAndInhibitReachTheAcceptorByteForByte)
{
    vantor::test::MapPorts({{3, sim.PtyPath()}});
    acceptor->FPortaCom = 3;
    // False is the non-silent form (see port 6 below). After enabling, the emulator must accept a
    // coin; after DisabilitaMonete it must reject one, and the two frames must match exactly.
    ASSERT_TRUE(acceptor->AbilitaMonete(false));
    ASSERT_TRUE(sim.WaitForFrames(1));
    EXPECT_TRUE(sim.Command(QStringLiteral("coin 2")).contains(QLatin1String("accepted")));

    EXPECT_TRUE(acceptor->DisabilitaMonete());
    ASSERT_TRUE(sim.WaitForFrames(2));
    EXPECT_EQ(sim.ReceivedFrames(), (QList<QByteArray>{QByteArray::fromHex("020201E7FFFF16"),
                                                       QByteArray::fromHex("020201E7000014")}));
    EXPECT_TRUE(sim.Command(QStringLiteral("coin 2")).contains(QLatin1String("rejected")));
    EXPECT_TRUE(messages.shown.isEmpty());

    // A port that does not exist: text 283 unless silent.
    acceptor->FPortaCom = 6;
    EXPECT_FALSE(acceptor->AbilitaMonete(true));
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_FALSE(acceptor->AbilitaMonete(false));
    EXPECT_EQ(messages.Texts(), QStringList{GetText(283) + QStringLiteral(" !")});
    // Inhibiting a closed port fails silently and still reports true.
    EXPECT_TRUE(acceptor->DisabilitaMonete());
}
