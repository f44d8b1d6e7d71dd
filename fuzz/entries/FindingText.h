#pragma once

// Internal to the fuzz entries: input text quoted in a finding, cut short,
// with control bytes (NULs above all) shown as \xHH so the line stays whole.

#include <cstddef>
#include <string>

namespace qzfuzz {

inline std::string printable(const std::string& text, std::size_t limit = 80)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > limit)
        out += "...";
    return out;
}

} // namespace qzfuzz
