#pragma once

#include <functional>

namespace vantor {

// Lets the event loop run until `done` holds or `timeoutMs` milliseconds have
// passed (a negative timeout waits for ever). Timers, sockets, devices and
// clicks are handled meanwhile, and their handlers may re-enter the caller.
// The thread sleeps between events, so an idle wait costs no CPU.
// Returns whether `done` held at the end.
bool WaitFor(const std::function<bool()>& done, int timeoutMs);

// Lets the event loop run for `ms` milliseconds, handling events meanwhile.
void WaitMs(int ms);

// Handles the events that are waiting now, without sleeping.
void ProcessMessages();

// Blocks the calling thread for `ms` milliseconds; no event is handled.
void SleepMs(int ms);

} // namespace vantor
