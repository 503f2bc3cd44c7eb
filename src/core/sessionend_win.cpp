/*
 * Routes console control events to the stored callback. The handler sets the flag and queues the
 * callback onto the application object's thread, while SessionEndRequested reads the flag. The
 * callback is stored before the handler is registered.
 */
#include "core/sessionend.h"

#include <QCoreApplication>
#include <QMetaObject>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace vantor {

namespace {

std::atomic<bool> gRequested{false};
std::function<void()> gOnEnd;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        gRequested = true;
        // This runs on a thread of the system: the close goes to the main thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                if (gOnEnd)
                    gOnEnd();
            },
            Qt::QueuedConnection);
        // TRUE tells the system the event was handled, so no further handler, including the
        // default one, runs for it.
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void InstallSessionEndHandler(std::function<void()> onEnd)
{
    gOnEnd = std::move(onEnd);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool SessionEndRequested()
{
    return gRequested;
}

} // namespace vantor
