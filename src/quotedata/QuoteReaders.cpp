/*
 * Pulls typed values out of BSON documents. The named readers share one pattern: look the element
 * up, compare its type and write the target only on a match, so a caller can preset a default and
 * ignore the result. getObjectField instead takes an element that was looked up already and passes
 * its document to the record's own reader.
 */
#include "quotedata/QuoteReaders.h"

#include <cstdint>

namespace Orv {

bool getIntField(int& target, const bson::BSONObj& obj, const char* key)
{
    const bson::BSONElement element = obj.getField(key);
    switch (element.type()) {
    case bson::NumberInt:
        target = element.Int();
        return true;
    case bson::NumberLong:
        // The unsigned steps make the cut plain modular arithmetic: 4294967301 (2^32 + 5) gives 5,
        // and 4294967295 gives -1.
        target = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(element.Long())));
        return true;
    default:
        return false;
    }
}

bool getLongField(long long& target, const bson::BSONObj& obj, const char* key)
{
    const bson::BSONElement element = obj.getField(key);
    if (element.type() != bson::NumberLong)
        return false;
    target = element.Long();
    return true;
}

bool getDoubleField(double& target, const bson::BSONObj& obj, const char* key)
{
    const bson::BSONElement element = obj.getField(key);
    if (element.type() != bson::NumberDouble)
        return false;
    target = element.Double();
    return true;
}

bool getStringField(std::string& target, const bson::BSONObj& obj, const char* key)
{
    const bson::BSONElement element = obj.getField(key);
    if (element.type() != bson::String)
        return false;
    target.assign(element.valuestr());
    return true;
}

bool getArrayField(std::vector<bson::BSONElement>& target, const bson::BSONObj& obj,
                   const char* key)
{
    const bson::BSONElement element = obj.getField(key);
    if (element.type() != bson::Array)
        return false;
    target = element.Array();
    return true;
}

void getObjectField(const bson::BSONElement& element, kpservice::IData& record)
{
    // An array is passed over too, although BSON stores it like a document.
    if (element.type() == bson::Object)
        record.bsonValueFromObj(element.embeddedObject(), true, nullptr);
}

}  // namespace Orv
