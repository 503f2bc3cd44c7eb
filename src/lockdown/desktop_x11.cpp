// The shell desktop of an X11 session: desktop and dock windows hidden while
// the station runs, folder windows asked to close. Windows of the station's
// own process are never touched.
#include "lockdown/desktop_x11.h"

#include "lockdown/xcbsupport_x11.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <unistd.h>

namespace vantor {

namespace {

Q_LOGGING_CATEGORY(lcX11, "vantor.lockdown")

class TX11Desktop final : public IShellDesktop
{
public:
    // The atom ids are fetched once here and kept in fields, so every later property read and
    // client message reuses them; the object owns the connection for its whole life.
    explicit TX11Desktop(std::unique_ptr<x11::TConnection> conn) : FX(std::move(conn))
    {
        FWindowType = FX->Atom("_NET_WM_WINDOW_TYPE");
        FTypeDesktop = FX->Atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        FTypeDock = FX->Atom("_NET_WM_WINDOW_TYPE_DOCK");
        FPid = FX->Atom("_NET_WM_PID");
        FClientList = FX->Atom("_NET_CLIENT_LIST");
        FCloseWindow = FX->Atom("_NET_CLOSE_WINDOW");
        FSupported = FX->Atom("_NET_SUPPORTED");
        FProtocols = FX->Atom("WM_PROTOCOLS");
        FDeleteWindow = FX->Atom("WM_DELETE_WINDOW");
    }

    // Desktop windows and dock windows each have their own hidden list, so showing one kind maps
    // back only the windows this object hid of that kind.
    void EnableDesktopIcons(bool enable) override { Show(FTypeDesktop, enable, FHiddenDesktops); }
    // Nothing to do here: the dock windows as a whole are handled by ShowTaskbar.
    void EnableStartButton(bool) override {}
    void ShowTaskbar(bool show) override { Show(FTypeDock, show, FHiddenDocks); }

    int CloseFolderWindows(const QStringList& classes) override
    {
        // Read once per call: whether the window manager lists _NET_CLOSE_WINDOW in _NET_SUPPORTED
        // decides how every matching window is asked to close.
        const bool wmCloses = FX->Cardinals(FX->Root(), FSupported, XCB_ATOM_ATOM).contains(FCloseWindow);
        int asked = 0;
        for (xcb_window_t w : TopLevels()) {
            // The class part of WM_CLASS must equal one of the given names exactly, since
            // QStringList::contains compares case-sensitively by default.
            if (Own(w) || !classes.contains(ClassOf(w)))
                continue;
            if (wmCloses)
                SendNetClose(w);
            else
                SendDelete(w);
            // The count is of requests sent, not of windows that actually closed.
            ++asked;
        }
        // xcb buffers requests; the flush sends them all before the count is returned.
        xcb_flush(FX->Conn());
        return asked;
    }

    void EndShellAtExit() override {}

    void ShowHiddenWindows(const QList<quint64>& ids) override
    {
        // The ids were widened from xcb_window_t, which is 32 bits, when BeforeHide reported them,
        // so narrowing gives back the same window. They are not added to the hidden lists.
        for (quint64 id : ids)
            Map(static_cast<xcb_window_t>(id));
        xcb_flush(FX->Conn());
    }

private:
    // Top-level windows: root's children, one level below them (window
    // manager frames), and the manager's client list.
    QList<xcb_window_t> TopLevels()
    {
        // Example: root children A (a frame) holding client B, and a client list of [B, C], give
        // [A, B, C]; the client list adds only windows not already seen.
        QList<xcb_window_t> windows;
        const QList<xcb_window_t> children = Children(FX->Root());
        for (xcb_window_t w : children) {
            windows.append(w);
            for (xcb_window_t inner : Children(w))
                windows.append(inner);
        }
        for (quint32 w : FX->Cardinals(FX->Root(), FClientList, XCB_ATOM_WINDOW))
            if (!windows.contains(w))
                windows.append(w);
        return windows;
    }

    QList<xcb_window_t> Children(xcb_window_t window)
    {
        QList<xcb_window_t> list;
        // A failed query, such as for a window that is already gone, gives a null reply and so an
        // empty list; std::free of null does nothing.
        xcb_query_tree_reply_t* reply =
            xcb_query_tree_reply(FX->Conn(), xcb_query_tree(FX->Conn(), window), nullptr);
        if (reply) {
            const xcb_window_t* children = xcb_query_tree_children(reply);
            for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
                list.append(children[i]);
        }
        std::free(reply);
        return list;
    }

    bool Own(xcb_window_t w)
    {
        const QList<quint32> pid = FX->Cardinals(w, FPid, XCB_ATOM_CARDINAL);
        // Only the first _NET_WM_PID value counts. A window without the property is never treated
        // as the station's own, so it stays a candidate.
        return !pid.isEmpty() && pid.first() == static_cast<quint32>(getpid());
    }

    bool Viewable(xcb_window_t w)
    {
        xcb_get_window_attributes_reply_t* reply =
            xcb_get_window_attributes_reply(FX->Conn(), xcb_get_window_attributes(FX->Conn(), w), nullptr);
        // A null reply counts as not viewable. A window that is mapped but has an unmapped
        // ancestor still counts as shown.
        const bool viewable = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(reply);
        return viewable;
    }

    // The class part of WM_CLASS (instance NUL class NUL).
    QString ClassOf(xcb_window_t w)
    {
        // Example: "files\0Files\0" has its first NUL at 5, leaving "Files\0", which is cut to
        // "Files". Without any NUL the result is empty.
        const QByteArray wmClass = FX->Bytes(w, XCB_ATOM_WM_CLASS);
        const int nul = wmClass.indexOf('\0');
        if (nul < 0)
            return QString();
        QByteArray cls = wmClass.mid(nul + 1);
        const int end = cls.indexOf('\0');
        if (end >= 0)
            cls.truncate(end);
        return QString::fromLocal8Bit(cls);
    }

    void Show(xcb_atom_t type, bool show, QList<xcb_window_t>& hidden)
    {
        // Only windows this object unmapped are mapped again, and then they are forgotten; windows
        // the shell had already unmapped are left as they are.
        if (show) {
            for (xcb_window_t w : hidden)
                Map(w);
            hidden.clear();
            xcb_flush(FX->Conn());
            return;
        }
        // A window qualifies if it is not the station's own, is not already hidden, lists the
        // wanted type among its _NET_WM_WINDOW_TYPE atoms, and is mapped now.
        QList<xcb_window_t> found;
        for (xcb_window_t w : TopLevels())
            if (!Own(w) && !hidden.contains(w) &&
                FX->Cardinals(w, FWindowType, XCB_ATOM_ATOM).contains(type) && Viewable(w))
                found.append(w);
        // When nothing matches there is no callback, no flush and no log entry.
        if (found.isEmpty())
            return;
        // The ids go out before any unmap, so if the station ends partway through, the state file
        // already holds them for ShowHiddenWindows.
        if (BeforeHide) {
            QList<quint64> ids;
            for (xcb_window_t w : found)
                ids.append(w);
            BeforeHide(ids);
        }
        // Because the candidate test skips windows already in `hidden`, repeated hide calls never
        // add the same id twice.
        for (xcb_window_t w : found) {
            xcb_unmap_window(FX->Conn(), w);
            hidden.append(w);
        }
        xcb_flush(FX->Conn());
        qCInfo(lcX11) << "lockdown: hid" << found.size() << "desktop or panel windows";
    }

    void Map(xcb_window_t w)
    {
        // A window that is gone meanwhile gives an error that nobody waits for.
        xcb_map_window(FX->Conn(), w);
    }

    void SendNetClose(xcb_window_t w)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = FCloseWindow;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = 2; // a direct request, as from a pager
        // The request goes to the root window with the substructure masks, where the window
        // manager listens for it; event.window names the target.
        xcb_send_event(FX->Conn(), 0, FX->Root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&event));
    }

    void SendDelete(xcb_window_t w)
    {
        // With no manager to act on _NET_CLOSE_WINDOW, the window is asked itself.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = FProtocols;
        event.data.data32[0] = FDeleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent straight to the window with no event mask, so only the client that owns it receives
        // the message.
        xcb_send_event(FX->Conn(), 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // Observers of the root (and managers that start later) still see the EWMH request.
        SendNetClose(w);
    }

    std::unique_ptr<x11::TConnection> FX;
    xcb_atom_t FWindowType, FTypeDesktop, FTypeDock, FPid, FClientList, FCloseWindow, FSupported, FProtocols,
        FDeleteWindow;
    // The windows this object unmapped, kept until the matching show call maps them back.
    QList<xcb_window_t> FHiddenDesktops;
    QList<xcb_window_t> FHiddenDocks;
};

} // namespace

std::unique_ptr<IShellDesktop> CreateX11Desktop()
{
    auto conn = std::make_unique<x11::TConnection>();
    // The null result makes CreateShellDesktop fall back to a desktop that does nothing.
    if (!conn->Valid()) {
        qCWarning(lcX11) << "lockdown: the X11 display cannot be opened; the desktop is not locked";
        return nullptr;
    }
    return std::make_unique<TX11Desktop>(std::move(conn));
}

} // namespace vantor
