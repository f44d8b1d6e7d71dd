#pragma once

#include <string>
#include <vector>

#include "bson/BSONType.h"

namespace bson {

class BSONObj;
namespace detail {
class SharedBuffer;
}

// One element of a document: a light view (pointer into the document's bytes,
// plus cached key and total sizes). It holds no reference: it is valid while
// the buffer of the document it came from lives, i.e. while any BSONObj
// sharing that buffer (the document, a copy, or a sub-document taken from it)
// lives. Taking a sub-document (Obj, embeddedObject) yields a BSONObj that
// shares ownership, so the sub-document outlives the element and its parent.
// A default element, and the one returned for a missing key, is EOO.
//
// Accessors come in two kinds:
//  - strict (Double, String, Int, Long, Bool, Date, Obj, Array,
//    embeddedObject, embeddedObjectUserCheck, codeWScopeObject): throw BSONException
//    (code WrongType) unless the element has the expected type;
//  - lenient legacy ones (numberInt, numberLong, numberDouble, boolean,
//    valuestr, valuestrsize): never throw, 0 / false / "" for other types.
//
// Immutable; any number of threads may read elements of a shared document.
class BSONElement {
public:
    // Array() refuses an array key at or beyond this position rather than
    // allocating for it (a hostile key "4000000000" must not cost gigabytes).
    static constexpr int kMaxArrayPositions = 100000;

    BSONElement() noexcept; // EOO

    BSONType type() const noexcept;
    bool eoo() const noexcept { return type() == EOO; }
    // Key of the element ("" for EOO).
    const char* fieldName() const noexcept { return m_data + 1; }
    // Bytes of the whole element: type byte, key with its NUL, value (1 for EOO).
    int size() const noexcept { return m_totalSize; }
    const char* rawdata() const noexcept { return m_data; }
    const char* value() const noexcept { return m_data + 1 + m_fieldNameSize; }
    int valuesize() const noexcept { return m_totalSize - 1 - m_fieldNameSize; }

    // Strict access.
    double Double() const;
    // Text up to its first NUL (what a C reader of the value sees).
    std::string String() const;
    int Int() const;
    long long Long() const;
    bool Bool() const;
    // Milliseconds since the Unix epoch of a Date (0x09) element.
    long long Date() const;
    // Object (0x03) or Array (0x04), as in the legacy driver.
    BSONObj Obj() const;
    // Object (0x03) or Array (0x04); the result shares the parent's buffer
    // (one reference-count increment, no copy).
    BSONObj embeddedObject() const;
    BSONObj embeddedObjectUserCheck() const;
    // The scope document of a code-with-scope (0x0F) element; like
    // embeddedObject it shares the parent's buffer (no copy, no second
    // check: the scope was checked with the document that holds it).
    BSONObj codeWScopeObject() const;
    // Array (0x04) only. Each element lands at the position named by its key
    // read as a decimal number (digits only; leading zeros allowed, so "07" is
    // 7; a later duplicate replaces an earlier one); positions no element
    // fills hold EOO elements; elements whose key is not a decimal number are
    // skipped. A key at or beyond kMaxArrayPositions throws BSONException
    // (code LimitExceeded).
    std::vector<BSONElement> Array() const;

    // Lenient access.
    bool isNumber() const noexcept; // double, int32, int64, decimal128
    bool isNull() const noexcept { return type() == jstNULL; }
    bool isABSONObj() const noexcept; // Object or Array
    // int32 as is; int64 keeps its low 32 bits; double and decimal128 are
    // truncated toward zero and clamped to the int range (NaN gives 0).
    int numberInt() const noexcept;
    // int32/int64 as is; double and decimal128 truncated and clamped.
    long long numberLong() const noexcept;
    double numberDouble() const noexcept;
    // The value of a Bool element, false for any other type.
    bool boolean() const noexcept;
    // C string of a String, Code or Symbol element (text up to the first
    // NUL); "" for other types.
    const char* valuestr() const noexcept;
    // Stored length of that string, counting its closing NUL; 0 for other types.
    int valuestrsize() const noexcept;
    // All stored bytes of a String, Code or Symbol element (embedded NULs
    // kept, closing NUL dropped); "" for other types.
    std::string str() const;

    // Text form, as in BSONObj::toString: `name: value`, or just `value`.
    // EOO renders as "EOO".
    std::string toString(bool includeFieldName = true) const;

private:
    friend class BSONObj;
    friend class BSONObjIterator;

    // `data` points at the type byte of an element of a validated document.
    BSONElement(const char* data, detail::SharedBuffer* buffer) noexcept;
    BSONElement(const char* data, detail::SharedBuffer* buffer, int fieldNameSize) noexcept;

    [[noreturn]] void throwWrongType(const char* expected) const;
    void check(BSONType expected) const;

    const char* m_data;              // type byte of the element
    detail::SharedBuffer* m_buffer;  // owner of the bytes; not retained
    int m_fieldNameSize;             // key length including its NUL
    int m_totalSize;
};

} // namespace bson
