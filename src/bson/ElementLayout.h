#pragma once

// Reading the layout of elements of a document that has already been
// validated (every BSONObj has been): type byte, key, value. Internal to the
// BSON layer.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bson {
namespace detail {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the BSON layer reads little-endian values in place");

inline std::int32_t readInt32(const char* p) noexcept
{
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::int64_t readInt64(const char* p) noexcept
{
    std::int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline double readDouble(const char* p) noexcept
{
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Size of the value part of an element of the given type code, whose value
// starts at `value`. The bytes must have passed validation.
inline int valueSize(unsigned char type, const char* value) noexcept
{
    switch (type) {
    case 0x01: // double
    case 0x09: // date
    case 0x11: // timestamp
    case 0x12: // int64
        return 8;
    case 0x02: // string
    case 0x0D: // code
    case 0x0E: // symbol
        return 4 + readInt32(value);
    case 0x03: // document
    case 0x04: // array
    case 0x0F: // code with scope
        return readInt32(value);
    case 0x05: // binary
        return 4 + 1 + readInt32(value);
    case 0x07: // object id
        return 12;
    case 0x08: // bool
        return 1;
    case 0x0B: { // regex: two C strings
        std::size_t pattern = std::strlen(value) + 1;
        return static_cast<int>(pattern + std::strlen(value + pattern) + 1);
    }
    case 0x0C: // db pointer: string then object id
        return 4 + readInt32(value) + 12;
    case 0x10: // int32
        return 4;
    case 0x13: // decimal128
        return 16;
    default: // undefined, null, min key, max key
        return 0;
    }
}

} // namespace detail
} // namespace bson
