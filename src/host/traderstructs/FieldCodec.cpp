#include "host/traderstructs/FieldCodec.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "host/traderstructs/IData.h"

namespace kpservice {
namespace fields {

long long bsonScalar(uint64_t value)
{
    long long bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

namespace {

// True when element has one of the accepted types; otherwise throws (strict)
// or answers false.
bool accept(const bson::BSONElement& element, const char* name, bool strict,
            const char* expected, int typeA, int typeB = -100)
{
    const int type = elementType(element);
    if (type == typeA || type == typeB)
        return true;
    if (strict)
        throwWrongType(name, expected, type);
    return false;
}

} // namespace

void readScalar(const bson::BSONElement& element, const char* name, bool strict, int32_t& value)
{
    if (accept(element, name, strict, "int32", bson::NumberInt))
        value = element.Int();
}

void readScalar(const bson::BSONElement& element, const char* name, bool strict, int64_t& value)
{
    if (accept(element, name, strict, "int64", bson::NumberLong, bson::NumberInt))
        value = element.numberLong();
}

void readScalar(const bson::BSONElement& element, const char* name, bool strict, uint64_t& value)
{
    if (accept(element, name, strict, "int64", bson::NumberLong, bson::NumberInt)) {
        const long long bits = element.numberLong();
        std::memcpy(&value, &bits, sizeof value);
    }
}

void readScalar(const bson::BSONElement& element, const char* name, bool strict, double& value)
{
    if (accept(element, name, strict, "double", bson::NumberDouble))
        value = element.Double();
}

void readScalar(const bson::BSONElement& element, const char* name, bool strict, bool& value)
{
    if (accept(element, name, strict, "bool", bson::Bool))
        value = element.Bool();
}

void readScalar(const bson::BSONElement& element, const char* name, bool strict,
                std::string& value)
{
    if (accept(element, name, strict, "string", bson::String))
        value = element.String();
}

void printScalar(std::ostream& out, int32_t value)
{
    out << value;
}

void printScalar(std::ostream& out, int64_t value)
{
    out << value;
}

void printScalar(std::ostream& out, uint64_t value)
{
    out << value;
}

void printScalar(std::ostream& out, double value)
{
    // Shortest text that reads back as the same double.
    out << fmt::format("{}", value);
}

void printScalar(std::ostream& out, bool value)
{
    out << (value ? "true" : "false");
}

void printScalar(std::ostream& out, const std::string& value)
{
    out << value;
}

bool scalarHasValue(int32_t value)
{
    return value != kNoInt;
}

bool scalarHasValue(int64_t value)
{
    return value != kNoInt;
}

bool scalarHasValue(uint64_t value)
{
    return value != 0;
}

bool scalarHasValue(double value)
{
    return !(std::fabs(value - kNoPrice) <= 1e-5);
}

bool scalarHasValue(bool)
{
    return true;
}

bool scalarHasValue(const std::string& value)
{
    return !value.empty();
}

bool sameScalar(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* scalarTypeName(int32_t)
{
    return "int32";
}

const char* scalarTypeName(int64_t)
{
    return "int64";
}

const char* scalarTypeName(uint64_t)
{
    return "uint64";
}

const char* scalarTypeName(double)
{
    return "double";
}

const char* scalarTypeName(bool)
{
    return "bool";
}

const char* scalarTypeName(const std::string&)
{
    return "string";
}

void throwWrongType(const char* name, const char* expected, int actualType)
{
    throw bson::BSONException(
        bson::BSONException::WrongType,
        fmt::format("Field \"{}\" of the record needs a {} element but holds a {} element.", name,
                    expected, bson::typeName(static_cast<bson::BSONType>(actualType))));
}

void throwBadEntry(const char* name, const std::string& why, bool tooMany)
{
    throw bson::BSONException(tooMany ? bson::BSONException::LimitExceeded
                                      : bson::BSONException::WrongType,
                              fmt::format("Field \"{}\" of the record cannot be read: {}.", name,
                                          why));
}

int elementType(const bson::BSONElement& element)
{
    return static_cast<int>(element.type());
}

std::vector<bson::BSONElement> elementsOf(const bson::BSONObj& obj)
{
    std::vector<bson::BSONElement> elements;
    bson::BSONObjIterator it(obj);
    while (it.more())
        elements.push_back(it.next());
    return elements;
}

bool parseIntKey(const char* key, int& value)
{
    if (key == nullptr || *key == '\0')
        return false;
    const char* digits = (*key == '-') ? key + 1 : key;
    if (*digits == '\0')
        return false;
    for (const char* p = digits; *p != '\0'; ++p)
        if (*p < '0' || *p > '9')
            return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(key, &end, 10);
    if (errno != 0 || parsed < std::numeric_limits<int>::min() ||
        parsed > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(parsed);
    return true;
}

} // namespace fields
} // namespace kpservice
