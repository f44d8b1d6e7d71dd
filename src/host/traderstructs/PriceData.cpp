#include "host/traderstructs/PriceData.h"

#include <boost/make_shared.hpp>

#include "host/traderstructs/FieldCodec.h"

namespace kpservice {

bool CPriceLevel::operator==(const CPriceLevel& other) const
{
    return fields::sameFields(*this, other);
}

bool CPriceAuxPair::operator==(const CPriceAuxPair& other) const
{
    return fields::sameFields(*this, other);
}

CPriceData::~CPriceData() = default;

std::string CPriceData::getStructDes() const
{
    static const std::string description =
        std::string("CPriceData") + fields::describeFields<CPriceData>();
    return description;
}

boost::shared_ptr<IData> CPriceData::copy() const
{
    return boost::make_shared<CPriceData>(*this);
}

void CPriceData::toStream(std::ostringstream& out) const
{
    fields::printRecord(out, "CPriceData", *this, false);
}

void CPriceData::toLogStream(std::ostringstream& out) const
{
    fields::printRecord(out, "CPriceData", *this, true);
}

int64_t CPriceData::getHashKey(int64_t seed) const
{
    // FNV-1a over market, a zero byte and code, started from the seed.
    uint64_t value = 14695981039346656037ULL ^ static_cast<uint64_t>(seed);
    auto mix = [&value](unsigned char byte) {
        value ^= byte;
        value *= 1099511628211ULL;
    };
    for (unsigned char byte : market)
        mix(byte);
    mix(0);
    for (unsigned char byte : code)
        mix(byte);
    return static_cast<int64_t>(value);
}

bool CPriceData::operator==(const CPriceData& other) const
{
    return fields::sameFields(*this, other);
}

void CPriceData::appendFields(bson::BSONObjBuilder& builder) const
{
    fields::writeFields(builder, *this);
}

void CPriceData::readFields(const bson::BSONObj& obj, bool strict)
{
    fields::readFields(obj, strict, *this);
}

int CPriceData::fieldCount() const
{
    return fields::fieldCountOf<CPriceData>();
}

} // namespace kpservice
