#pragma once

// Texts that asynchronous log lines carry in front of their message: the
// name of the thread that wrote the line and the time it was written.

#include <string>

namespace utils {

// Names the calling thread for log lines; the OS thread name (what top and
// gdb show) is set to the first 15 bytes as well. An empty name goes back to
// the default. Affects only the calling thread.
void setThreadName(const std::string& name);

// The calling thread's name: the one given to setThreadName, otherwise
// "main" for the process's first thread and "thread-<kernel tid>" for any
// other. Thread-safe (each thread reads only its own name).
std::string getThreadName();

// The current time of utils::clock() as local terminal time (the zone of
// utils::timeZoneOffsetSeconds) with milliseconds: "2026-12-31 08:59:01.123".
// Thread-safe.
std::string getFormatedCurrentMilliseconds();

// The same text for a given time in seconds since the epoch; the fraction is
// truncated to whole milliseconds. A time that is not finite reads as 0.
std::string formatLocalMilliseconds(double secondsSinceEpoch);

} // namespace utils
