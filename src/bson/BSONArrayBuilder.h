#pragma once

#include <cstddef>
#include <string>

#include "bson/BSONElement.h"
#include "bson/BSONObj.h"
#include "bson/BsonWriter.h"

namespace bson {

class BSONObjBuilder;

// Builds an array: each append gets the next key "0", "1", "2", ... Value
// types, single use, no copy or move, sub-builders: as BSONObjBuilder.
// arr() ends a top-level array and returns it as a document with those keys
// (append it to a document with BSONObjBuilder::appendArray).
class BSONArrayBuilder {
public:
    BSONArrayBuilder() noexcept = default;
    ~BSONArrayBuilder() = default;
    BSONArrayBuilder(const BSONArrayBuilder&) = delete;
    BSONArrayBuilder& operator=(const BSONArrayBuilder&) = delete;

    BSONArrayBuilder& append(int value);
    BSONArrayBuilder& append(long value);
    BSONArrayBuilder& append(long long value);
    BSONArrayBuilder& append(double value);
    BSONArrayBuilder& append(bool value);
    BSONArrayBuilder& append(const char* value);
    BSONArrayBuilder& append(const std::string& value);
    BSONArrayBuilder& append(const BSONObj& value);
    BSONArrayBuilder& append(std::nullptr_t) = delete; // use appendNull
    BSONArrayBuilder& append(unsigned value) = delete;
    BSONArrayBuilder& append(unsigned long value) = delete;
    BSONArrayBuilder& append(unsigned long long value) = delete;
    // A copy of the element's value (EOO appends nothing).
    BSONArrayBuilder& append(const BSONElement& element);
    BSONArrayBuilder& appendArray(const BSONObj& array);
    BSONArrayBuilder& appendNull();

    BSONObjBuilder subobjStart();
    BSONArrayBuilder subarrayStart();

    BSONObj arr();
    void done() noexcept { m_writer.finishChild(); }

    // Elements appended so far.
    int arrSize() const noexcept { return static_cast<int>(m_count); }
    int len() const noexcept { return m_writer.length(); }

private:
    friend class BSONObjBuilder;
    BSONArrayBuilder(detail::BsonWriter& parent, StringData name) : m_writer(parent, name, true) {}

    // The key of the next element; valid until the next call.
    StringData nextKey() noexcept;

    detail::BsonWriter m_writer;
    std::size_t m_count = 0;
    char m_keyText[16] = {};
};

} // namespace bson

#include "bson/BSONObjBuilder.h"
