#pragma once

// Hand-made BSON bytes for the tests of the BSON layer: documents are put
// together from raw pieces so that malformed input can be written too.

#include <cstdint>
#include <cstring>
#include <string>


namespace rawbson {

inline std::string int32le(std::int32_t v)
{
    std::string out(4, '\0');
    std::memcpy(&out[0], &v, 4);
    return out;
}

inline std::string int64le(std::int64_t v)
{
    std::string out(8, '\0');
    std::memcpy(&out[0], &v, 8);
    return out;
}

inline std::string doubleLe(double v)
{
    std::string out(8, '\0');
    std::memcpy(&out[0], &v, 8);
    return out;
}

// A length-prefixed BSON string value.
inline std::string str(const std::string& text)
{
    return int32le(static_cast<std::int32_t>(text.size() + 1)) + text + std::string(1, '\0');
}

// One element: type byte, key, NUL, value bytes.
inline std::string elem(unsigned char type, const std::string& key, const std::string& value)
{
    return std::string(1, static_cast<char>(type)) + key + std::string(1, '\0') + value;
}

// A document around element bytes, with the correct length prefix.
inline std::string doc(const std::string& elements)
{
    return int32le(static_cast<std::int32_t>(elements.size() + 5)) + elements + std::string(1, '\0');
}

// "0a 1b" style hex (spaces ignored) to bytes.
inline std::string fromHex(const char* hex)
{
    std::string out;
    int high = -1;
    for (const char* c = hex; *c; ++c) {
        int v;
        if (*c >= '0' && *c <= '9')
            v = *c - '0';
        else if (*c >= 'a' && *c <= 'f')
            v = *c - 'a' + 10;
        else if (*c >= 'A' && *c <= 'F')
            v = *c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high * 16 + v);
            high = -1;
        }
    }
    return out;
}

inline std::string toHex(const char* data, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        if (i)
            out += ' ';
        out += digits[static_cast<unsigned char>(data[i]) >> 4];
        out += digits[static_cast<unsigned char>(data[i]) & 0xF];
    }
    return out;
}

inline std::string toHex(const std::string& bytes) { return toHex(bytes.data(), bytes.size()); }

} // namespace rawbson
