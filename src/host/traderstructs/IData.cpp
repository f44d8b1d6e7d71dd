#include "host/traderstructs/IData.h"

namespace kpservice {

IData::~IData() = default;

std::string IData::getStructDes() const
{
    return "IData{}";
}

boost::shared_ptr<IData> IData::copy() const
{
    return boost::shared_ptr<IData>(new IData(*this));
}

void IData::toStream(std::ostringstream& out) const
{
    out << "IData{}";
}

void IData::toLogStream(std::ostringstream& out) const
{
    toStream(out);
}

void IData::appendElementsWithNoTypeIdWithBson(bson::BSONObjBuilder& builder) const
{
    appendFields(builder);
}

bson::BSONObj IData::toBsonWithBson() const
{
    bson::BSONObjBuilder builder;
    appendElementsWithNoTypeIdWithBson(builder);
    return builder.obj();
}

int64_t IData::getHashKey(int64_t seed) const
{
    return seed;
}

int IData::getOffset(int index) const
{
    return index >= 0 && index < fieldCount() ? index : -1;
}

bool IData::isEqual(const IData* other) const
{
    if (other == nullptr)
        return false;
    if (other == this)
        return true;
    if (getStructDes() != other->getStructDes())
        return false;
    return toBsonWithBson().binaryEqual(other->toBsonWithBson());
}

void IData::bsonValueFromObj(bson::BSONObj obj, bool strict, const IData* templateRecord)
{
    if (templateRecord != nullptr && templateRecord != this &&
        templateRecord->getStructDes() == getStructDes())
        readFields(templateRecord->toBsonWithBson(), true);
    readFields(obj, strict);
}

std::string IData::toString() const
{
    std::ostringstream out;
    toStream(out);
    return out.str();
}

void IData::appendFields(bson::BSONObjBuilder&) const {}

void IData::readFields(const bson::BSONObj&, bool) {}

int IData::fieldCount() const
{
    return 0;
}

} // namespace kpservice
