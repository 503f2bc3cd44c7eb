/*
 * Tests network discovery. EnumeraRete walks a FakeNetworkList tree: keys are container names, ""
 * is the root, and opened records each name in the order it was opened. The tests cover a
 * container that lists itself, ScansioneRete's progress window and quiet mode, ParseAvahiBrowse
 * turning browse output into host names or addresses, and the platform list staying empty when no
 * directory service is present.
 */
#include "server/netscan.h"
#include "server/netscan_fake.h"

#include "fake_messagebox.h"
#include "langfixture.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantor;
using vantor::test::FakeMessageBox;

TEST(NetworkScan, EnumeraReteWalksContainersAndListsComputers)
{
    FakeNetworkList net;
    // The root holds one container, whose two children are the actual work groups.
    net.tree[""] = {FakeNetworkList::Container("Microsoft Windows Network", 0)};
    net.tree["Microsoft Windows Network"] = {FakeNetworkList::Container("UFFICIO"),
                                             FakeNetworkList::Container("SALA")};
    TNetEntry share = FakeNetworkList::Computer("\\\\PC01\\stampe");
    share.Type = 1; // a disk share shown as a server is not a computer
    net.tree["UFFICIO"] = {FakeNetworkList::Computer("\\\\PC07"), share,
                           FakeNetworkList::Computer("\\\\SERVER")};
    // SALA cannot be opened: it is skipped.
    TNetEntry noName = FakeNetworkList::Computer("");
    // EXTRA holds a name without leading backslashes and an entry with an empty name; the expected
    // list shows the first as "PC07" and the second as an empty entry.
    net.tree["EXTRA"] = {FakeNetworkList::Computer("PC07"), noName};
    net.tree[""].push_back(FakeNetworkList::Container("EXTRA"));

    // The list is appended to, not cleared, so "kept" stays first. The leading backslashes of
    // "\\PC07" are stripped, and the share typed 1 is left out.
    QStringList list{QStringLiteral("kept")};
    EnumeraRete(net, nullptr, list);
    // UFFICIO's computers come before EXTRA's; SALA is opened but has no entry in the tree, so it
    // adds nothing.
    EXPECT_EQ(list, (QStringList{"kept", "PC07", "SERVER", "PC07", ""}));
    // Computers are never opened as containers.
    EXPECT_EQ(net.opened,
              (std::vector<std::string>{"", "Microsoft Windows Network", "UFFICIO", "SALA", "EXTRA"}));
}

TEST(NetworkScan, AContainerInsideItselfDoesNotWalkForEver)
{
    FakeNetworkList net;
    net.tree[""] = {FakeNetworkList::Container("LOOP")};
    // LOOP lists itself among its own entries; the test only bounds the list below 100, so any
    // walk that stops passes.
    net.tree["LOOP"] = {FakeNetworkList::Container("LOOP"), FakeNetworkList::Computer("PC1")};
    QStringList list;
    EnumeraRete(net, nullptr, list);
    EXPECT_FALSE(list.isEmpty());
    EXPECT_LT(list.size(), 100);
}

TEST(NetworkScan, ScansioneReteClearsAndShowsItsWindowUnlessQuiet)
{
    test::LoadStationLanguage(1, {"frmEsploraRete.lbTitolo.Caption.eng=Scanning the network..."}, {});
    FakeNetworkList net;
    net.tree[""] = {FakeNetworkList::Computer("\\\\PC1")};
    FakeMessageBox box;

    QStringList quiet{QStringLiteral("old")};
    // In quiet mode the old entries stay and the found computer is appended; the loud call below
    // starts from an empty list.
    ScansioneRete(net, box, quiet, true);
    EXPECT_EQ(quiet, (QStringList{"old", "PC1"}));

    // While the scan runs its window is on the screen, translated.
    QString shownText;
    // Wraps the fake network so that on every Open it looks for a visible top-level frmEsploraRete
    // and copies its lbTitolo text, then forwards the call. This proves the window is on screen
    // and already translated while the walk runs.
    struct Probe final : INetworkList
    {
        INetworkList* inner;
        QString* text;
        bool Open(const TNetEntry* c, std::vector<TNetEntry>& e) override
        {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == QLatin1String("frmEsploraRete"))
                    *text = w->findChild<QLabel*>(QStringLiteral("lbTitolo"))->text();
            return inner->Open(c, e);
        }
    } probe;
    probe.inner = &net;
    probe.text = &shownText;
    QStringList loud{QStringLiteral("old")};
    ScansioneRete(probe, box, loud, false);
    EXPECT_EQ(loud, (QStringList{"PC1"}));
    EXPECT_EQ(shownText, QStringLiteral("Scanning the network..."));
    // After the scan the busy cursor has been taken off again and no message was raised.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(box.shown.isEmpty());
}

TEST(NetworkScan, ParseAvahiBrowse)
{
    // Fields are separated by ";": event, interface, protocol, service name with a bracketed
    // address, type and domain; "=" lines also carry the resolved host and address. Each computer
    // appears once. A "-" line drops its entry, "\032" becomes a space, and the "garbage" line is
    // ignored.
    const QByteArray output = "+;eth0;IPv6;pc07 [52:54:00:12:34:56];_workstation._tcp;local\n"
                              "+;eth0;IPv4;pc07 [52:54:00:12:34:56];_workstation._tcp;local\n"
                              "+;eth0;IPv4;Sala\\032Giochi [00:11:22:33:44:55];_workstation._tcp;local\n"
                              "=;eth0;IPv4;other [00:00:00:00:00:01];_workstation._tcp;local;other.local;"
                              "10.0.0.1;9;\n"
                              "-;eth0;IPv4;gone [00:00:00:00:00:02];_workstation._tcp;local\n"
                              "+;lo;IPv4;server;_workstation._tcp;local\n"
                              "=;eth0;IPv4;pc07 [52:54:00:12:34:56];_workstation._tcp;local;pc07.local;"
                              "10.0.0.7;9;\n"
                              "=;eth0;IPv6;pc07 [52:54:00:12:34:56];_workstation._tcp;local;pc07.local;"
                              "fe80::1;9;\n"
                              "garbage\n";
    // Names this computer resolves: pc07.local (mDNS at work) and nothing else.
    const auto mdns = [](const QString& host) {
        return host == QLatin1String("pc07.local") ? QStringLiteral("10.0.0.7") : QString();
    };
    EXPECT_EQ(ParseAvahiBrowse(output, mdns),
              (QStringList{"pc07.local", "Sala Giochi.local", "10.0.0.1", "server.local"}));
    // Without mDNS the resolved computers are reached by their addresses.
    const auto none = [](const QString&) { return QString(); };
    // With a resolver that knows nothing, pc07 falls back to its reported IPv4 address, 10.0.0.7.
    EXPECT_EQ(ParseAvahiBrowse(output, none),
              (QStringList{"10.0.0.7", "Sala Giochi.local", "10.0.0.1", "server.local"}));
}

TEST(NetworkScan, PlatformListIsEmptyWithoutADirectoryService)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows list enumerates the real network";
#else
    // A running Avahi daemon would make the platform list read the real network, so the test only
    // runs without its socket.
    if (QFileInfo::exists(QStringLiteral("/run/avahi-daemon/socket")))
        GTEST_SKIP() << "an Avahi daemon runs here; the test would read the real network";
    auto net = CreateNetworkList();
    QStringList list;
    EnumeraRete(*net, nullptr, list);
    EXPECT_TRUE(list.isEmpty());
#endif
}
