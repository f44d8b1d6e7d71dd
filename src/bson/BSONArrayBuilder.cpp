/*
 * Builds BSON arrays by giving each element the decimal text of its index as key and handing it to
 * the writer. An append takes its key from the current count, writes, and then raises the count,
 * which keeps the keys consecutive. Sub-builders are constructed on the parent's writer and take
 * their key from the same count.
 */
#include "bson/BSONArrayBuilder.h"

#include <cstdint>
#include <cstring>

#include "bson/LibBson.h"

namespace bson {

StringData BSONArrayBuilder::nextKey() noexcept
{
    const char* key = nullptr;
    // The longest uint32 has 10 digits, so with its NUL it fits the 16-byte buffer. The count is
    // only read here; the callers raise it.
    const std::size_t length =
        bson_uint32_to_string(static_cast<std::uint32_t>(m_count), &key, m_keyText, sizeof m_keyText);
    return StringData(key, length);
}

// The count rises only after the call returns, so an append that throws uses up no key and the
// next one takes the same index.
#define QZ_BSON_ARRAY_APPEND(call) \
    do {                           \
        call;                      \
        ++m_count;                 \
        return *this;              \
    } while (0)

BSONArrayBuilder& BSONArrayBuilder::append(int value) { QZ_BSON_ARRAY_APPEND(m_writer.appendInt32(nextKey(), value)); }

BSONArrayBuilder& BSONArrayBuilder::append(long value) { QZ_BSON_ARRAY_APPEND(m_writer.appendInt64(nextKey(), value)); }

BSONArrayBuilder& BSONArrayBuilder::append(long long value)
{
    QZ_BSON_ARRAY_APPEND(m_writer.appendInt64(nextKey(), value));
}

BSONArrayBuilder& BSONArrayBuilder::append(double value)
{
    QZ_BSON_ARRAY_APPEND(m_writer.appendDouble(nextKey(), value));
}

BSONArrayBuilder& BSONArrayBuilder::append(bool value) { QZ_BSON_ARRAY_APPEND(m_writer.appendBool(nextKey(), value)); }

BSONArrayBuilder& BSONArrayBuilder::append(const char* value)
{
    // strlen must not see a null pointer; the writer still receives the null, with length 0.
    QZ_BSON_ARRAY_APPEND(m_writer.appendUtf8(nextKey(), value, value ? std::strlen(value) : 0));
}

BSONArrayBuilder& BSONArrayBuilder::append(const std::string& value)
{
    QZ_BSON_ARRAY_APPEND(m_writer.appendUtf8(nextKey(), value.data(), value.size()));
}

BSONArrayBuilder& BSONArrayBuilder::append(const BSONObj& value)
{
    QZ_BSON_ARRAY_APPEND(m_writer.appendDocument(nextKey(), value, false));
}

BSONArrayBuilder& BSONArrayBuilder::append(const BSONElement& element)
{
    // Returns before a key is taken, so no gap appears: append(1), an EOO element, append(2) gives
    // keys "0" and "1".
    if (element.eoo())
        return *this;
    QZ_BSON_ARRAY_APPEND(m_writer.appendElement(nextKey(), element));
}

BSONArrayBuilder& BSONArrayBuilder::appendArray(const BSONObj& array)
{
    QZ_BSON_ARRAY_APPEND(m_writer.appendDocument(nextKey(), array, true));
}

BSONArrayBuilder& BSONArrayBuilder::appendNull() { QZ_BSON_ARRAY_APPEND(m_writer.appendNull(nextKey())); }

#undef QZ_BSON_ARRAY_APPEND

// Builders cannot move, so the child is returned as a prvalue; the count
// goes back down if the parent refused the child.
BSONObjBuilder BSONArrayBuilder::subobjStart()
{
    const StringData key = nextKey();
    // Counted before the child exists, because the child is constructed in the return expression
    // and nothing can run after it on success.
    ++m_count;
    try {
        return BSONObjBuilder(m_writer, key);
    } catch (...) {
        --m_count;
        throw;
    }
}

BSONArrayBuilder BSONArrayBuilder::subarrayStart()
{
    const StringData key = nextKey();
    ++m_count;
    try {
        return BSONArrayBuilder(m_writer, key);
    } catch (...) {
        --m_count;
        throw;
    }
}

BSONObj BSONArrayBuilder::arr() { return m_writer.finish(); }

} // namespace bson
