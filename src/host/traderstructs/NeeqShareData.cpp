#include "host/traderstructs/NeeqShareData.h"

#include <boost/make_shared.hpp>

#include "host/traderstructs/FieldCodec.h"

namespace kpservice {

std::string NeeqShareItem::getStructDes() const
{
    static const std::string description =
        std::string("NeeqShareItem") + fields::describeFields<NeeqShareItem>();
    return description;
}

boost::shared_ptr<IData> NeeqShareItem::copy() const
{
    return boost::make_shared<NeeqShareItem>(*this);
}

void NeeqShareItem::toStream(std::ostringstream& out) const
{
    fields::printRecord(out, "NeeqShareItem", *this, false);
}

void NeeqShareItem::toLogStream(std::ostringstream& out) const
{
    fields::printRecord(out, "NeeqShareItem", *this, true);
}

bool NeeqShareItem::operator==(const NeeqShareItem& other) const
{
    return fields::sameFields(*this, other);
}

void NeeqShareItem::appendFields(bson::BSONObjBuilder& builder) const
{
    fields::writeFields(builder, *this);
}

void NeeqShareItem::readFields(const bson::BSONObj& obj, bool strict)
{
    fields::readFields(obj, strict, *this);
}

int NeeqShareItem::fieldCount() const
{
    return fields::fieldCountOf<NeeqShareItem>();
}

std::string NeeqShareData::getStructDes() const
{
    static const std::string description =
        std::string("NeeqShareData") + fields::describeFields<NeeqShareData>();
    return description;
}

boost::shared_ptr<IData> NeeqShareData::copy() const
{
    return boost::make_shared<NeeqShareData>(*this);
}

void NeeqShareData::toStream(std::ostringstream& out) const
{
    fields::printRecord(out, "NeeqShareData", *this, false);
}

void NeeqShareData::toLogStream(std::ostringstream& out) const
{
    fields::printRecord(out, "NeeqShareData", *this, true);
}

bool NeeqShareData::operator==(const NeeqShareData& other) const
{
    return fields::sameFields(*this, other);
}

void NeeqShareData::appendFields(bson::BSONObjBuilder& builder) const
{
    fields::writeFields(builder, *this);
}

void NeeqShareData::readFields(const bson::BSONObj& obj, bool strict)
{
    fields::readFields(obj, strict, *this);
}

int NeeqShareData::fieldCount() const
{
    return fields::fieldCountOf<NeeqShareData>();
}

} // namespace kpservice
