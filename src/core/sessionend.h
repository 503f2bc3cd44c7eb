#pragma once

#include <functional>

namespace vantor {

// The end of the session from outside (SIGTERM, SIGHUP, SIGINT; on Windows the
// console's close, log-off and shut-down events) runs `onEnd` on the main
// thread, from the event loop, so the station closes normally.
void InstallSessionEndHandler(std::function<void()> onEnd);
// Whether such an end was asked for (it may come before the event loop runs).
bool SessionEndRequested();

} // namespace vantor
