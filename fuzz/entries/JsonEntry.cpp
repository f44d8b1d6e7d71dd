/*
 * Feeds the input to the JSON reader and checks whatever document comes out. The document must
 * pass the strict byte check unchanged before its elements are walked.
 */
#include <exception>
#include <string>

#include "DocumentWalk.h"
#include "FuzzEntries.h"
#include "bson/bson.h"

namespace qzfuzz {

Finding jsonEntry(const std::uint8_t* data, std::size_t size)
{
    bson::BSONObj doc;
    try {
        doc = bson::fromjson(reinterpret_cast<const char*>(data), size);
    } catch (const bson::BSONException& e) {
        // Refusing malformed JSON is a normal outcome and gives no finding; any other code counts
        // as a broken property.
        if (e.code() != bson::BSONException::InvalidJson)
            return std::string("fromjson refused text with another code: ") + e.what();
        return {};
    } catch (const std::exception& e) {
        return std::string("fromjson threw what is not a BSONException: ") + e.what();
    }
    // What fromjson makes passes the strict check of bytes from outside.
    try {
        const bson::BSONObj again =
            bson::BSONObj::fromUntrustedBytes(doc.objdata(), static_cast<std::size_t>(doc.objsize()));
        // Compares the bytes, so even a reordered or re-encoded element would show.
        if (!again.binaryEqual(doc))
            return "the checked copy of a fromjson document differs";
    } catch (const bson::BSONException& e) {
        return std::string("fromjson made a document the strict check refuses: ") + e.what();
    }
    return walkDocument(doc);
}

} // namespace qzfuzz
