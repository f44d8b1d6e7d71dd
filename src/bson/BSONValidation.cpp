/*
 * Checks raw bytes for being one well-formed BSON document and throws at the first problem.
 * validateDocumentBytes first settles pointer, size and length prefix, then Walker goes through
 * the elements, recursing into embedded documents, arrays and code scopes, and finally libbson
 * validates the same bytes. In Walker each value helper returns the number of bytes the value
 * takes, which moves the walk to the next element. Lengths are held in 64 bits, so adding a prefix
 * to a stored 32-bit length cannot overflow.
 */
#include "bson/BSONValidation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bson/BSONException.h"
#include "bson/BSONObj.h"
#include "bson/ElementLayout.h"
#include "bson/LibBson.h"

namespace bson {
namespace detail {
namespace {

// Walks a document with explicit bounds on every read. Limits on the walk:
// values are read only after their full length is known to lie inside the
// enclosing document.
class Walker {
public:
    // base is the start of the outermost document; it stays the same during recursion, so reported
    // offsets count from there.
    Walker(const char* base, StringBytes strings) : m_base(base), m_strings(strings) {}

    // The caller must have made sure that length is at least 5 and that all its bytes are
    // readable, since the last byte is read at once. depth is 1 for the outermost document and
    // grows by one per level; the check comes before any read, which also bounds the recursion.
    void document(const char* doc, std::int64_t length, int depth)
    {
        if (depth > kMaxNestingDepth)
            fail(doc, "documents nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
        const char* end = doc + length - 1; // the terminating NUL
        if (*end != 0)
            fail(end, "document does not end with a NUL byte");
        const char* cur = doc + 4;
        while (cur < end) {
            // Read as unsigned so that the min key type compares as 0xFF in valueLength and not as
            // -1.
            const unsigned char type = static_cast<unsigned char>(*cur);
            if (type == 0)
                fail(cur, "end-of-document byte before the end of the document");
            const char* key = cur + 1;
            // The search stops before end, so the document's own terminator cannot pass for the
            // end of a key.
            const char* keyEnd = static_cast<const char*>(std::memchr(key, 0, static_cast<std::size_t>(end - key)));
            if (!keyEnd)
                fail(key, "element key is not terminated inside the document");
            utf8(key, static_cast<std::size_t>(keyEnd - key), false, "element key");
            const char* value = keyEnd + 1;
            // valueLength throws unless the value fits in end - value bytes. cur can therefore
            // reach end but not pass it, and the loop finishes exactly on the terminator.
            cur = value + valueLength(type, value, end - value, depth);
        }
    }

private:
    [[noreturn]] void fail(const char* at, const std::string& what) const
    {
        throw BSONException(BSONException::InvalidBytes,
                            "invalid BSON: " + what + " (offset " + std::to_string(at - m_base) + ")");
    }

    // Has to run before the bytes in question are read. The test for negative values catches sizes
    // computed from a negative stored length.
    void need(const char* at, std::int64_t wanted, std::int64_t available, const char* what) const
    {
        if (wanted < 0 || wanted > available)
            fail(at, std::string(what) + " runs past the end of its document");
    }

    void utf8(const char* text, std::size_t size, bool allowNul, const char* what) const
    {
        if (!bson_utf8_validate(text, size, allowNul))
            fail(text, std::string(what) + " is not valid UTF-8");
    }

    // A length-prefixed string (string, code, symbol, parts of others);
    // returns its total size with the prefix. `anyBytes`: its text need not
    // be UTF-8.
    std::int64_t lengthPrefixedString(const char* at, std::int64_t available, const char* what,
                                      bool anyBytes = false) const
    {
        // Works in two steps: the prefix must fit before it is read, and the text must fit before
        // its last byte is looked at. For "abc" the prefix is 4, the NUL is at offset 7 and the
        // result is 8.
        need(at, 4, available, what);
        const std::int64_t length = readInt32(at);
        if (length < 1)
            fail(at, std::string(what) + " has a length below 1");
        need(at, 4 + length, available, what);
        if (at[4 + length - 1] != 0)
            fail(at, std::string(what) + " does not end with a NUL byte");
        if (!anyBytes)
            utf8(at + 4, static_cast<std::size_t>(length - 1), true, what);
        return 4 + length;
    }

    // Returns the size including the NUL. With no bytes left the search covers nothing and the
    // string is refused as unterminated.
    std::int64_t cString(const char* at, const char* end, const char* what) const
    {
        const char* nul = static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
        if (!nul)
            fail(at, std::string(what) + " is not terminated inside the document");
        utf8(at, static_cast<std::size_t>(nul - at), false, what);
        return nul - at + 1;
    }

    std::int64_t subDocument(const char* at, std::int64_t available, int depth, const char* what)
    {
        need(at, 4, available, what);
        const std::int64_t length = readInt32(at);
        // Five bytes are the prefix plus the terminator. With less, document() would begin its
        // walk at or beyond the end.
        if (length < 5)
            fail(at, std::string(what) + " has a length below 5");
        need(at, length, available, what);
        document(at, length, depth + 1);
        return length;
    }

    // Size of the value of the given type at `value`, which has `available`
    // bytes before the enclosing document's terminator.
    std::int64_t valueLength(unsigned char type, const char* value, std::int64_t available, int depth)
    {
        switch (type) {
        // Double, date, timestamp and int64 are all 8 bytes wide, and every bit pattern is
        // accepted.
        case 0x01: case 0x09: case 0x11: case 0x12:
            need(value, 8, available, "value");
            return 8;
        case 0x10:
            need(value, 4, available, "int32 value");
            return 4;
        case 0x13:
            need(value, 16, available, "decimal128 value");
            return 16;
        case 0x07:
            need(value, 12, available, "object id");
            return 12;
        case 0x08:
            need(value, 1, available, "bool value");
            if (value[0] != 0 && value[0] != 1)
                fail(value, "bool value is neither 0 nor 1");
            return 1;
        case 0x02:
            return lengthPrefixedString(value, available, "string value",
                                        m_strings == StringBytes::Any);
        case 0x0D:
            return lengthPrefixedString(value, available, "code text");
        case 0x0E:
            return lengthPrefixedString(value, available, "symbol text");
        case 0x03:
            return subDocument(value, available, depth, "embedded document");
        case 0x04:
            return subDocument(value, available, depth, "array");
        case 0x05: {
            need(value, 5, available, "binary value");
            const std::int64_t length = readInt32(value);
            if (length < 0)
                fail(value, "binary value has a negative length");
            // The 5 bytes are the length and the subtype, which the length does not count.
            need(value, 5 + length, available, "binary value");
            if (static_cast<unsigned char>(value[4]) == 0x02) { // old binary: inner length
                // Subtype 2 repeats a length inside the data: an outer length of 10 needs an inner
                // length of 6. Testing length < 4 first keeps the inner length from being read
                // where it does not exist.
                if (length < 4 || readInt32(value + 5) != length - 4)
                    fail(value, "old-style binary value has an inconsistent inner length");
            }
            return 5 + length;
        }
        // Undefined, null, max key and min key consist of type and key alone, so the next element
        // follows the key directly.
        case 0x06: case 0x0A: case 0x7F: case 0xFF:
            return 0;
        case 0x0B: {
            const char* end = value + available;
            const std::int64_t pattern = cString(value, end, "regex pattern");
            // The options start where the pattern's size ends: pattern "a" with options "i" takes
            // 2 + 2 = 4 bytes.
            return pattern + cString(value + pattern, end, "regex options");
        }
        case 0x0C: {
            const std::int64_t ns = lengthPrefixedString(value, available, "db pointer name");
            // ns already includes the name's prefix and NUL; the other 12 bytes are the object id.
            need(value, ns + 12, available, "db pointer");
            return ns + 12;
        }
        case 0x0F: {
            need(value, 4, available, "code with scope");
            const std::int64_t total = readInt32(value);
            // The minimum of 14 is made up of the total length (4), the code's length prefix (4),
            // its NUL (1) and an empty scope document (5).
            if (total < 4 + 4 + 1 + 5)
                fail(value, "code with scope is too short");
            need(value, total, available, "code with scope");
            // Code and scope are bounded by total and not by the enclosing document, so neither
            // can reach into the next element.
            const std::int64_t code = lengthPrefixedString(value + 4, total - 4, "code text");
            const std::int64_t scope = subDocument(value + 4 + code, total - 4 - code, depth, "code scope");
            // Both parts may fit and still leave bytes over. Empty code and an empty scope add up
            // to 4 + 5 + 5 = 14; with a total of 15 the value is refused.
            if (4 + code + scope != total)
                fail(value, "code with scope has an inconsistent length");
            return total;
        }
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", type);
            fail(value - 1, std::string("unknown element type ") + hex);
        }
        }
    }

    const char* m_base;
    const StringBytes m_strings;
};

} // namespace

// The order of the checks matters: the prefix is read only once data is known to be non-null and
// to hold at least 5 bytes. The prefix must then equal size exactly, with separate messages for
// truncated input and for surplus bytes.
void validateDocumentBytes(const char* data, std::size_t size, StringBytes strings)
{
    if (!data)
        throw BSONException(BSONException::InvalidBytes, "invalid BSON: no bytes (null pointer)");
    if (size < 5)
        throw BSONException(BSONException::InvalidBytes,
                            "invalid BSON: " + std::to_string(size) + " bytes are too few for a document (at least 5)");
    if (size > static_cast<std::size_t>(INT32_MAX))
        throw BSONException(BSONException::InvalidBytes,
                            "invalid BSON: " + std::to_string(size) + " bytes exceed the largest document size");
    const std::int64_t length = readInt32(data);
    if (length < 5)
        throw BSONException(BSONException::InvalidBytes,
                            "invalid BSON: length prefix " + std::to_string(length) + " is below 5");
    if (static_cast<std::size_t>(length) > size)
        throw BSONException(BSONException::InvalidBytes,
                            "invalid BSON: length prefix " + std::to_string(length) + " exceeds the " +
                                std::to_string(size) + " bytes given (truncated document)");
    if (static_cast<std::size_t>(length) < size)
        throw BSONException(BSONException::InvalidBytes,
                            "invalid BSON: length prefix " + std::to_string(length) + " is smaller than the " +
                                std::to_string(size) + " bytes given");

    Walker(data, strings).document(data, length, 1);

    // libbson's verdict as well: the walk above bounds the nesting its
    // recursive validator will meet.
    bson_t doc;
    // Makes doc a read-only view of data without copying, so there is nothing to destroy
    // afterwards.
    if (!bson_init_static(&doc, reinterpret_cast<const std::uint8_t*>(data), size))
        throw BSONException(BSONException::InvalidBytes, "invalid BSON: libbson refused the length prefix");
    bson_error_t error;
    // BSON_VALIDATE_NONE asks for none of the optional checks; error.message is read only on
    // failure, when libbson has filled it in.
    if (!bson_validate_with_error(&doc, BSON_VALIDATE_NONE, &error))
        throw BSONException(BSONException::InvalidBytes, std::string("invalid BSON: ") + error.message);
}

} // namespace detail
} // namespace bson
