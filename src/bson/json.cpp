#include "bson/json.h"

#include <cstring>
#include <string>

#include "bson/BSONException.h"
#include "bson/BSONValidation.h"
#include "bson/LibBson.h"
#include "bson/ObjFactory.h"

namespace bson {
namespace {

[[noreturn]] void refuse(const std::string& why)
{
    throw BSONException(BSONException::InvalidJson, "fromjson: " + why);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the digits [begin, end) (no sign, no leading zeros beyond a lone
// "0", which JSON forbids anyway) name a magnitude above `limit`.
bool exceeds(const char* begin, const char* end, const char* limit)
{
    const std::size_t digits = static_cast<std::size_t>(end - begin);
    const std::size_t limitDigits = std::strlen(limit);
    if (digits != limitDigits)
        return digits > limitDigits;
    return std::memcmp(begin, limit, digits) > 0;
}

// The checks libbson leaves out, done on the text before it parses it: the
// document must be an object, and integer literals must fit in int64.
void precheck(const char* text, std::size_t size)
{
    const char* end = text + size;
    const char* c = text;
    while (c < end && isBlank(*c))
        ++c;
    if (c == end)
        refuse("Empty JSON string");
    if (*c != '{')
        refuse(std::string("a document must start with '{', not '") + *c + "'");

    bool inString = false;
    while (c < end) {
        if (inString) {
            if (*c == '\\')
                c = end - c > 2 ? c + 2 : end;
            else {
                if (*c == '"')
                    inString = false;
                ++c;
            }
            continue;
        }
        if (*c == '"') {
            inString = true;
            ++c;
            continue;
        }
        if (*c == '-' || isDigit(*c)) {
            const bool negative = *c == '-';
            const char* digits = negative ? c + 1 : c;
            const char* stop = digits;
            while (stop < end && isDigit(*stop))
                ++stop;
            const bool integer = stop == end || (*stop != '.' && *stop != 'e' && *stop != 'E');
            if (integer && stop > digits &&
                exceeds(digits, stop, negative ? "9223372036854775808" : "9223372036854775807"))
                refuse("integer " + std::string(c, stop) + " is out of the int64 range");
            c = stop;
            while (c < end && (isDigit(*c) || *c == '.' || *c == 'e' || *c == 'E' || *c == '+' || *c == '-'))
                ++c;
            continue;
        }
        ++c;
    }
}

// Owns a JSON reader for the duration of one parse.
class JsonReader {
public:
    JsonReader(const char* text, std::size_t size) : m_reader(bson_json_data_reader_new(false, 0))
    {
        bson_json_data_reader_ingest(m_reader, reinterpret_cast<const std::uint8_t*>(text), size);
    }
    ~JsonReader() { bson_json_reader_destroy(m_reader); }
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // 1: a document was read into `doc`; 0: end of input; -1: error.
    int read(bson_t* doc, bson_error_t* error) { return bson_json_reader_read(m_reader, doc, error); }

private:
    bson_json_reader_t* m_reader;
};

// A bson_t on the stack that is always destroyed.
class StackBson {
public:
    StackBson() noexcept { bson_init(&m_doc); }
    ~StackBson() { bson_destroy(&m_doc); }
    StackBson(const StackBson&) = delete;
    StackBson& operator=(const StackBson&) = delete;
    bson_t* get() noexcept { return &m_doc; }

private:
    bson_t m_doc;
};

} // namespace

BSONObj fromjson(const char* text, std::size_t size)
{
    if (!text)
        refuse("no text (null pointer)");
    precheck(text, size);

    JsonReader reader(text, size);
    StackBson doc;
    bson_error_t error;
    const int first = reader.read(doc.get(), &error);
    if (first == 0)
        refuse("Empty JSON string");
    if (first < 0)
        refuse(error.message);
    StackBson second;
    const int next = reader.read(second.get(), &error);
    if (next > 0)
        refuse("more than one document in the text");
    if (next < 0)
        refuse(std::string("text after the document: ") + error.message);

    // Our own copy of the bytes, checked like any bytes from outside.
    const char* bytes = reinterpret_cast<const char*>(bson_get_data(doc.get()));
    const std::size_t length = doc.get()->len;
    try {
        detail::validateDocumentBytes(bytes, length, StringBytes::Utf8);
    } catch (const BSONException& e) {
        refuse(e.what());
    }
    return detail::ObjFactory::copyOf(bytes, length);
}

BSONObj fromjson(const char* text) { return fromjson(text, text ? std::strlen(text) : 0); }

BSONObj fromjson(const std::string& text) { return fromjson(text.data(), text.size()); }

} // namespace bson
