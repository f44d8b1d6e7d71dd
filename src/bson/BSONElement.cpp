/*
 * Decodes typed values straight from a document's bytes through a pointer and two sizes computed
 * at construction. Strict accessors compare the type first and throw on a mismatch, while lenient
 * ones switch on it and fall back to zero, false or empty text. Sub-documents retain the shared
 * buffer; elements only borrow it. Offsets and lengths come from the bytes themselves without
 * bounds checks, so the document must have been validated before.
 */
#include "bson/BSONElement.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "bson/BSONException.h"
#include "bson/BSONObj.h"
#include "bson/BSONText.h"
#include "bson/ElementLayout.h"
#include "bson/LibBson.h"

namespace bson {
namespace {

// An EOO element: type byte 0 followed by an empty key.
constexpr char kEooBytes[2] = {0, 0};

// Casting a double that is out of range for the integer is undefined behaviour, so NaN and both
// limits are handled before the cast. For int, -10.9 gives -10 and 3e9 gives 2147483647. For long
// long, the maximum 2^63 - 1 becomes 2^63 as a double.
template <typename Int>
Int clampToInteger(double value) noexcept
{
    if (std::isnan(value))
        return 0;
    // Compare against the limits as doubles; the upper one rounds up to a
    // power of two, so use >= there.
    constexpr double lower = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr double upper = static_cast<double>(std::numeric_limits<Int>::max());
    if (value <= lower)
        return std::numeric_limits<Int>::min();
    if (value >= upper)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// Converts by way of text. memcpy is used because the value may lie unaligned in the document; the
// low half is stored first. A decimal beyond the double range becomes an infinity, which the
// integer accessors then clamp.
double decimalToDouble(const char* value) noexcept
{
    bson_decimal128_t dec;
    std::memcpy(&dec.low, value, 8);
    std::memcpy(&dec.high, value + 8, 8);
    char text[BSON_DECIMAL128_STRING];
    bson_decimal128_to_string(&dec, text);
    return std::strtod(text, nullptr); // "NaN", "Infinity" and "-Infinity" parse too
}

// Decimal key of an array element: -1 when the key is not a decimal number,
// otherwise its value; throws beyond the position limit.
long arrayPosition(const char* key)
{
    if (*key == 0)
        return -1;
    long position = 0;
    for (const char* c = key; *c; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        position = position * 10 + (*c - '0');
        // Tested after each digit, so position is below 100000 before every multiplication and
        // cannot overflow. "99999" passes, "100000" throws, and "100000x" still returns -1.
        if (position >= BSONElement::kMaxArrayPositions) {
            for (const char* rest = c + 1; *rest; ++rest) // still skip non-numbers
                if (*rest < '0' || *rest > '9')
                    return -1;
            throw BSONException(BSONException::LimitExceeded,
                                std::string("array key \"") + key + "\" is at or beyond the limit of " +
                                    std::to_string(BSONElement::kMaxArrayPositions) + " positions");
        }
    }
    return position;
}

} // namespace

// The second byte of the static data serves as the empty key, so fieldName() gives "" although the
// total size counts just the type byte.
BSONElement::BSONElement() noexcept : m_data(kEooBytes), m_buffer(nullptr), m_fieldNameSize(1), m_totalSize(1) {}

// Finds the key's size by scanning for its NUL; the added 1 counts that NUL.
BSONElement::BSONElement(const char* data, detail::SharedBuffer* buffer) noexcept
    : BSONElement(data, buffer, static_cast<int>(std::strlen(data + 1)) + 1)
{
}

BSONElement::BSONElement(const char* data, detail::SharedBuffer* buffer, int fieldNameSize) noexcept
    : m_data(data), m_buffer(buffer), m_fieldNameSize(fieldNameSize)
{
    // Unsigned here, so that byte 0xFF reaches valueSize as 255 and not as -1. A zero type byte
    // has no key or value, hence the size 1.
    const unsigned char code = static_cast<unsigned char>(*data);
    m_totalSize = code == 0 ? 1 : 1 + fieldNameSize + detail::valueSize(code, data + 1 + fieldNameSize);
}

BSONType BSONElement::type() const noexcept
{
    // Sign extension turns byte 0xFF (min key) into -1, while 0x7F (max key) stays 127.
    return static_cast<BSONType>(static_cast<signed char>(*m_data));
}

void BSONElement::throwWrongType(const char* expected) const
{
    throw BSONException(BSONException::WrongType,
                        std::string("BSON element \"") + fieldName() + "\" has type " + typeName(type()) + " (" +
                            std::to_string(static_cast<int>(type())) + "), expected " + expected);
}

void BSONElement::check(BSONType expected) const
{
    if (type() != expected)
        throwWrongType(typeName(expected));
}

double BSONElement::Double() const
{
    check(NumberDouble);
    return detail::readDouble(value());
}

std::string BSONElement::String() const
{
    // Qualified because inside the class plain String names this method; the same holds for Bool,
    // Date and Array.
    check(bson::String);
    // Skips the int32 length and stops at the first NUL: stored bytes "a", NUL, "b" give "a" here,
    // but all three from str().
    return std::string(value() + 4);
}

int BSONElement::Int() const
{
    check(NumberInt);
    return detail::readInt32(value());
}

long long BSONElement::Long() const
{
    check(NumberLong);
    return detail::readInt64(value());
}

bool BSONElement::Bool() const
{
    check(bson::Bool);
    return *value() != 0;
}

long long BSONElement::Date() const
{
    check(bson::Date);
    return detail::readInt64(value());
}

BSONObj BSONElement::Obj() const { return embeddedObjectUserCheck(); }

BSONObj BSONElement::embeddedObjectUserCheck() const { return embeddedObject(); }

BSONObj BSONElement::embeddedObject() const
{
    if (!isABSONObj())
        throwWrongType("Object or Array");
    // The new BSONObj takes over this reference, so the retain must come first and exactly once. A
    // null buffer means there is no shared owner to count.
    if (m_buffer)
        m_buffer->retain();
    return BSONObj(value(), m_buffer);
}

BSONObj BSONElement::codeWScopeObject() const
{
    check(CodeWScope);
    // Value: total length, code text (length-prefixed), scope document.
    const char* code = value() + 4;
    if (m_buffer)
        m_buffer->retain();
    // The stored code length includes its NUL. For the code "f" it is 2, so the scope starts 4 + 4
    // + 2 = 10 bytes into the value.
    return BSONObj(code + 4 + detail::readInt32(code), m_buffer);
}

std::vector<BSONElement> BSONElement::Array() const
{
    if (type() != bson::Array)
        throwWrongType("Array");
    std::vector<BSONElement> elements;
    const char* cur = value() + 4;
    // Points at the array's closing zero byte, so the loop ends before that byte is read as an
    // element.
    const char* end = value() + valuesize() - 1;
    while (cur < end) {
        BSONElement element(cur, m_buffer);
        // Advance before the key is judged, or the continue below would visit the same element
        // forever.
        cur += element.size();
        const long position = arrayPosition(element.fieldName());
        if (position < 0)
            continue;
        const auto index = static_cast<std::size_t>(position);
        // Grows only when a key lies past the end, and new slots start as EOO. Keys "0" and "2"
        // give three slots with slot 1 EOO; a lower key arriving later fills its slot without
        // shrinking the vector.
        if (index >= elements.size())
            elements.resize(index + 1);
        elements[index] = element;
    }
    return elements;
}

bool BSONElement::isNumber() const noexcept
{
    switch (type()) {
    case NumberDouble: case NumberInt: case NumberLong: case NumberDecimal:
        return true;
    default:
        return false;
    }
}

bool BSONElement::isABSONObj() const noexcept
{
    return type() == Object || type() == bson::Array;
}

int BSONElement::numberInt() const noexcept
{
    switch (type()) {
    case NumberInt:
        return detail::readInt32(value());
    case NumberLong:
        // Going through uint32 drops the high half: 4294967301 (2^32 + 5) gives 5. Unlike the
        // double case below, large values wrap and are not clamped.
        return static_cast<int>(static_cast<std::uint32_t>(detail::readInt64(value())));
    case NumberDouble:
    case NumberDecimal:
        return clampToInteger<int>(numberDouble());
    default:
        return 0;
    }
}

long long BSONElement::numberLong() const noexcept
{
    switch (type()) {
    case NumberInt:
        return detail::readInt32(value());
    case NumberLong:
        return detail::readInt64(value());
    case NumberDouble:
    case NumberDecimal:
        // A decimal128 passes through double here, so whole numbers beyond 2^53 can lose their
        // last digits.
        return clampToInteger<long long>(numberDouble());
    default:
        return 0;
    }
}

double BSONElement::numberDouble() const noexcept
{
    switch (type()) {
    case NumberDouble:
        return detail::readDouble(value());
    case NumberInt:
        return detail::readInt32(value());
    case NumberLong:
        // Rounds beyond 2^53: 9007199254740993 becomes 9007199254740992. Use numberLong when the
        // exact value matters.
        return static_cast<double>(detail::readInt64(value()));
    case NumberDecimal:
        return decimalToDouble(value());
    default:
        return 0;
    }
}

bool BSONElement::boolean() const noexcept
{
    return type() == bson::Bool && *value() != 0;
}

const char* BSONElement::valuestr() const noexcept
{
    switch (type()) {
    case bson::String: case Code: case Symbol:
        // Points into the document's own bytes, so the text must be copied if it has to outlive
        // the buffer.
        return value() + 4;
    default:
        return "";
    }
}

int BSONElement::valuestrsize() const noexcept
{
    switch (type()) {
    case bson::String: case Code: case Symbol:
        return detail::readInt32(value());
    default:
        return 0;
    }
}

std::string BSONElement::str() const
{
    const int size = valuestrsize();
    // The stored size counts the closing NUL, so "abc" has size 4 and yields 3 bytes. The guard
    // keeps size 0, which other types give, from becoming -1 and then a huge length.
    return size > 0 ? std::string(value() + 4, static_cast<std::size_t>(size - 1)) : std::string();
}

std::string BSONElement::toString(bool includeFieldName) const
{
    std::string out;
    detail::appendElementText(out, *this, includeFieldName);
    return out;
}

} // namespace bson
