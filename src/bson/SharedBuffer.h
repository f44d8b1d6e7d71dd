#pragma once

#include <atomic>
#include <cstddef>

namespace bson {
namespace detail {

// Immutable bytes of one top-level document with an intrusive, atomic
// reference count. Documents and sub-documents taken from it hold one
// reference each; elements hold none (they are views). The count is the only
// mutable state and is safe to change from any thread.
class SharedBuffer {
public:
    // One allocation holding the header and a copy of the bytes.
    static SharedBuffer* copyOf(const char* data, std::size_t size);
    // Takes bytes allocated by libbson (bson_malloc); frees them with bson_free.
    static SharedBuffer* adoptLibbsonBytes(char* data, std::size_t size);

    const char* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }

    void retain() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }

    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

private:
    SharedBuffer(const char* data, std::size_t size, bool adopted) noexcept
        : m_refs(1), m_adopted(adopted), m_data(data), m_size(size)
    {
    }
    ~SharedBuffer() = default;
    void destroy() noexcept;

    std::atomic<long> m_refs;
    bool m_adopted;
    const char* m_data;
    std::size_t m_size;
};

// The five bytes of the empty document; default objects point here and own
// nothing.
inline constexpr char kEmptyDocument[5] = {5, 0, 0, 0, 0};

} // namespace detail
} // namespace bson
