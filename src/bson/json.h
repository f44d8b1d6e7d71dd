#pragma once

#include <cstddef>
#include <string>

#include "bson/BSONObj.h"

namespace bson {

// Parses one JSON document (strict JSON plus MongoDB extended JSON such as
// {"$numberLong": "5"}) with libbson. Integers become int32 when they fit,
// int64 otherwise; numbers with a fraction or exponent become doubles.
// Throws BSONException (InvalidJson) with libbson's message for bad JSON, and
// also for what libbson 1.23 would silently get wrong:
//  - text whose first non-blank character is not '{' (libbson reads a
//    top-level array as a document with keys "0", "1", ...);
//  - anything but blanks after the document (libbson ignores a second one);
//  - an integer literal beyond the int64 range (libbson wraps large positive
//    ones around; it refuses large negative ones itself).
// The result is checked like untrusted bytes (UTF-8, nesting depth).
BSONObj fromjson(const char* text);
BSONObj fromjson(const char* text, std::size_t size);
BSONObj fromjson(const std::string& text);

} // namespace bson
