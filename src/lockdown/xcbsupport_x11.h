#pragma once

// Small helpers over one xcb connection of the lockdown's own (not Qt's).
#include <xcb/xcb.h>

#include <QByteArray>
#include <QList>

namespace vantor::x11 {

class TConnection
{
public:
    // The display of DISPLAY; Valid() is false when it cannot be opened.
    TConnection();
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    bool Valid() const { return FConn != nullptr; }
    xcb_connection_t* Conn() const { return FConn; }
    xcb_window_t Root() const { return FRoot; }

    xcb_atom_t Atom(const char* name);
    // The 32-bit items of a property; empty when absent.
    QList<quint32> Cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
    QByteArray Bytes(xcb_window_t window, xcb_atom_t property);
    // Discards every event that has arrived.
    void Drain();

private:
    xcb_connection_t* FConn = nullptr;
    xcb_window_t FRoot = XCB_NONE;
};

} // namespace vantor::x11
