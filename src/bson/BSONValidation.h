#pragma once

// Internal to the BSON layer: the complete check of bytes from outside.

#include <cstddef>

namespace bson {

enum class StringBytes; // BSONObj.h

namespace detail {

// Deepest nesting of documents and arrays accepted (the top level is 1).
// libbson's own validator recurses without a bound and overflows the stack on
// very deep input, so this walk runs first.
constexpr int kMaxNestingDepth = 100;

// Throws BSONException (InvalidBytes) unless `data` holds exactly one
// well-formed document of `size` bytes with valid UTF-8 in keys and texts
// (string values excepted with StringBytes::Any).
void validateDocumentBytes(const char* data, std::size_t size, StringBytes strings);

} // namespace detail
} // namespace bson
