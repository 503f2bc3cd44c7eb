// The built station on a real X server (Xvfb): its key grabs, the hidden dock
// and the closed folder windows, seen by an X client of the test's own.
#include "core/wait.h"
#include "lockdown/lockdown.h"

#include "station_fixture.h"
#include "testenv.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantor;
using namespace vantor::test;

namespace {

// Path of the station executable, taken from a build definition.
const QString kProgram = QStringLiteral(VANTOR_STATION_PROGRAM);

// Keysyms of the keys the station is expected to grab. Delete and A are used only as controls that
// must stay free.
constexpr xcb_keysym_t kTab = 0xff09, kReturn = 0xff0d, kEscape = 0xff1b, kF4 = 0xffc1, kMenu = 0xff67,
                       kSuperL = 0xffeb, kSuperR = 0xffec, kDelete = 0xffff, kA = 0x61;
// Modifier masks as this test uses them: Mod1 as Alt and Mod2 as NumLock.
constexpr uint16_t kAlt = XCB_MOD_MASK_1, kCtrl = XCB_MOD_MASK_CONTROL, kNumLock = XCB_MOD_MASK_2,
                   kCapsLock = XCB_MOD_MASK_LOCK;

struct Combo
{
    const char* name;
    xcb_keysym_t key;
    uint16_t mods;
};
// Combinations that must be held while the station runs; the Super keys and Menu are held with no
// modifier.
const Combo kBlocked[] = {{"Alt+Tab", kTab, kAlt},       {"Alt+Esc", kEscape, kAlt},
                          {"Alt+F4", kF4, kAlt},         {"Ctrl+Esc", kEscape, kCtrl},
                          {"Alt+Return", kReturn, kAlt}, {"Super_L", kSuperL, 0},
                          {"Super_R", kSuperR, 0},       {"Menu", kMenu, 0}};
// An X passive grab matches the exact modifier state, so each combination is tried under all four
// NumLock/CapsLock states.
const uint16_t kLockVariants[] = {0, kNumLock, kCapsLock, kNumLock | kCapsLock};

// The test's own X client.
class Client
{
public:
    // On a failed connection it returns early with symbols left null, which is what makes Ok()
    // false.
    explicit Client(const QByteArray& display)
    {
        conn = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(conn))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        symbols = xcb_key_symbols_alloc(conn);
        // Selecting substructure events on the root lets this client see client messages sent to
        // the root with that mask, such as _NET_CLOSE_WINDOW.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn);
    }
    ~Client()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
        xcb_disconnect(conn);
    }
    bool Ok() const { return !xcb_connection_has_error(conn) && symbols; }

    // Synchronous intern of an atom; XCB_NONE when there is no reply.
    xcb_atom_t Atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(
            conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }
    // First keycode bound to the keysym, or 0 when the keyboard map has none.
    xcb_keycode_t Code(xcb_keysym_t sym)
    {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    // True when the grab is ours (and it is let go at once); false on BadAccess.
    bool GrabKey(xcb_keysym_t sym, uint16_t mods)
    {
        // xcb_request_check waits for the server's answer to the checked grab. A successful grab
        // is undone at once, so probing never leaves a grab behind that would block the station.
        const xcb_keycode_t code = Code(sym);
        xcb_generic_error_t* e = xcb_request_check(
            conn, xcb_grab_key_checked(conn, 1, root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (e) {
            std::free(e);
            return false;
        }
        xcb_ungrab_key(conn, code, root, mods);
        xcb_flush(conn);
        return true;
    }
    bool GrabButton(uint8_t button, uint16_t mods)
    {
        // Same probe for a pointer button on the root, with no confine window and no cursor.
        xcb_generic_error_t* e = xcb_request_check(
            conn, xcb_grab_button_checked(conn, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC,
                                          XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, button, mods));
        if (e) {
            std::free(e);
            return false;
        }
        xcb_ungrab_button(conn, button, root, mods);
        xcb_flush(conn);
        return true;
    }
    // The names of the blocked combinations (with each lock variant) that this client could grab.
    QStringList Grabbable()
    {
        // Names look like "Alt+Tab/<lock variant in decimal>". An empty list means the station
        // holds every combination in every lock state.
        QStringList names;
        for (const Combo& c : kBlocked)
            for (uint16_t v : kLockVariants)
                if (GrabKey(c.key, c.mods | v))
                    names << QStringLiteral("%1/%2").arg(QLatin1String(c.name)).arg(v);
        // Button 3 is the right button, probed under the same four lock variants.
        for (uint16_t v : kLockVariants)
            if (GrabButton(3, v))
                names << QStringLiteral("right button/%1").arg(v);
        return names;
    }
    // Every name in the same order Grabbable builds them, so it equals Grabbable's result when no
    // other client holds anything.
    static QStringList AllBlocked()
    {
        QStringList names;
        for (const Combo& c : kBlocked)
            for (uint16_t v : kLockVariants)
                names << QStringLiteral("%1/%2").arg(QLatin1String(c.name)).arg(v);
        for (uint16_t v : kLockVariants)
            names << QStringLiteral("right button/%1").arg(v);
        return names;
    }

    // Creates a mapped 100x30 top-level window whose WM_PROTOCOLS lists WM_DELETE_WINDOW, so it
    // can be asked to close. The dock flag adds the dock window type the station is expected to
    // hide.
    xcb_window_t Window(const char* wmClass, bool dock)
    {
        const xcb_window_t w = xcb_generate_id(conn);
        const uint32_t values[] = {0};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, root, 10, 10, 100, 30, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
        // WM_CLASS is two NUL-terminated strings, instance then class. "Thunar" becomes "thunar"
        // and "Thunar", the class matching a folder class the station closes.
        const QByteArray cls = QByteArray(wmClass).toLower() + '\0' + QByteArray(wmClass) + '\0';
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(cls.size()), cls.constData());
        const xcb_atom_t del = Atom("WM_DELETE_WINDOW");
        xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &del);
        if (dock) {
            const xcb_atom_t type = Atom("_NET_WM_WINDOW_TYPE_DOCK");
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, w, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                                32, 1, &type);
        }
        xcb_map_window(conn, w);
        xcb_flush(conn);
        return w;
    }
    bool Mapped(xcb_window_t w)
    {
        auto* r = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr);
        // Both viewable and unviewable count as mapped; a missing reply counts as unmapped.
        const bool mapped = r && r->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(r);
        return mapped;
    }
    // Windows asked to close (_NET_CLOSE_WINDOW seen on the root, or WM_DELETE_WINDOW received).
    QList<xcb_window_t> CloseRequests()
    {
        // Drains all pending events. closed keeps what earlier calls found, so later calls still
        // report windows seen before.
        const xcb_atom_t netClose = Atom("_NET_CLOSE_WINDOW");
        const xcb_atom_t del = Atom("WM_DELETE_WINDOW");
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn)) {
            // The high bit marks events delivered by SendEvent; it is masked off so sent client
            // messages are recognised.
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                if (m->type == netClose || m->data.data32[0] == del)
                    if (!closed.contains(m->window))
                        closed << m->window;
            }
            std::free(e);
        }
        return closed;
    }
    // The mapped top-level window of a process.
    xcb_window_t WindowOf(qint64 pid)
    {
        // Checks the root's children for a _NET_WM_PID equal to pid and returns the first mapped
        // match, or XCB_NONE.
        const xcb_atom_t pidAtom = Atom("_NET_WM_PID");
        xcb_window_t found = XCB_NONE;
        auto* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* p = xcb_get_property_reply(
                conn, xcb_get_property(conn, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (p && xcb_get_property_value_length(p) == 4 &&
                *static_cast<uint32_t*>(xcb_get_property_value(p)) == static_cast<uint32_t>(pid) &&
                Mapped(children[i]))
                found = children[i];
            std::free(p);
        }
        std::free(tree);
        return found;
    }
    // Sends a key press and release through XTest for each character, with '\r' typed as Return.
    // Other characters are cast straight to keysyms and no Shift is sent, so the text should be
    // lowercase ASCII. The 30 ms pause gives the station time to handle each key.
    void Type(const QByteArray& text)
    {
        for (char ch : text) {
            const xcb_keycode_t code = Code(ch == '\r' ? kReturn : static_cast<xcb_keysym_t>(ch));
            xcb_test_fake_input(conn, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_test_fake_input(conn, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, root, 0, 0, 0);
            xcb_flush(conn);
            SleepMs(30);
        }
    }

    xcb_connection_t* conn = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t* symbols = nullptr;
    QList<xcb_window_t> closed;
};

// Each test gets its own Xvfb, a test client on it, and slots for the station and an optional
// window manager.
class X11StationTest : public StationTest
{
protected:
    void SetUp() override
    {
        // Without Xvfb the test is skipped rather than failed.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        StationTest::SetUp();
        // A display number of this test's own, like its loopback address.
        const int number = 300 + static_cast<int>(qHash(CurrentTestLoopback()) % 500);
        display = QByteArray(":") + QByteArray::number(number);
        // A socket or lock file left on the same number would stop Xvfb or satisfy the socket wait
        // below too early.
        QFile::remove(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
        QFile::remove(QStringLiteral("/tmp/.X%1-lock").arg(number));
        xvfb.start(QStringLiteral("Xvfb"),
                   {QString::fromLatin1(display), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(xvfb.waitForStarted(10000));
        // The display is usable once its socket file exists.
        ASSERT_TRUE(
            WaitFor([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }, 15000));
        client = std::make_unique<Client>(display);
        ASSERT_TRUE(client->Ok());
    }
    void TearDown() override
    {
        // The station and window manager are killed before the client and Xvfb go, so neither
        // outlives the server.
        for (QProcess* p : {&station, &wm})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        client.reset();
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
        StationTest::TearDown();
    }

    // Starts the station on the display; true once it is ready for a login.
    bool StartProgram()
    {
        // Runs the station on the test display with the Qt xcb platform. It succeeds only if
        // stderr shows the ready line while the process is still running; stderr is kept for
        // failure messages.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        stationErr.clear();
        station.setProcessEnvironment(env);
        station.start(kProgram, {});
        if (!station.waitForStarted(10000))
            return false;
        return WaitFor(
                   [&] {
                       stationErr += station.readAllStandardError();
                       return stationErr.contains("ready for a login") ||
                              station.state() != QProcess::Running;
                   },
                   60000) &&
               station.state() == QProcess::Running;
    }
    // Ends the station with a signal; its exit code, -1 when it did not end normally.
    int Signal(int signal)
    {
        ::kill(static_cast<pid_t>(station.processId()), signal);
        // Gives -1 on timeout or on an abnormal end such as SIGKILL, otherwise the exit code.
        if (!station.waitForFinished(30000))
            return -1;
        stationErr += station.readAllStandardError();
        return station.exitStatus() == QProcess::NormalExit ? station.exitCode() : -1;
    }

    QByteArray display;
    QProcess xvfb;
    QProcess wm;
    QProcess station;
    QByteArray stationErr;
    std::unique_ptr<Client> client;
};

} // namespace

// While running, the station holds every blocked combination, hides the dock, asks the folder
// window to close and keeps its state file. A signal-driven exit undoes all of it.
TEST_F(X11StationTest, GrabsDockAndFolderWindowsWhileTheStationRuns)
{
    const xcb_window_t dock = client->Window("Panel", true);
    const xcb_window_t folder = client->Window("Thunar", false);
    const xcb_window_t other = client->Window("XTerm", false);
    // Baseline: before the station starts, the test client can grab every blocked combination.
    ASSERT_EQ(client->Grabbable(), Client::AllBlocked());

    ASSERT_TRUE(StartProgram()) << stationErr.constData();
    // While the station runs, none of them can be grabbed by another client.
    EXPECT_EQ(client->Grabbable(), QStringList()) << stationErr.constData();
    // Negative controls: nothing else is held.
    EXPECT_TRUE(client->GrabKey(kDelete, kCtrl | kAlt));
    EXPECT_TRUE(client->GrabKey(kA, 0));
    EXPECT_TRUE(client->GrabKey(kA, kAlt));
    EXPECT_TRUE(client->GrabButton(1, 0));
    // Only the dock is hidden; an ordinary window stays mapped.
    EXPECT_FALSE(client->Mapped(dock));
    EXPECT_TRUE(client->Mapped(other));
    // The close request may arrive after start-up, so it is polled for up to 5 s.
    EXPECT_TRUE(WaitFor([&] { return client->CloseRequests().contains(folder); }, 5000));
    EXPECT_FALSE(client->CloseRequests().contains(other));
    EXPECT_FALSE(client->CloseRequests().contains(dock));
    // The state file exists while the lockdown is in force.
    EXPECT_TRUE(QFile::exists(LockdownStateFileName()));

    // Typed text reaches the user-name field: the login it makes reaches the server.
    const xcb_window_t own = client->WindowOf(station.processId());
    ASSERT_NE(own, static_cast<xcb_window_t>(XCB_NONE));
    // Focus goes to the station's own window so the typed keys reach it.
    xcb_set_input_focus(client->conn, XCB_INPUT_FOCUS_POINTER_ROOT, own, XCB_CURRENT_TIME);
    xcb_flush(client->conn);
    SleepMs(300);
    // A name, Return, a password, Return: the login is sent to the fixture's server.
    client->Type("mario\rsegreta\r");
    // Polls what the fixture's server received until something arrives.
    EXPECT_TRUE(WaitFor([&] { return !Received(19).isEmpty(); }, 10000));
    EXPECT_TRUE(!Received(19).isEmpty() && Received(19).first().contains("mario"));

    // SIGTERM ends the station normally with code 0, and the grabs, dock and state file are all
    // undone.
    EXPECT_EQ(Signal(SIGTERM), 0) << stationErr.constData();
    EXPECT_EQ(client->Grabbable(), Client::AllBlocked());
    EXPECT_TRUE(client->Mapped(dock));
    EXPECT_FALSE(QFile::exists(LockdownStateFileName()));
}

// After SIGKILL the dock stays hidden and the state file remains. The next station started and
// ended with SIGHUP, or the --restore-desktop switch alone, maps the dock again and removes the
// file.
TEST_F(X11StationTest, AfterAKillTheNextStationGivesTheDockBack)
{
    const xcb_window_t dock = client->Window("Panel", true);
    ASSERT_TRUE(StartProgram()) << stationErr.constData();
    EXPECT_FALSE(client->Mapped(dock));
    // A killed station has no normal exit, so Signal gives -1.
    EXPECT_EQ(Signal(SIGKILL), -1);
    // The grabs die with the client (once the X server has seen its connection
    // close); the hidden dock stays hidden.
    EXPECT_TRUE(WaitFor([&] { return client->Grabbable() == Client::AllBlocked(); }, 5000));
    EXPECT_FALSE(client->Mapped(dock));
    // The state file survives the kill; the later steps expect the dock to be restored while it is
    // present.
    EXPECT_TRUE(QFile::exists(LockdownStateFileName()));

    // A new station keeps the dock hidden while it runs.
    ASSERT_TRUE(StartProgram()) << stationErr.constData();
    EXPECT_FALSE(client->Mapped(dock));
    EXPECT_EQ(Signal(SIGHUP), 0) << stationErr.constData();
    EXPECT_TRUE(client->Mapped(dock));
    EXPECT_FALSE(QFile::exists(LockdownStateFileName()));

    // The operator's switch does the same without starting the station.
    ASSERT_TRUE(StartProgram()) << stationErr.constData();
    EXPECT_EQ(Signal(SIGKILL), -1);
    EXPECT_FALSE(client->Mapped(dock));
    QProcess restore;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    restore.setProcessEnvironment(env);
    // Runs without QT_QPA_PLATFORM and must finish within 30 s with code 0.
    restore.start(kProgram, {QStringLiteral("--restore-desktop")});
    ASSERT_TRUE(restore.waitForFinished(30000));
    EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().constData();
    EXPECT_TRUE(client->Mapped(dock));
    EXPECT_FALSE(QFile::exists(LockdownStateFileName()));
}

TEST_F(X11StationTest, AWindowManagerHoldingAltTabLeavesTheOtherGrabs)
{
    // Needs openbox as a window manager that holds Alt+Tab before the station starts.
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "openbox is not installed";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    // Its default bindings and theme come from the system's folders.
    env.insert(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    env.insert(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
    wm.setProcessEnvironment(env);
    wm.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(wm.waitForStarted(10000));
    // Openbox is up once it holds Alt+Tab.
    ASSERT_TRUE(WaitFor([&] { return !client->GrabKey(kTab, kAlt); }, 15000))
        << wm.readAllStandardError().constData() << wm.readAllStandardOutput().constData() << wm.state();

    ASSERT_TRUE(StartProgram()) << stationErr.constData();
    // The station reports each combination it cannot grab and keeps running instead of stopping.
    EXPECT_TRUE(stationErr.contains("cannot block Alt+Tab")) << stationErr.constData();
    EXPECT_FALSE(stationErr.contains("cannot block Ctrl+Esc")) << stationErr.constData();
    // The rest is the station's.
    EXPECT_FALSE(client->GrabKey(kEscape, kCtrl));
    EXPECT_FALSE(client->GrabKey(kSuperL, kNumLock));
    // Right button, Ctrl+Esc and Super_L under NumLock are still held by the station despite the
    // lost Alt+Tab.
    EXPECT_FALSE(client->GrabButton(3, 0));
    EXPECT_EQ(station.state(), QProcess::Running);
    // SIGINT also ends the station normally with code 0.
    EXPECT_EQ(Signal(SIGINT), 0) << stationErr.constData();
}
