/*
 * Maps the C++ type of each appended value to one BSON element type and forwards to the writer,
 * which does the encoding. Every append returns the builder so that calls can be chained.
 * Sub-builders work on the parent's writer, so they have to end before the parent continues, and
 * obj() comes last.
 */
#include "bson/BSONObjBuilder.h"

#include <cstring>

namespace bson {

BSONObjBuilder& BSONObjBuilder::append(StringData name, int value)
{
    m_writer.appendInt32(name, value);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, long value)
{
    // Both long and long long become int64, so the stored type does not depend on the platform's
    // width of long.
    m_writer.appendInt64(name, value);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, long long value)
{
    m_writer.appendInt64(name, value);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, double value)
{
    m_writer.appendDouble(name, value);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, bool value)
{
    m_writer.appendBool(name, value);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, const char* value)
{
    // strlen must not be given a null pointer, so null goes on with size 0 and the writer decides
    // what to do with it.
    m_writer.appendUtf8(name, value, value ? std::strlen(value) : 0);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, const std::string& value)
{
    m_writer.appendUtf8(name, value.data(), value.size());
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, const BSONObj& value)
{
    // The last argument selects the element type: false for an embedded document, true for an
    // array, as in appendArray.
    m_writer.appendDocument(name, value, false);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(StringData name, const std::vector<std::string>& values)
{
    m_writer.appendStringArray(name, values);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::append(const BSONElement& element)
{
    m_writer.appendElement(element.fieldName(), element);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::appendAs(const BSONElement& element, StringData name)
{
    m_writer.appendElement(name, element);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::appendArray(StringData name, const BSONObj& array)
{
    m_writer.appendDocument(name, array, true);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::appendNull(StringData name)
{
    m_writer.appendNull(name);
    return *this;
}

BSONObjBuilder& BSONObjBuilder::appendDate(StringData name, long long millis)
{
    m_writer.appendDate(name, millis);
    return *this;
}

// The sub-builder is constructed directly in the caller's variable; returning it this way needs no
// copy or move, which the class does not offer.
BSONObjBuilder BSONObjBuilder::subobjStart(StringData name) { return BSONObjBuilder(m_writer, name); }

BSONArrayBuilder BSONObjBuilder::subarrayStart(StringData name) { return BSONArrayBuilder(m_writer, name); }

BSONObj BSONObjBuilder::obj() { return m_writer.finish(); }

} // namespace bson
