#pragma once

// Internal to the BSON layer: the ways a BSONObj comes into being from bytes
// that the layer itself produced or checked.

#include <cstddef>

#include "bson/BSONObj.h"

namespace bson {
namespace detail {

struct ObjFactory {
    // Takes over bytes allocated by libbson (bson_malloc); the caller vouches
    // that they are a well-formed document of `size` bytes.
    static BSONObj adoptLibbsonBytes(char* bytes, std::size_t size)
    {
        return BSONObj(bytes, SharedBuffer::adoptLibbsonBytes(bytes, size));
    }
    // Copies a well-formed document of `size` bytes into a new buffer.
    static BSONObj copyOf(const char* bytes, std::size_t size)
    {
        SharedBuffer* buffer = SharedBuffer::copyOf(bytes, size);
        return BSONObj(buffer->data(), buffer);
    }
};

} // namespace detail
} // namespace bson
