#pragma once

// Bounded waiting for tests: poll a condition until it holds or time runs out.

#include <chrono>
#include <functional>

namespace qztest {

// Returns true as soon as pred() holds, false when it still does not hold
// once bound has passed. Between polls it runs the Qt event loop of the
// calling thread when that thread is the application's (queued slots,
// timers and deleteLater run as they would in the terminal), then yields
// for a millisecond. pred runs on the calling thread.
bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds bound);

} // namespace qztest
