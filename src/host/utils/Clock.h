#pragma once

#include <cstdint>
#include <functional>

namespace utils {

// Current wall-clock time in seconds since the Unix epoch (UTC), with
// sub-second precision. Every time-dependent helper in this library reads the
// time through here so that tests can pin it.
// Thread-safe; reading is one atomic load when no test clock is installed.
double clock();

// utils::clock() rounded down to whole seconds. A test clock that returns
// NaN reads as 0 and one beyond the int64_t range is clamped to it.
int64_t clockSeconds();

// Replaces the clock until resetClock(). The function must be callable from
// any thread. Intended for tests only.
void setClockForTesting(std::function<double()> source);

// Goes back to the system clock.
void resetClock();

} // namespace utils
