/*
 * Builds document buffers in two layouts, header and bytes in one block or a header owning
 * libbson's bytes, and records which in m_adopted so destroy() can match the allocation.
 */
#include "bson/SharedBuffer.h"

#include <cstring>
#include <new>

#include "bson/LibBson.h"

namespace bson {
namespace detail {

SharedBuffer* SharedBuffer::copyOf(const char* data, std::size_t size)
{
    void* block = ::operator new(sizeof(SharedBuffer) + size);
    char* bytes = static_cast<char*>(block) + sizeof(SharedBuffer);
    std::memcpy(bytes, data, size);
    return new (block) SharedBuffer(bytes, size, false);
}

SharedBuffer* SharedBuffer::adoptLibbsonBytes(char* data, std::size_t size)
{
    try {
        return new SharedBuffer(data, size, true);
    } catch (...) {
        // Ownership passed in with the call, so a failed header allocation must free the bytes
        // here.
        bson_free(data);
        throw;
    }
}

void SharedBuffer::destroy() noexcept
{
    if (m_adopted) {
        bson_free(const_cast<char*>(m_data));
        delete this;
    } else {
        this->~SharedBuffer();
        ::operator delete(static_cast<void*>(this));
    }
}

} // namespace detail
} // namespace bson
