/*
 * Checks reply bytes in stages: acceptance by the two forms of the byte check, a walk over the
 * document, the three decoders, and a round trip of each decoded record. Each stage runs only if
 * the earlier ones found nothing, so the first broken property is the one returned.
 */
#include <exception>
#include <string>

#include <boost/make_shared.hpp>

#include "DocumentWalk.h"
#include "FuzzEntries.h"
#include "bson/bson.h"
#include "quotedata/quoteBson.h"

namespace qzfuzz {
namespace {

// The record read back from its own BSON form must equal itself.
template <typename Record>
Finding roundTrip(const Record& record, const char* name)
{
    try {
        const bson::BSONObj form = record.toBsonWithBson();
        // Texts of a reply may be any bytes, and so may the record's.
        const bson::BSONObj checked = bson::BSONObj::fromUntrustedBytes(
            form.objdata(), static_cast<std::size_t>(form.objsize()), bson::StringBytes::Any);
        // Starts from a fresh record, so a field missing from the BSON form shows up as a
        // difference.
        Record again;
        again.bsonValueFromObj(checked, true, nullptr);
        if (!(again == record))
            return std::string(name) + " read back from its BSON form differs: " + record.toString() +
                   " / " + again.toString();
        (void)record.toString();
    } catch (const std::exception& e) {
        return std::string(name) + " BSON form does not read back: " + e.what();
    }
    return {};
}

// Runs one decoder and turns any exception into a finding: a decoder has to deal with odd content
// itself. The last handler covers types not derived from std::exception.
template <typename Decode>
Finding noEscape(const char* decoder, Decode&& decode)
{
    try {
        decode();
    } catch (const std::exception& e) {
        return std::string(decoder) + " let an exception out: " + e.what();
    } catch (...) {
        return std::string(decoder) + " let an exception out";
    }
    return {};
}

Finding decodeReply(const bson::BSONObj& reply)
{
    const bson::BSONObj noError;
    // New records for each input, so nothing carries over from the previous one. The decoders fill
    // them, and the round trips below use the same records.
    auto price = boost::make_shared<kpservice::CPriceData>();
    auto neeq = boost::make_shared<kpservice::NeeqShareData>();
    auto block = boost::make_shared<kpservice::CBlockTradeData>();
    Finding finding = noEscape("parsePrice", [&] { Orv::parsePrice(price, reply, noError); });
    if (finding.empty())
        finding = noEscape("parseNeeqData", [&] { Orv::parseNeeqData(neeq, reply, noError); });
    if (finding.empty())
        finding = noEscape("parseBlockData", [&] { Orv::parseBlockData(block, reply, "SH", noError); });
    // Sequence numbers used as keys must be positive; 0 is reported as well.
    if (finding.empty())
        for (const auto& item : block->items)
            if (item.first <= 0)
                return "parseBlockData stored an item under sequence " + std::to_string(item.first);
    if (finding.empty())
        finding = roundTrip(*price, "price record");
    if (finding.empty())
        finding = roundTrip(*neeq, "NEEQ record");
    if (finding.empty())
        finding = roundTrip(*block, "block-trade record");
    return finding;
}

} // namespace

Finding replyEntry(const std::uint8_t* data, std::size_t size)
{
    // Remembers the strict result, because the looser check that follows must accept at least
    // everything the strict one does. The reverse is allowed: bytes refused by both, or only by
    // the strict check, give no finding here.
    bool strictAccepted = false;
    try {
        (void)bson::BSONObj::fromUntrustedBytes(data, size);
        strictAccepted = true;
    } catch (const bson::BSONException&) {
    }
    bson::BSONObj reply;
    try {
        reply = bson::BSONObj::fromUntrustedBytes(data, size, bson::StringBytes::Any);
    } catch (const bson::BSONException&) {
        if (strictAccepted)
            return "the reply entry refused bytes that the strict entry accepts";
        return {};
    }
    // Trailing bytes must not slip through: an empty document takes 5 bytes, so accepting it from
    // an 8-byte input would be reported.
    if (static_cast<std::size_t>(reply.objsize()) != size)
        return "an accepted document is not exactly the bytes given";
    Finding finding = walkDocument(reply);
    if (finding.empty())
        finding = decodeReply(reply);
    return finding;
}

} // namespace qzfuzz
