#pragma once

// Internal to the BSON layer: the complete check of bytes from outside.

#include <cstddef>

namespace bson {
namespace detail {

// Deepest nesting of documents and arrays accepted (the top level is 1).
// libbson's own validator recurses without a bound and overflows the stack on
// very deep input, so this walk runs first.
constexpr int kMaxNestingDepth = 100;

// Throws BSONException (InvalidBytes) unless `data` holds exactly one
// well-formed document of `size` bytes with valid UTF-8 in keys and texts.
void validateDocumentBytes(const char* data, std::size_t size);

} // namespace detail
} // namespace bson
