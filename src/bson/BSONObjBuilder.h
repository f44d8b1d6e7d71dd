#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bson/BSONElement.h"
#include "bson/BSONObj.h"
#include "bson/BsonWriter.h"
#include "bson/StringData.h"

namespace bson {

class BSONArrayBuilder;

// Builds one document, writing each append straight into a libbson buffer
// (kept inline until it passes 120 bytes). Fields appear in append order.
// Value types by overload:
//   int                          int32 (0x10)
//   long, long long (int64_t)    int64 (0x12)
//   double                       double (0x01)
//   bool                         bool (0x08)
//   const char*                  string (0x02), the text up to its first NUL
//   const std::string&           string (0x02), all bytes of the string
//                                (embedded NULs kept; pass c_str() to cut)
//   const BSONObj&               embedded document (0x03)
//   const std::vector<std::string>&  array (0x04) of strings, keys "0", "1", ...
// Unsigned and size_t values do not compile on purpose (int32 or int64? say
// which with a cast). Keys are copied; a key with an embedded NUL, or a null
// string value, throws BSONException (InvalidArgument).
//
// Single use and not thread-safe: obj() ends the document and hands its
// bytes over (no copy once it left the inline space); any later append or
// obj() throws BSONException (BuilderState). The builder can be neither
// copied nor moved (it is written in place); keep it on the stack.
//
// Sub-builders: subobjStart(key) / subarrayStart(key) return a builder that
// writes the sub-document in place inside this one; the parent accepts no
// appends until the sub-builder's done() (or its destruction) ends it:
//   BSONObjBuilder b;
//   { BSONObjBuilder sub = b.subobjStart("data"); sub.append("x", 1); }
//   BSONObj doc = b.obj();
class BSONObjBuilder {
public:
    BSONObjBuilder() noexcept = default;
    ~BSONObjBuilder() = default;
    BSONObjBuilder(const BSONObjBuilder&) = delete;
    BSONObjBuilder& operator=(const BSONObjBuilder&) = delete;

    BSONObjBuilder& append(StringData name, int value);
    BSONObjBuilder& append(StringData name, long value);
    BSONObjBuilder& append(StringData name, long long value);
    BSONObjBuilder& append(StringData name, double value);
    BSONObjBuilder& append(StringData name, bool value);
    BSONObjBuilder& append(StringData name, const char* value);
    BSONObjBuilder& append(StringData name, const std::string& value);
    BSONObjBuilder& append(StringData name, const BSONObj& value);
    BSONObjBuilder& append(StringData name, const std::vector<std::string>& values);
    BSONObjBuilder& append(StringData name, std::nullptr_t) = delete; // use appendNull
    BSONObjBuilder& append(StringData name, unsigned value) = delete;
    BSONObjBuilder& append(StringData name, unsigned long value) = delete;
    BSONObjBuilder& append(StringData name, unsigned long long value) = delete;
    // A copy of the element under its own key (EOO appends nothing).
    BSONObjBuilder& append(const BSONElement& element);
    // A copy of the element's value under another key.
    BSONObjBuilder& appendAs(const BSONElement& element, StringData name);
    // `array` must have been built as an array (keys "0", "1", ...).
    BSONObjBuilder& appendArray(StringData name, const BSONObj& array);
    BSONObjBuilder& appendNull(StringData name);
    // Date (0x09): milliseconds since the Unix epoch.
    BSONObjBuilder& appendDate(StringData name, long long millis);

    BSONObjBuilder subobjStart(StringData name);
    BSONArrayBuilder subarrayStart(StringData name);

    // Ends the document; see the class comment.
    BSONObj obj();
    // Ends a sub-builder (nothing for a top-level builder; call obj()).
    void done() noexcept { m_writer.finishChild(); }

    // Bytes written so far.
    int len() const noexcept { return m_writer.length(); }

private:
    friend class BSONArrayBuilder;
    BSONObjBuilder(detail::BsonWriter& parent, StringData name) : m_writer(parent, name, false) {}

    detail::BsonWriter m_writer;
};

} // namespace bson

#include "bson/BSONArrayBuilder.h"
