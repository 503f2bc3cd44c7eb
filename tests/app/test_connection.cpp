// Finding the server at start and keeping the long-lived connection.
#include "station_fixture.h"

#include "core/settings.h"
#include "core/wait.h"
#include "i18n/texttable.h"
#include "server/connection.h"

#include <QElapsedTimer>

using namespace vantor;
using namespace vantor::test;

namespace {

using Kind = FakeMessageBox::Kind;

// Loopback addresses where nothing listens: outside 127.0.0.x, which the
// tests' simulators use.
const QString kSilentA = QStringLiteral("127.0.2.1");
const QString kSilentB = QStringLiteral("127.0.2.2");
const QString kSilentC = QStringLiteral("127.0.2.3");

class ServerSearch : public StationTest
{
protected:
    void WriteSettings() override
    {
        StationTest::WriteSettings();
        WriteSetting(QStringLiteral("Misc"), QStringLiteral("Server"), configuredServer);
    }

    void ListComputers(const QStringList& names)
    {
        std::vector<TNetEntry> computers;
        for (const QString& n : names)
            computers.push_back(FakeNetworkList::Computer(n.toStdString()));
        network.tree[""] = {FakeNetworkList::Container("WORKGROUP")};
        network.tree["WORKGROUP"] = computers;
    }

    QString configuredServer;
};

} // namespace

// The configured server does not answer (or none is configured): the search
// tries the computers in order and takes the third, which answers.
TEST_F(ServerSearch, FindsTheThirdCandidate)
{
    struct Row
    {
        const char* name;
        QString configured;
        QList<Kind> kinds; // boxes before the handshake
    };
    const Row rows[] = {
        {"configured server silent", kSilentC, {Kind::Question, Kind::Plain, Kind::Plain}},
        {"no server configured", QString(), {Kind::Plain, Kind::Plain, Kind::Plain}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        configuredServer = row.configured;
        WriteSettings();
        box.shown.clear();
        box.answers = {true};
        terminated = false;
        ListComputers({kSilentA, kSilentB, sim.Address()});
        window.reset();
        acceptorModule.reset();
        const int announcements = static_cast<int>(Received(23).size());

        ASSERT_TRUE(StartStation()) << qPrintable(box.Texts().join(QLatin1Char('|')));
        const QStringList texts = box.Texts();
        ASSERT_EQ(texts.size(), row.kinds.size()) << qPrintable(texts.join(QLatin1Char('|')));
        for (int i = 0; i < row.kinds.size(); ++i)
            EXPECT_EQ(box.shown[i].kind, row.kinds[i]) << i;
        if (row.configured.isEmpty())
            EXPECT_EQ(texts[0], GetText(42) + QStringLiteral("."));
        else
            EXPECT_EQ(texts[0], GetText(258));
        EXPECT_EQ(texts[1], GetText(260));
        EXPECT_EQ(texts[2], GetText(259) + QStringLiteral(" \"") + sim.Address() + QStringLiteral("\""));
        // Saved, connected, announced once, and the handshake went to the found server.
        EXPECT_EQ(ReadSetting(QStringLiteral("Misc"), QStringLiteral("Server")), sim.Address());
        EXPECT_EQ(window->Config().Server, sim.Address());
        EXPECT_TRUE(window->Connection()->Connesso());
        EXPECT_EQ(window->Connection()->Socket()->Host, sim.Address());
        EXPECT_EQ(Received(23).size(), announcements + 1);
        EXPECT_FALSE(window->FRispostaHandShake.isEmpty());
    }
}

// The roads that end the start, and the one that goes on without the long-lived connection.
TEST_F(ServerSearch, GivingUp)
{
    struct Row
    {
        const char* name;
        QList<bool> answers;
        QStringList computers;
        bool ready;
        QList<int> questions; // text numbers asked, in order
    };
    const Row rows[] = {
        {"search finds nothing, configuration declined", {true, false}, {kSilentA}, false, {258, 45}},
        {"empty network, configuration declined", {true, false}, {}, false, {258, 45}},
        {"search declined, server unreachable for the handshake too", {false}, {kSilentA}, false, {258}},
    };
    configuredServer = kSilentC;
    WriteSettings();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.reset();
        acceptorModule.reset();
        box.shown.clear();
        box.answers = row.answers;
        terminated = false;
        ListComputers(row.computers);
        EXPECT_EQ(StartStation(), row.ready);
        EXPECT_EQ(terminated, !row.ready);
        // Only a successful start creates the print job monitor.
        EXPECT_EQ(window->MonitorStampa() != nullptr, row.ready);
        QStringList asked;
        for (const auto& s : box.shown)
            if (s.kind == Kind::Question)
                asked << s.text;
        QStringList expected;
        for (int n : row.questions)
            expected << GetText(n);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(ReadSetting(QStringLiteral("Misc"), QStringLiteral("Server")), kSilentC);
    }
}

// A server that goes away and comes back: the watchdog reconnects and the
// station announces itself again.
TEST_F(StationTest, WatchdogReconnectsAndAnnouncesAgain)
{
    ASSERT_TRUE(StartStation());
    ASSERT_EQ(Received(23).size(), 1);
    sim.Stop();
    EXPECT_TRUE(WaitFor([&] { return !window->Connection()->Connesso(); }, 10000));
    // Stays down while the server is away, retrying.
    WaitMs(2500);
    EXPECT_FALSE(window->Connection()->Connesso());
    ASSERT_TRUE(sim.Restart()) << qPrintable(sim.ErrorText());
    EXPECT_TRUE(WaitFor([&] { return Received(23).size() == 2; }, 20000)) << Received(23).size();
    EXPECT_TRUE(window->Connection()->Connesso());
    EXPECT_TRUE(box.shown.isEmpty()) << qPrintable(box.Texts().join(QLatin1Char('|')));
}
