#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "bson/BSONElement.h"
#include "bson/SharedBuffer.h"
#include "bson/StringData.h"

namespace bson {

class BSONObjIterator;
namespace detail {
struct ObjFactory;
}

// What BSONObj::fromUntrustedBytes asks of the bytes of string values.
enum class StringBytes {
    Utf8, // valid UTF-8 (NULs allowed)
    Any,  // any bytes; the text form shows the bytes of such a value from 0x80 up as \xHH
};

// An immutable BSON document. Its bytes live in a shared, reference-counted
// buffer: copying a BSONObj is one atomic increment, and a sub-document taken
// from an element shares the parent's buffer. Every BSONObj holds bytes that
// are known to be well formed: made by a builder, by fromjson, or checked by
// fromUntrustedBytes. The default object is the empty document (5 bytes
// 05 00 00 00 00) and allocates nothing.
//
// Thread safety: the bytes never change, so any number of threads may read
// one document (and copies of it) at once. Assigning to one BSONObj variable
// while another thread reads that same variable is a race, as with any value.
//
// Key lookup (getField, hasField, operator[]) is a linear scan over the bytes
// without copies; the first element with the key counts.
//
// Iteration: `for (BSONElement e : obj)` or, in the legacy style,
// `BSONObjIterator it(obj); while (it.more()) { BSONElement e = it.next(); }`.
// Elements come in stored order; they are views valid while the buffer lives.
//
// toString() renders the legacy shell form used in log lines:
//   { market: "SH", stock: "600000", metaId: 1010, fields: [ "1", "4" ],
//     timeTag: 2147483646000, compress: false, x: 1.5 }
// (on one line), `{}` for the empty document, `[]` for an empty array. Keys
// are written bare. Values:
//   double      shortest text that reads back the same; ".0" added to a whole
//               number (3.0, -0.0), exponent form as it comes (1e+21);
//               NaN, Infinity, -Infinity
//   string      "text" with \" \\ \n \r \t \b \f escaped, other bytes below
//               0x20 and 0x7F as \u00XX (an embedded NUL as \u0000); other
//               bytes (UTF-8) as they are; in a string value that is not
//               UTF-8 (StringBytes::Any) every byte from 0x80 up as \xHH,
//               so the text stays UTF-8
//   int32/int64 decimal, no suffix
//   bool        true / false;  null: null;  undefined: undefined
//   document    { k: v, ... }  array: [ v, ... ] (keys not shown)
//   date        new Date(1700000000000)
//   object id   ObjectId('0123456789abcdef01234567')
//   timestamp   Timestamp(seconds, increment)
//   binary      BinData(subtype, 0A1B) (hex of the bytes)
//   regex       /pattern/options
//   decimal128  NumberDecimal("1.5")
//   code        Code("text");  symbol: Symbol("text")
//   code+scope  CodeWScope("text", { scope })
//   db pointer  DBRef("ns", '0123456789abcdef01234567')
//   min/max key MinKey / MaxKey
class BSONObj {
public:
    BSONObj() noexcept : m_data(detail::kEmptyDocument), m_buffer(nullptr) {}
    BSONObj(const BSONObj& other) noexcept : m_data(other.m_data), m_buffer(other.m_buffer)
    {
        if (m_buffer)
            m_buffer->retain();
    }
    BSONObj(BSONObj&& other) noexcept : m_data(other.m_data), m_buffer(other.m_buffer)
    {
        other.m_data = detail::kEmptyDocument;
        other.m_buffer = nullptr;
    }
    BSONObj& operator=(const BSONObj& other) noexcept
    {
        BSONObj copy(other);
        swap(copy);
        return *this;
    }
    BSONObj& operator=(BSONObj&& other) noexcept
    {
        BSONObj moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~BSONObj()
    {
        if (m_buffer)
            m_buffer->release();
    }
    void swap(BSONObj& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_buffer, other.m_buffer);
    }

    // Copies bytes received from outside into a new document after checking
    // them completely: the length prefix equals `size` exactly (a truncated
    // buffer, a prefix larger or smaller than the bytes, fewer than 5 bytes
    // are refused), element types and lengths, terminators, nesting depth (at
    // most 100 levels), and UTF-8 of every key and string value (regex, code
    // and symbol texts too; NULs inside string values are allowed, as BSON
    // allows them). Throws BSONException (code InvalidBytes) saying what is
    // wrong and where; nothing is ever read from bytes that failed.
    //
    // With StringBytes::Any, string values (type 0x02) may hold any bytes;
    // everything else is checked as above, keys and the other texts
    // included. For peers that send text in another encoding inside string
    // values (the quote proxy's GBK texts), which the reader converts.
    static BSONObj fromUntrustedBytes(const char* data, std::size_t size,
                                      StringBytes strings = StringBytes::Utf8);
    static BSONObj fromUntrustedBytes(const std::uint8_t* data, std::size_t size,
                                      StringBytes strings = StringBytes::Utf8)
    {
        return fromUntrustedBytes(reinterpret_cast<const char*>(data), size, strings);
    }

    const char* objdata() const noexcept { return m_data; }
    int objsize() const noexcept
    {
        std::int32_t size;
        std::memcpy(&size, m_data, sizeof size);
        return size;
    }
    bool isEmpty() const noexcept { return objsize() <= 5; }
    int nFields() const noexcept;

    bool hasField(StringData name) const noexcept { return !getField(name).eoo(); }
    // EOO element when there is no element with that key.
    BSONElement getField(StringData name) const noexcept;
    BSONElement operator[](StringData name) const noexcept { return getField(name); }
    BSONElement operator[](const char* name) const noexcept { return getField(name); }
    BSONElement operator[](const std::string& name) const noexcept { return getField(name); }
    // Element with the decimal key (for arrays): obj[2] is obj["2"].
    BSONElement operator[](int index) const noexcept;

    std::string toString() const;

    // A document whose buffer holds exactly these bytes: itself when it
    // already does, otherwise a copy (so a small sub-document stops pinning
    // its large parent's buffer).
    BSONObj getOwned() const;
    // True when this document has a buffer of its own bytes (not a part of a
    // larger document, not the static empty document).
    bool isOwned() const noexcept;
    bool binaryEqual(const BSONObj& other) const noexcept;

    BSONObjIterator begin() const noexcept;
    BSONObjIterator end() const noexcept;

private:
    friend class BSONElement;
    friend class BSONObjIterator;
    friend struct detail::ObjFactory;

    // Takes over one reference of `buffer` (which may be null only for static
    // bytes such as the empty document).
    BSONObj(const char* data, detail::SharedBuffer* buffer) noexcept
        : m_data(data), m_buffer(buffer)
    {
    }
    const char* m_data;              // first byte of the document
    detail::SharedBuffer* m_buffer;  // one reference held; null for static bytes
};

// Forward iterator over the elements of a document, also usable in the
// legacy more()/next() style. It holds no reference: the document's buffer
// must outlive it.
class BSONObjIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = BSONElement;
    using difference_type = std::ptrdiff_t;
    using pointer = const BSONElement*;
    using reference = BSONElement;

    explicit BSONObjIterator(const BSONObj& obj) noexcept;

    bool more() const noexcept { return m_pos < m_end && *m_pos != 0; }
    // The next element; EOO once the document is exhausted.
    BSONElement next() noexcept;

    BSONElement operator*() const noexcept;
    BSONObjIterator& operator++() noexcept
    {
        next();
        return *this;
    }
    bool operator==(const BSONObjIterator& other) const noexcept { return m_pos == other.m_pos; }
    bool operator!=(const BSONObjIterator& other) const noexcept { return m_pos != other.m_pos; }

private:
    friend class BSONObj;
    BSONObjIterator(const char* pos, const char* end, detail::SharedBuffer* buffer) noexcept
        : m_pos(pos), m_end(end), m_buffer(buffer)
    {
    }

    const char* m_pos;  // type byte of the next element (or the terminator)
    const char* m_end;  // the document's terminating NUL
    detail::SharedBuffer* m_buffer;
};

inline BSONObjIterator BSONObj::begin() const noexcept { return BSONObjIterator(*this); }
inline BSONObjIterator BSONObj::end() const noexcept
{
    const char* last = m_data + objsize() - 1;
    return BSONObjIterator(last, last, m_buffer);
}

} // namespace bson
