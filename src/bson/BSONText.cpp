/*
 * Renders documents and elements as text by appending to one string that the caller supplies.
 * appendDocumentText walks the elements, appendElementText adds the key where wanted, and
 * appendValue formats by type, going back to appendDocumentText for embedded documents, arrays and
 * code scopes. The recursion is therefore as deep as the document is nested. Values are read at
 * fixed offsets without bounds checks, so the bytes must already be well formed.
 */
#include "bson/BSONText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bson/BSONElement.h"
#include "bson/BSONObj.h"
#include "bson/ElementLayout.h"
#include "bson/LibBson.h"

namespace bson {
namespace detail {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

void appendQuoted(std::string& out, const char* text, std::size_t size)
{
    // Text that is not UTF-8 (a string value let through as any bytes) shows
    // its high bytes as hex, so a log line stays UTF-8.
    const bool highBytesAsHex = !bson_utf8_validate(text, size, true);
    out += '"';
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u00";
                out += kHexUpper[c >> 4];
                out += kHexUpper[c & 0xF];
            } else if (c >= 0x80 && highBytesAsHex) {
                out += "\\x";
                out += kHexUpper[c >> 4];
                out += kHexUpper[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// A length-prefixed string value (string, code, symbol), all stored bytes.
void appendQuotedValue(std::string& out, const char* value)
{
    // The stored length counts the trailing NUL but not the prefix: "abc" has length 4, so 3 bytes
    // are quoted from offset 4. A length below 1 would wrap around in the conversion to size_t.
    const std::int32_t length = readInt32(value);
    appendQuoted(out, value + 4, static_cast<std::size_t>(length - 1));
}

// Writes two digits per byte, high half first; the caller's digit table decides between upper and
// lower case.
void appendHex(std::string& out, const char* bytes, std::size_t size, const char* digits)
{
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
}

template <typename Number>
void appendNumber(std::string& out, Number value)
{
    // 32 characters are enough for any 64-bit integer, which takes at most 20 with its sign.
    // to_chars writes no terminating NUL, so the end comes from result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// NaN and the infinities are handled first, because the ".0" rule below would otherwise add a
// suffix to their names. For finite values, 3.0 comes out of to_chars as "3" and gets ".0", while
// 1e+21 contains an 'e' and stays as it is.
void appendDouble(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
    // Keep doubles apart from integers in the text: 3.0, not 3.
    if (std::memchr(text, '.', static_cast<std::size_t>(result.ptr - text)) == nullptr &&
        std::memchr(text, 'e', static_cast<std::size_t>(result.ptr - text)) == nullptr)
        out += ".0";
}

BSONObj subDocument(const BSONElement& element) { return element.embeddedObject(); }

void appendValue(std::string& out, const BSONElement& element)
{
    const char* value = element.value();
    switch (element.type()) {
    case EOO:
        out += "EOO";
        break;
    case NumberDouble:
        appendDouble(out, readDouble(value));
        break;
    case String:
        appendQuotedValue(out, value);
        break;
    case Object:
        appendDocumentText(out, subDocument(element), false);
        break;
    case Array:
        appendDocumentText(out, subDocument(element), true);
        break;
    case BinData: {
        const std::int32_t length = readInt32(value);
        out += "BinData(";
        // The byte goes through unsigned char so that a subtype from 0x80 up prints as a positive
        // number: 0x80 gives 128, not -128.
        appendNumber(out, static_cast<unsigned>(static_cast<unsigned char>(value[4])));
        out += ", ";
        // The data starts after the 4-byte length and the subtype byte, neither of which the
        // length counts.
        appendHex(out, value + 5, static_cast<std::size_t>(length), kHexUpper);
        out += ')';
        break;
    }
    case Undefined:
        out += "undefined";
        break;
    case jstOID:
        out += "ObjectId('";
        appendHex(out, value, 12, kHexLower);
        out += "')";
        break;
    case Bool:
        out += *value ? "true" : "false";
        break;
    case Date:
        out += "new Date(";
        appendNumber(out, readInt64(value));
        out += ')';
        break;
    case jstNULL:
        out += "null";
        break;
    case RegEx: {
        const std::size_t pattern = std::strlen(value);
        out += '/';
        out.append(value, pattern);
        out += '/';
        // A regex is stored as two C strings in a row, so the options begin just after the
        // pattern's NUL. Nothing in the pattern is escaped.
        out += value + pattern + 1;
        break;
    }
    case DBRef:
        out += "DBRef(";
        appendQuotedValue(out, value);
        out += ", '";
        // Skips the prefix and the name with its NUL to reach the 12 id bytes: for the name "ns"
        // the length is 3 and the id starts at offset 7.
        appendHex(out, value + 4 + readInt32(value), 12, kHexLower);
        out += "')";
        break;
    case Code:
        out += "Code(";
        appendQuotedValue(out, value);
        out += ')';
        break;
    case Symbol:
        out += "Symbol(";
        appendQuotedValue(out, value);
        out += ')';
        break;
    case CodeWScope:
        out += "CodeWScope(";
        // The value opens with the total length of code and scope; the code's own length prefix
        // follows at offset 4.
        appendQuotedValue(out, value + 4);
        out += ", ";
        appendDocumentText(out, element.codeWScopeObject(), false);
        out += ')';
        break;
    case NumberInt:
        appendNumber(out, readInt32(value));
        break;
    case Timestamp:
        out += "Timestamp(";
        // The upper 32 bits are the seconds and the lower 32 the increment, so 0x0000000200000005
        // prints as Timestamp(2, 5). The conversion to unsigned before the shift keeps the sign
        // bit from spreading.
        appendNumber(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(readInt64(value)) >> 32));
        out += ", ";
        appendNumber(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(readInt64(value))));
        out += ')';
        break;
    case NumberLong:
        appendNumber(out, readInt64(value));
        break;
    case NumberDecimal: {
        bson_decimal128_t dec;
        // The low half is stored first. memcpy is used because the value may lie at any address,
        // aligned or not.
        std::memcpy(&dec.low, value, 8);
        std::memcpy(&dec.high, value + 8, 8);
        char text[BSON_DECIMAL128_STRING];
        bson_decimal128_to_string(&dec, text);
        out += "NumberDecimal(\"";
        out += text;
        out += "\")";
        break;
    }
    case MinKey:
        out += "MinKey";
        break;
    case MaxKey:
        out += "MaxKey";
        break;
    }
}

} // namespace

void appendDocumentText(std::string& out, const BSONObj& doc, bool asArray)
{
    BSONObjIterator it(doc);
    // The empty case returns early, as the brackets below carry inner spaces and would give "{
    // }".
    if (!it.more()) {
        out += asArray ? "[]" : "{}";
        return;
    }
    out += asArray ? "[ " : "{ ";
    bool first = true;
    while (it.more()) {
        if (!first)
            out += ", ";
        first = false;
        // Array elements are written without their keys, so keys "0" and "1" with values 7 and 8
        // give [ 7, 8 ].
        appendElementText(out, it.next(), !asArray);
    }
    out += asArray ? " ]" : " }";
}

void appendElementText(std::string& out, const BSONElement& element, bool includeFieldName)
{
    // An EOO element has no key to show and is rendered as plain "EOO", even when the field name
    // was asked for.
    if (includeFieldName && !element.eoo()) {
        out += element.fieldName();
        out += ": ";
    }
    appendValue(out, element);
}

} // namespace detail
} // namespace bson
