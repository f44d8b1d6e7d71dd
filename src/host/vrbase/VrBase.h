#pragma once

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

#include "host/exchange/InstrumentDetail.h"

// Instrument predicates of the terminal. Pure functions of their arguments
// and, where said, of the current stock list
// (utils::CManualSingletonT<Orv::CExchangeClient>; no list registered counts
// as an empty list). Thread-safe.
namespace kpservice {

// Bit position and width of the security category inside genSecu's value.
constexpr int kSecuCategoryShift = 52;
constexpr uint64_t kSecuCategoryMask = 0x3F; // six bits: 52..57

// An option on a futures contract: the record says so (eInstrumentKindFutureOption),
// its market is a futures-option market, or it is of a futures market and its
// code has the option form: product letters, contract digits, "C" or "P"
// (optionally between dashes), strike digits ("m2409-C-3000", "SR409C6000").
// Null: false.
bool isFutureOptionCode(const boost::shared_ptr<CInstrumentDetail>& instrument);

// Whether the instrument of market and code has the stock-list type number
// typeNumber (e.g. 1062, 1173, 1117: first-day listings of the main board,
// the STAR market and ChiNext). instrument, when given, is the record to
// test; when null the stock list is asked for market and code. text, when
// not empty, must also equal the record's extraText.
bool isTypedStock(int typeNumber, const std::string& market, const std::string& code,
                  const std::string& text, const boost::shared_ptr<CInstrumentDetail>& instrument);

// Whether the stock list marks the instrument of market and code as listed
// through an additional issue (eInstrumentKindAdditionalIssue).
bool isIssueAdditionalStock(const std::string& market, const std::string& code);

// The virtual codes of the Stock Connect markets (the quota placeholders
// "99999" and "99998"), which are quoted under their own market rather than
// under "HK".
bool isGgtVirtualCode(const std::string& code);

// Security id of an instrument. Bits 52-57 hold its security category
// (ESecurityCategory): the record's securityCategory when set, else derived
// from market and code (SH 60/68 and SZ 00/30 and BJ 4/8 stocks, SH 000 and
// SZ 399 indices, SH 5 and SZ 15/16/18 funds, SH 01/1 and SZ 10-12 bonds,
// SH 204 and SZ 131 repos, futures / options / gold by market). The low 32
// bits hold the code's value when it is all digits (up to 9), else 0; other
// bits are 0. Null: 0.
uint64_t genSecu(const boost::shared_ptr<CInstrumentDetail>& instrument);

// The security category alone (what genSecu puts in bits 52-57), without
// building the rest of the id.
int32_t securityCategoryOf(const CInstrumentDetail& instrument);

// The security category inside a genSecu value.
inline int32_t secuCategory(uint64_t secu)
{
    return static_cast<int32_t>((secu >> kSecuCategoryShift) & kSecuCategoryMask);
}

// A listed open-ended fund: SZ six-digit codes "16xxxx", SH six-digit codes
// "50xxxx", or a stock-list record with eInstrumentKindLof.
bool isLOF(const std::string& market, const std::string& code);
// The same test on a record in hand (no stock-list lookup).
bool isLOF(const CInstrumentDetail& instrument);

// A Shenzhen exchange-traded fund: SZ six-digit codes "159xxx", or an SZ
// record of the stock list with eInstrumentKindEtf.
bool isShenzhenETF(const std::string& market, const std::string& code);
// The same test on a record in hand (no stock-list lookup).
bool isShenzhenETF(const CInstrumentDetail& instrument);

} // namespace kpservice
