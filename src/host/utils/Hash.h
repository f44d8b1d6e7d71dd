#pragma once

#include <cstdint>
#include <string>

namespace utils {

// 64-bit FNV-1a of the bytes of text. Stable across runs, builds and
// platforms, so it may be stored or sent; not meant to resist attackers.
inline uint64_t hash(const std::string& text)
{
    uint64_t value = 14695981039346656037ULL; // FNV offset basis
    for (unsigned char byte : text) {
        value ^= byte;
        value *= 1099511628211ULL; // FNV prime
    }
    return value;
}

} // namespace utils
