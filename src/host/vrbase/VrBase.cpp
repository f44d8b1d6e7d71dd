/*
 * Answers questions about instruments from the market text, the shape of the code and the
 * stock-list record. Functions given only market and code fetch the record through lookUp, while
 * the overloads taking a record read its fields directly. isLOF and isShenzhenETF try the code
 * pattern before the record's flags, so a match on the pattern needs no lookup. genSecu packs the
 * category from securityCategoryOf, which prefers the record's own value and otherwise calls
 * deriveCategory. Nothing is cached here.
 */
#include "host/vrbase/VrBase.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "host/exchange/ExchangeClient.h"
#include "host/utils/Markets.h"
#include "host/utils/Singleton.h"

namespace kpservice {

namespace {

// Gives an empty pointer when no list is registered; hasKind and isTypedStock treat that as no
// match.
CInstrumentDetailPtr lookUp(const std::string& market, const std::string& code)
{
    const Orv::CExchangeClient* list = utils::CManualSingletonT<Orv::CExchangeClient>::instance();
    return list ? list->getInstrument(market, code) : CInstrumentDetailPtr();
}

// One shared bit is enough when kind has several.
bool hasKind(const CInstrumentDetailPtr& instrument, uint32_t kind)
{
    return instrument && (instrument->kindFlags & kind) != 0;
}

// Tests the range [from, to), with to cut to the text's length. An empty range is false, so an
// empty code is never numeric.
bool isDigits(const std::string& text, size_t from = 0, size_t to = std::string::npos)
{
    to = std::min(to, text.size());
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i) {
        // std::isdigit is undefined for negative char values, hence the cast.
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

bool isSixDigits(const std::string& code)
{
    return code.size() == 6 && isDigits(code);
}

// Both run per price update: the lengths are compared first, and a literal
// prefix is compared with a length known when compiling.
template <size_t N>
bool startsWith(std::string_view text, const char (&prefix)[N])
{
    // N counts the literal's terminating zero, so "60" has N = 3 and length 2.
    constexpr size_t length = N - 1;
    // The size test must come first, or the comparison could read past the end of a short text.
    return text.size() >= length && std::char_traits<char>::compare(text.data(), prefix, length) == 0;
}

bool isMarket(std::string_view market, std::string_view name)
{
    return market == name;
}

// Product letters, contract digits, "C"/"P" (optionally between dashes),
// strike digits.
bool hasFutureOptionForm(const std::string& code)
{
    // "m2409-C-3000" passes as one letter, the four digits 2409, a dash, C, a dash and the strike
    // 3000. One or two letters and three or four contract digits are accepted.
    size_t i = 0;
    while (i < code.size() && std::isalpha(static_cast<unsigned char>(code[i])))
        ++i;
    if (i == 0 || i > 2)
        return false;
    const size_t contractStart = i;
    while (i < code.size() && std::isdigit(static_cast<unsigned char>(code[i])))
        ++i;
    if (i - contractStart < 3 || i - contractStart > 4)
        return false;
    if (i < code.size() && code[i] == '-')
        ++i;
    // A plain futures code such as "m2409" ends here, with no letter after its digits.
    if (i >= code.size() || (code[i] != 'C' && code[i] != 'P'))
        return false;
    ++i;
    if (i < code.size() && code[i] == '-')
        ++i;
    // At least one strike digit is required, and nothing may follow the digits: "SR409C" is false.
    return isDigits(code, i);
}

// Derivative and gold markets are settled by market alone, before the six-digit test, so their
// codes may have any form. For the stock exchanges the same prefix can mean different things:
// "000001" is an index under SH and a stock under SZ.
int32_t deriveCategory(const std::string& market, const std::string& code)
{
    if (utils::isFutureOptionMarket(market) || utils::isStockOptionMarket(market))
        return eSecurityCategoryOption;
    if (utils::isFutureMarket(market))
        return eSecurityCategoryFuture;
    if (utils::isGoldMarket(market))
        return eSecurityCategoryGold;
    if (!isSixDigits(code))
        return eSecurityCategoryUnknown;
    if (isMarket(market, "SH")) {
        if (startsWith(code, "60") || startsWith(code, "68"))
            return eSecurityCategoryStock;
        if (startsWith(code, "000"))
            return eSecurityCategoryIndex;
        if (startsWith(code, "204"))
            return eSecurityCategoryRepo;
        if (startsWith(code, "5"))
            return eSecurityCategoryFund;
        if (startsWith(code, "01") || startsWith(code, "1"))
            return eSecurityCategoryBond;
    } else if (isMarket(market, "SZ")) {
        if (startsWith(code, "00") || startsWith(code, "30"))
            return eSecurityCategoryStock;
        if (startsWith(code, "399"))
            return eSecurityCategoryIndex;
        if (startsWith(code, "131"))
            return eSecurityCategoryRepo;
        if (startsWith(code, "15") || startsWith(code, "16") || startsWith(code, "18"))
            return eSecurityCategoryFund;
        if (startsWith(code, "10") || startsWith(code, "11") || startsWith(code, "12"))
            return eSecurityCategoryBond;
    } else if (isMarket(market, "BJ")) {
        if (startsWith(code, "4") || startsWith(code, "8"))
            return eSecurityCategoryStock;
    }
    // Reached by six-digit codes of other markets, such as HK or NEEQ, and by prefixes that none
    // of the branches lists.
    return eSecurityCategoryUnknown;
}

} // namespace

bool isFutureOptionCode(const boost::shared_ptr<CInstrumentDetail>& instrument)
{
    if (!instrument)
        return false;
    if (hasKind(instrument, eInstrumentKindFutureOption))
        return true;
    if (utils::isFutureOptionMarket(instrument->market))
        return true;
    // The form counts only within a futures market, so a similar code elsewhere is not taken for
    // an option. "SR409C6000" under "ZF" passes here even when the record carries no option flag.
    return utils::isFutureMarket(instrument->market) && hasFutureOptionForm(instrument->code);
}

bool isTypedStock(int typeNumber, const std::string& market, const std::string& code,
                  const std::string& text, const boost::shared_ptr<CInstrumentDetail>& instrument)
{
    // A record passed in wins, and market and code are then not used.
    const CInstrumentDetailPtr record = instrument ? instrument : lookUp(market, code);
    // Type number 0 never matches, even when the caller asks for 0.
    if (!record || record->typeNumber == 0 || record->typeNumber != typeNumber)
        return false;
    return text.empty() || record->extraText == text;
}

bool isIssueAdditionalStock(const std::string& market, const std::string& code)
{
    return hasKind(lookUp(market, code), eInstrumentKindAdditionalIssue);
}

bool isGgtVirtualCode(const std::string& code)
{
    return code == "99999" || code == "99998";
}

uint64_t genSecu(const boost::shared_ptr<CInstrumentDetail>& instrument)
{
    if (!instrument)
        return 0;
    const int32_t category = securityCategoryOf(*instrument);
    // The mask keeps the category within its six bits, so no value can spill into bits 58 to 63.
    uint64_t secu = (static_cast<uint64_t>(category) & kSecuCategoryMask) << kSecuCategoryShift;
    // Nine digits reach at most 999999999, which fits the low 32 bits, and isDigits has ruled out
    // empty text, so std::stoul cannot throw. Leading zeros are lost: "000001" is stored as 1, and
    // only the category bits can separate SH 000001 from SZ 000001.
    if (instrument->code.size() <= 9 && isDigits(instrument->code))
        secu |= static_cast<uint64_t>(std::stoul(instrument->code));
    return secu;
}

int32_t securityCategoryOf(const CInstrumentDetail& instrument)
{
    // deriveCategory is only a fallback, so a category set in the record overrides what the code
    // prefix suggests.
    if (instrument.securityCategory != eSecurityCategoryUnknown)
        return instrument.securityCategory;
    return deriveCategory(instrument.market, instrument.code);
}

namespace {

bool isLofCode(const std::string& market, const std::string& code)
{
    return isSixDigits(code) && ((isMarket(market, "SZ") && startsWith(code, "16")) ||
                                 (isMarket(market, "SH") && startsWith(code, "50")));
}

// Does not look at the market; callers must have established "SZ" first.
bool isShenzhenEtfCode(const std::string& code)
{
    return isSixDigits(code) && startsWith(code, "159");
}

} // namespace

bool isLOF(const std::string& market, const std::string& code)
{
    // The flag is accepted from a record of any market, whereas the code pattern is tied to SZ or
    // SH.
    return isLofCode(market, code) || hasKind(lookUp(market, code), eInstrumentKindLof);
}

bool isLOF(const CInstrumentDetail& instrument)
{
    return isLofCode(instrument.market, instrument.code) ||
           (instrument.kindFlags & eInstrumentKindLof) != 0;
}

bool isShenzhenETF(const std::string& market, const std::string& code)
{
    // The market is tested before everything else, so an ETF flag on a record of another market
    // does not count and causes no lookup.
    if (!isMarket(market, "SZ"))
        return false;
    return isShenzhenEtfCode(code) || hasKind(lookUp(market, code), eInstrumentKindEtf);
}

bool isShenzhenETF(const CInstrumentDetail& instrument)
{
    // Same order as the overload above, so both agree that a market other than "SZ" is false
    // whatever the flags say.
    if (!isMarket(instrument.market, "SZ"))
        return false;
    return isShenzhenEtfCode(instrument.code) || (instrument.kindFlags & eInstrumentKindEtf) != 0;
}

} // namespace kpservice
