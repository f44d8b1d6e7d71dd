#include "DocumentWalk.h"

#include <string>
#include <vector>

#include "bson/LibBson.h"
#include "bson/bson.h"

namespace qzfuzz {
namespace {

// The longest text per byte of document: an element of two bytes (type and
// empty key) can render as ", : undefined" (13 characters), a string byte
// as \u00XX (6).
constexpr std::size_t kTextPerByte = 8;

// Reads values only; the result goes nowhere but must be computed.
volatile unsigned long long g_sink = 0;

template <typename Value>
void sink(Value value)
{
    g_sink = g_sink + static_cast<unsigned long long>(value);
}

void walkElements(const bson::BSONObj& doc);

void walkElement(const bson::BSONElement& element)
{
    sink(element.size());
    sink(element.valuesize());
    sink(element.type());
    sink(element.numberInt());
    sink(element.numberLong());
    sink(element.boolean());
    sink(element.numberDouble() != 0.0);
    sink(element.isNumber());
    sink(element.valuestrsize());
    sink(element.str().size());
    // A container's text is part of its document's text, rendered once at
    // the top: rendering it again at every level would cost depth times size.
    if (!element.isABSONObj() && element.type() != bson::CodeWScope)
        sink(element.toString(true).size());

    switch (element.type()) {
    case bson::Object:
        walkElements(element.embeddedObject());
        break;
    case bson::Array: {
        walkElements(element.embeddedObject());
        try {
            for (const bson::BSONElement& entry : element.Array())
                sink(entry.size());
        } catch (const bson::BSONException& e) {
            // A position beyond the limit is a refusal, not a fault.
            if (e.code() != bson::BSONException::LimitExceeded)
                throw;
        }
        break;
    }
    case bson::CodeWScope:
        walkElements(element.codeWScopeObject());
        break;
    case bson::String:
        sink(element.String().size());
        break;
    default:
        break;
    }
}

void walkElements(const bson::BSONObj& doc)
{
    for (bson::BSONObjIterator it(doc); it.more();)
        walkElement(it.next());
}

} // namespace

Finding walkDocument(const bson::BSONObj& doc)
{
    try {
        walkElements(doc);
        const std::string text = doc.toString();
        const std::size_t size = static_cast<std::size_t>(doc.objsize());
        if (text.size() > kTextPerByte * size + 8)
            return "text form of " + std::to_string(text.size()) + " bytes for a document of " +
                   std::to_string(size);
        if (!bson_utf8_validate(text.data(), text.size(), false))
            return "text form is not UTF-8: " + text.substr(0, 200);
        if (doc.nFields() < 0 || doc.isEmpty() != (doc.nFields() == 0))
            return "element count and emptiness disagree";
    } catch (const std::exception& e) {
        return std::string("reading a checked document threw: ") + e.what();
    }
    return {};
}

} // namespace qzfuzz
