#include "host/traderstructs/BlockTradeData.h"

#include <boost/make_shared.hpp>

#include "host/traderstructs/FieldCodec.h"

namespace kpservice {

std::string CBlockTradeDataItem::getStructDes() const
{
    static const std::string description =
        std::string("CBlockTradeDataItem") + fields::describeFields<CBlockTradeDataItem>();
    return description;
}

boost::shared_ptr<IData> CBlockTradeDataItem::copy() const
{
    return boost::make_shared<CBlockTradeDataItem>(*this);
}

void CBlockTradeDataItem::toStream(std::ostringstream& out) const
{
    fields::printRecord(out, "CBlockTradeDataItem", *this, false);
}

void CBlockTradeDataItem::toLogStream(std::ostringstream& out) const
{
    fields::printRecord(out, "CBlockTradeDataItem", *this, true);
}

bool CBlockTradeDataItem::operator==(const CBlockTradeDataItem& other) const
{
    return fields::sameFields(*this, other);
}

void CBlockTradeDataItem::appendFields(bson::BSONObjBuilder& builder) const
{
    fields::writeFields(builder, *this);
}

void CBlockTradeDataItem::readFields(const bson::BSONObj& obj, bool strict)
{
    fields::readFields(obj, strict, *this);
}

int CBlockTradeDataItem::fieldCount() const
{
    return fields::fieldCountOf<CBlockTradeDataItem>();
}

std::string CBlockTradeData::getStructDes() const
{
    static const std::string description =
        std::string("CBlockTradeData") + fields::describeFields<CBlockTradeData>();
    return description;
}

boost::shared_ptr<IData> CBlockTradeData::copy() const
{
    return boost::make_shared<CBlockTradeData>(*this);
}

void CBlockTradeData::toStream(std::ostringstream& out) const
{
    fields::printRecord(out, "CBlockTradeData", *this, false);
}

void CBlockTradeData::toLogStream(std::ostringstream& out) const
{
    fields::printRecord(out, "CBlockTradeData", *this, true);
}

bool CBlockTradeData::operator==(const CBlockTradeData& other) const
{
    return fields::sameFields(*this, other);
}

void CBlockTradeData::appendFields(bson::BSONObjBuilder& builder) const
{
    fields::writeFields(builder, *this);
}

void CBlockTradeData::readFields(const bson::BSONObj& obj, bool strict)
{
    fields::readFields(obj, strict, *this);
}

int CBlockTradeData::fieldCount() const
{
    return fields::fieldCountOf<CBlockTradeData>();
}

} // namespace kpservice
