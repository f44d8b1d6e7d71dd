#pragma once

#include <string>

namespace utils {

// Results of safeGbk2Utf8.
enum Gbk2Utf8Result {
    kGbkConverted = 0,  // text held GBK and now holds its UTF-8 form
    kGbkUnchanged = 1,  // empty or plain ASCII: nothing to convert
    kGbkInvalid = -1,   // not valid GBK (or no converter available): left as it was
};

// Converts text in place from GBK to UTF-8. The bytes are read as GB18030,
// the superset of GBK that also covers the rare characters of its four-byte
// form. Text that does not convert completely (a byte sequence outside the
// encoding, a truncated last character) is left byte for byte as it was.
// Thread-safe: each thread uses its own iconv converter.
int safeGbk2Utf8(std::string& text);

} // namespace utils
