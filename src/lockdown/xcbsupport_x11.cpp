/*
 * Opens a private xcb connection to the default display and wraps the reads the lockdown needs:
 * interning atoms, reading 32-bit and 8-bit window properties, and discarding queued events. The
 * constructor leaves FConn null when the connection fails or the named screen is missing. The
 * other methods pass FConn straight to xcb, so callers must check Valid() first. Each xcb reply is
 * heap-allocated and freed with std::free once its data is copied.
 */
#include "lockdown/xcbsupport_x11.h"

#include <cstdlib>
#include <cstring>

namespace vantor::x11 {

TConnection::TConnection()
{
    // xcb_connect sets screenNumber to the screen that DISPLAY names, e.g. 1 for ":0.1".
    int screenNumber = 0;
    xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
    // A failed connect can still return an object flagged by xcb_connection_has_error, and that
    // object must still be disconnected.
    if (!conn || xcb_connection_has_error(conn)) {
        if (conn)
            xcb_disconnect(conn);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    // Steps through the roots to the DISPLAY screen: screen 1 steps once. If the setup lists fewer
    // screens, rem reaches 0 and the connection is dropped.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(conn);
        return;
    }
    // FConn is set only after a root is found, so Valid() also means FRoot is a real root window.
    FConn = conn;
    FRoot = it.data->root;
}

TConnection::~TConnection()
{
    if (FConn)
        xcb_disconnect(FConn);
}

xcb_atom_t TConnection::Atom(const char* name)
{
    // only_if_exists is 0, so the server creates a new atom when none exists; a failed reply gives
    // XCB_NONE.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        FConn, xcb_intern_atom(FConn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

QList<quint32> TConnection::Cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    QList<quint32> values;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(FConn, xcb_get_property(FConn, 0, window, property, type, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            values.append(data[i]);
    }
    std::free(reply);
    return values;
}

QByteArray TConnection::Bytes(xcb_window_t window, xcb_atom_t property)
{
    QByteArray bytes;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        FConn, xcb_get_property(FConn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (reply && reply->format == 8)
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return bytes;
}

void TConnection::Drain()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(FConn))
        std::free(event);
}

} // namespace vantor::x11
