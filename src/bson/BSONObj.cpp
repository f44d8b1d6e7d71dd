/*
 * Reads BSON documents directly from their stored bytes. Lookup and iteration start after the
 * 4-byte length prefix and move from element to element up to the terminating NUL, relying on the
 * lengths stored in the bytes. That is why bytes from outside are copied and validated before they
 * become a document. Elements point into the document's bytes and carry its buffer pointer.
 */
#include "bson/BSONObj.h"

#include <cstdint>
#include <cstring>

#include "bson/BSONText.h"
#include "bson/BSONValidation.h"
#include "bson/ElementLayout.h"
#include "bson/ObjFactory.h"

namespace bson {

BSONObj BSONObj::fromUntrustedBytes(const char* data, std::size_t size, StringBytes strings)
{
    // The validator throws in each of these cases, so copyOf is never reached with a null pointer
    // or a size outside 5 to INT32_MAX.
    if (!data || size < 5 || size > static_cast<std::size_t>(INT32_MAX)) {
        detail::validateDocumentBytes(data, size, strings); // throws with the reason
    }
    // Check the copy, not the caller's buffer: ours cannot change afterwards.
    BSONObj copy = detail::ObjFactory::copyOf(data, size);
    detail::validateDocumentBytes(copy.objdata(), size, strings);
    return copy;
}

int BSONObj::nFields() const noexcept
{
    int count = 0;
    for (BSONObjIterator it(*this); it.more(); it.next())
        ++count;
    return count;
}

BSONElement BSONObj::getField(StringData name) const noexcept
{
    const char* cur = m_data + 4;
    const char* end = m_data + objsize() - 1;
    const std::size_t wanted = name.size();
    while (cur < end) {
        const char* key = cur + 1;
        const std::size_t keySize = std::strlen(key);
        if (keySize == wanted && std::memcmp(key, name.data(), wanted) == 0)
            return BSONElement(cur, m_buffer, static_cast<int>(keySize + 1));
        // Skips the value by its type's size: a one-character key with an int32 value advances cur
        // by 1 + 2 + 4 = 7 bytes.
        const char* value = key + keySize + 1;
        cur = value + detail::valueSize(static_cast<unsigned char>(*cur), value);
    }
    return BSONElement();
}

BSONElement BSONObj::operator[](int index) const noexcept
{
    if (index < 0)
        return BSONElement();
    return getField(std::to_string(index));
}

std::string BSONObj::toString() const
{
    std::string out;
    detail::appendDocumentText(out, *this, false);
    return out;
}

BSONObj BSONObj::getOwned() const
{
    // The static empty document has no buffer to pin, so it is returned as is, although isOwned()
    // is false for it.
    if (!m_buffer || isOwned())
        return *this;
    return detail::ObjFactory::copyOf(m_data, static_cast<std::size_t>(objsize()));
}

bool BSONObj::isOwned() const noexcept
{
    // The size must match too: a document at the start of a larger buffer still pins the surplus
    // bytes.
    return m_buffer && m_buffer->data() == m_data &&
           m_buffer->size() == static_cast<std::size_t>(objsize());
}

bool BSONObj::binaryEqual(const BSONObj& other) const noexcept
{
    const int size = objsize();
    return size == other.objsize() && std::memcmp(m_data, other.m_data, static_cast<std::size_t>(size)) == 0;
}

BSONObjIterator::BSONObjIterator(const BSONObj& obj) noexcept
    : m_pos(obj.objdata() + 4), m_end(obj.objdata() + obj.objsize() - 1), m_buffer(obj.m_buffer)
{
}

BSONElement BSONObjIterator::next() noexcept
{
    if (!more())
        return BSONElement();
    BSONElement element(m_pos, m_buffer);
    m_pos += element.size();
    return element;
}

BSONElement BSONObjIterator::operator*() const noexcept
{
    return more() ? BSONElement(m_pos, m_buffer) : BSONElement();
}

} // namespace bson
