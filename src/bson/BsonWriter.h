#pragma once

// Internal to the BSON layer: the libbson document being written by a
// builder, kept inline (no allocation until it outgrows libbson's 120-byte
// inline space). The storage is opaque here so public headers need not
// include libbson.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bson/StringData.h"

namespace bson {

class BSONObj;
class BSONElement;

namespace detail {

class BsonWriter {
public:
    // A top-level document.
    BsonWriter() noexcept;
    // A sub-document (or array) appended under `key` to `parent`, written in
    // place inside the parent's bytes until finishChild().
    BsonWriter(BsonWriter& parent, StringData key, bool isArray);
    ~BsonWriter();

    BsonWriter(const BsonWriter&) = delete;
    BsonWriter& operator=(const BsonWriter&) = delete;

    void appendInt32(StringData key, std::int32_t value);
    void appendInt64(StringData key, std::int64_t value);
    void appendDouble(StringData key, double value);
    void appendBool(StringData key, bool value);
    void appendUtf8(StringData key, const char* text, std::size_t size);
    void appendDocument(StringData key, const BSONObj& doc, bool asArray);
    void appendStringArray(StringData key, const std::vector<std::string>& values);
    void appendNull(StringData key);
    void appendDate(StringData key, std::int64_t millis);
    void appendElement(StringData key, const BSONElement& element);

    // Ends a top-level document and hands its bytes over.
    BSONObj finish();
    // Ends a sub-document inside its parent; later calls do nothing.
    void finishChild() noexcept;

    int length() const noexcept;
    bool isChild() const noexcept { return m_parent != nullptr; }

private:
    void* raw() noexcept { return m_storage; }
    const void* raw() const noexcept { return m_storage; }
    // Throws unless appending is allowed now.
    void checkWritable(StringData key) const;
    [[noreturn]] void appendFailed(StringData key) const;

    alignas(128) unsigned char m_storage[128]; // a bson_t
    BsonWriter* m_parent = nullptr;            // set for a sub-document
    bool m_isArray = false;
    bool m_finished = false;
    bool m_childOpen = false;                  // a sub-document is being written
};

} // namespace detail
} // namespace bson
