#pragma once

// QZ_HOST_API gives a host class default visibility. A class reached through
// utils::CSingletonT / CManualSingletonT from code built with hidden
// visibility (the quote client library) needs it: the holder's static
// pointer takes the visibility of its class argument, and a hidden one would
// give that library a second, private instance.
#if defined(_WIN32)
#  define QZ_HOST_API
#else
#  define QZ_HOST_API __attribute__((visibility("default")))
#endif
