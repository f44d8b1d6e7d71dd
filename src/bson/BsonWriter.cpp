/*
 * Builds a BSON document piece by piece inside a libbson bson_t that lives in the object's own
 * storage. Appends pass checkWritable() before touching the document, which rejects a finished
 * writer, an open sub-writer or a key with a NUL, and then turn a false return from libbson into
 * an exception. A sub-writer writes straight into its parent's bytes, so the parent is locked
 * through m_childOpen until finishChild() runs, explicitly or from the destructor. A top-level
 * writer ends in finish(), which hands the bytes to a BSONObj, or in the destructor, which
 * discards them.
 */
#include "bson/BsonWriter.h"

#include <cstring>
#include <new>

#include "bson/BSONElement.h"
#include "bson/BSONException.h"
#include "bson/BSONObj.h"
#include "bson/LibBson.h"
#include "bson/ObjFactory.h"

namespace bson {
namespace detail {
namespace {

// The header reserves plain bytes without knowing libbson, and the constructors place a bson_t
// there, so a libbson build with another size or alignment must stop compilation.
static_assert(sizeof(bson_t) == 128 && alignof(bson_t) == 128,
              "BsonWriter's storage must match bson_t");

bson_t* asBson(void* storage) noexcept { return static_cast<bson_t*>(storage); }
const bson_t* asBson(const void* storage) noexcept { return static_cast<const bson_t*>(storage); }

int keyLength(StringData key) { return static_cast<int>(key.size()); }

} // namespace

BsonWriter::BsonWriter() noexcept
{
    bson_init(new (m_storage) bson_t);
}

BsonWriter::BsonWriter(BsonWriter& parent, StringData key, bool isArray) : m_parent(&parent), m_isArray(isArray)
{
    parent.checkWritable(key);
    bson_t* child = new (m_storage) bson_t;
    const bool ok = isArray ? bson_append_array_begin(asBson(parent.raw()), key.data(), keyLength(key), child)
                            : bson_append_document_begin(asBson(parent.raw()), key.data(), keyLength(key), child);
    if (!ok)
        parent.appendFailed(key);
    // Set last: if anything above throws, this object's destructor never runs, so nothing would
    // clear the flag and the parent would stay locked.
    parent.m_childOpen = true;
}

BsonWriter::~BsonWriter()
{
    // The child's bson_t borrows the parent's buffer, so it is ended rather than destroyed, and
    // the parent must still be alive here.
    if (m_parent)
        finishChild();
    else if (!m_finished)
        bson_destroy(asBson(raw()));
}

void BsonWriter::checkWritable(StringData key) const
{
    if (m_finished)
        throw BSONException(BSONException::BuilderState,
                            "BSON builder already finished; cannot append \"" + std::string(key.data(), key.size()) + "\"");
    if (m_childOpen)
        throw BSONException(BSONException::BuilderState,
                            "BSON builder has an open sub-builder; cannot append \"" +
                                std::string(key.data(), key.size()) + "\"");
    if (key.hasEmbeddedNul())
        throw BSONException(BSONException::InvalidArgument, "BSON key contains a NUL byte");
}

void BsonWriter::appendFailed(StringData key) const
{
    throw BSONException(BSONException::LimitExceeded,
                        "BSON builder could not append \"" + std::string(key.data(), key.size()) +
                            "\" (document too large)");
}

// Expects a parameter named key in the calling method. The check comes before the call is
// evaluated, since a finished writer no longer holds a usable bson_t, and the do/while form lets
// the macro stand as one statement in the unbraced if/else of appendDocument().
#define QZ_BSON_APPEND(call)       \
    do {                           \
        checkWritable(key);        \
        if (!(call))               \
            appendFailed(key);     \
    } while (0)

void BsonWriter::appendInt32(StringData key, std::int32_t value)
{
    QZ_BSON_APPEND(bson_append_int32(asBson(raw()), key.data(), keyLength(key), value));
}

void BsonWriter::appendInt64(StringData key, std::int64_t value)
{
    QZ_BSON_APPEND(bson_append_int64(asBson(raw()), key.data(), keyLength(key), value));
}

void BsonWriter::appendDouble(StringData key, double value)
{
    QZ_BSON_APPEND(bson_append_double(asBson(raw()), key.data(), keyLength(key), value));
}

void BsonWriter::appendBool(StringData key, bool value)
{
    QZ_BSON_APPEND(bson_append_bool(asBson(raw()), key.data(), keyLength(key), value));
}

void BsonWriter::appendUtf8(StringData key, const char* text, std::size_t size)
{
    if (!text)
        throw BSONException(BSONException::InvalidArgument,
                            "BSON builder: null string value for \"" + std::string(key.data(), key.size()) + "\"");
    // BSON stores the text length as an int32 that includes the closing NUL, so the longest text
    // accepted is 2147483646 bytes.
    if (size > static_cast<std::size_t>(INT32_MAX) - 1)
        appendFailed(key);
    QZ_BSON_APPEND(bson_append_utf8(asBson(raw()), key.data(), keyLength(key), text, static_cast<int>(size)));
}

void BsonWriter::appendDocument(StringData key, const BSONObj& doc, bool asArray)
{
    // A read-only view over doc's bytes; the append copies them, so doc need only live through
    // this call.
    bson_t value;
    if (!bson_init_static(&value, reinterpret_cast<const std::uint8_t*>(doc.objdata()),
                          static_cast<std::size_t>(doc.objsize())))
        appendFailed(key);
    if (asArray)
        QZ_BSON_APPEND(bson_append_array(asBson(raw()), key.data(), keyLength(key), &value));
    else
        QZ_BSON_APPEND(bson_append_document(asBson(raw()), key.data(), keyLength(key), &value));
}

void BsonWriter::appendStringArray(StringData key, const std::vector<std::string>& values)
{
    checkWritable(key);
    bson_t array;
    if (!bson_append_array_begin(asBson(raw()), key.data(), keyLength(key), &array))
        appendFailed(key);
    bool ok = true;
    char indexText[16];
    for (std::size_t i = 0; ok && i < values.size(); ++i) {
        const char* indexKey = nullptr;
        // Array elements are keyed by position, "0", "1" and so on; indexKey may point into
        // indexText or at libbson's own constant strings.
        const std::size_t indexLength =
            bson_uint32_to_string(static_cast<std::uint32_t>(i), &indexKey, indexText, sizeof indexText);
        const std::string& text = values[i];
        ok = text.size() < static_cast<std::size_t>(INT32_MAX) &&
             bson_append_utf8(&array, indexKey, static_cast<int>(indexLength), text.data(),
                              static_cast<int>(text.size()));
    }
    // End the array even after a failure so the parent stays consistent.
    if (!bson_append_array_end(asBson(raw()), &array) || !ok)
        appendFailed(key);
}

void BsonWriter::appendNull(StringData key)
{
    QZ_BSON_APPEND(bson_append_null(asBson(raw()), key.data(), keyLength(key)));
}

void BsonWriter::appendDate(StringData key, std::int64_t millis)
{
    QZ_BSON_APPEND(bson_append_date_time(asBson(raw()), key.data(), keyLength(key), millis));
}

void BsonWriter::appendElement(StringData key, const BSONElement& element)
{
    checkWritable(key);
    if (element.eoo())
        return; // nothing to copy, as in the legacy builder
    // A one-element document holding the value under the new key, merged in
    // with bson_concat: libbson has no call to append raw element bytes.
    const std::size_t valueSize = static_cast<std::size_t>(element.valuesize());
    // Length prefix, type byte, key, key NUL, value, closing NUL. An int32 under key "a" takes 4 +
    // 1 + 1 + 1 + 4 + 1 = 12 bytes, with the type at offset 4, the key at 5 and the value at 7.
    const std::size_t total = 4 + 1 + key.size() + 1 + valueSize + 1;
    if (total > static_cast<std::size_t>(INT32_MAX))
        appendFailed(key);
    // The zero fill already provides the key's NUL and the closing byte, which no later line
    // writes.
    std::string bytes(total, '\0');
    const std::int32_t length = static_cast<std::int32_t>(total);
    std::memcpy(&bytes[0], &length, 4);
    bytes[4] = *element.rawdata();
    std::memcpy(&bytes[5], key.data(), key.size());
    std::memcpy(&bytes[5 + key.size() + 1], element.value(), valueSize);
    bson_t single;
    if (!bson_init_static(&single, reinterpret_cast<const std::uint8_t*>(bytes.data()), total))
        appendFailed(key);
    QZ_BSON_APPEND(bson_concat(asBson(raw()), &single));
}

#undef QZ_BSON_APPEND

BSONObj BsonWriter::finish()
{
    if (m_parent)
        throw BSONException(BSONException::BuilderState, "BSON sub-builder cannot hand out a document; call done()");
    if (m_finished)
        throw BSONException(BSONException::BuilderState, "BSON builder already finished");
    if (m_childOpen)
        throw BSONException(BSONException::BuilderState, "BSON builder has an open sub-builder");
    bson_t* doc = asBson(raw());
    const std::size_t size = doc->len;
    const std::uint8_t* data = bson_get_data(doc);
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const auto storage = reinterpret_cast<std::uintptr_t>(m_storage);
    // libbson keeps small documents inside the bson_t itself, so data pointing into m_storage
    // would dangle once this writer is gone.
    if (address >= storage && address < storage + sizeof m_storage) {
        // Still in libbson's inline space (stealing would copy anyway): one
        // allocation holding both the bytes and the reference count.
        BSONObj obj = ObjFactory::copyOf(reinterpret_cast<const char*>(data), size);
        bson_destroy(doc);
        // Set only after the copy: if copyOf() throws, the destructor still has to destroy the
        // document.
        m_finished = true;
        return obj;
    }
    uint32_t stolenLength = 0;
    std::uint8_t* bytes = bson_destroy_with_steal(doc, true, &stolenLength);
    // The bson_t is gone whether or not bytes came back, so this precedes the throw and keeps the
    // destructor from destroying it twice.
    m_finished = true;
    if (!bytes)
        throw std::bad_alloc();
    return ObjFactory::adoptLibbsonBytes(reinterpret_cast<char*>(bytes), stolenLength);
}

void BsonWriter::finishChild() noexcept
{
    // Lets the destructor follow an explicit call without ending the sub-document twice.
    if (!m_parent || m_finished)
        return;
    if (m_isArray)
        bson_append_array_end(asBson(m_parent->raw()), asBson(raw()));
    else
        bson_append_document_end(asBson(m_parent->raw()), asBson(raw()));
    m_parent->m_childOpen = false;
    m_finished = true;
}

int BsonWriter::length() const noexcept { return static_cast<int>(asBson(raw())->len); }

} // namespace detail
} // namespace bson
