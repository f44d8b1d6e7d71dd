#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace bson {

// A borrowed key: a pointer and a length, made implicitly from a C string or
// a std::string so every key-taking call accepts both without copying.
// A null C string is the empty key. The text must outlive the call.
class StringData {
public:
    StringData(const char* text) noexcept // NOLINT(google-explicit-constructor)
        : m_data(text ? text : ""), m_size(text ? std::strlen(text) : 0)
    {
    }
    StringData(const std::string& text) noexcept // NOLINT(google-explicit-constructor)
        : m_data(text.c_str()), m_size(text.size())
    {
    }
    StringData(const char* text, std::size_t size) noexcept : m_data(text), m_size(size) {}

    const char* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_size; }
    bool hasEmbeddedNul() const noexcept
    {
        return std::memchr(m_data, '\0', m_size) != nullptr;
    }

private:
    const char* m_data;
    std::size_t m_size;
};

} // namespace bson
