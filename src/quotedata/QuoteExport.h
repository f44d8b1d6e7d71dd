#pragma once

// QUOTE_API marks what the quote client library exports to the terminal's
// other modules. Everything else stays hidden inside the shared library.
#if defined(_WIN32)
#  if defined(QUOTE_BUILDING_LIBRARY)
#    define QUOTE_API __declspec(dllexport)
#  else
#    define QUOTE_API __declspec(dllimport)
#  endif
#else
#  define QUOTE_API __attribute__((visibility("default")))
#endif
