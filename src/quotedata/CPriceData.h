#pragma once

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "host/traderstructs/Enums.h"
#include "host/traderstructs/PriceData.h"
#include "quotedata/QuoteExport.h"

namespace Orv {

class CPriceData;
typedef boost::shared_ptr<CPriceData> CPriceDataPtr;

// The price record the quote client hands to every subscriber: the
// terminal's price record plus a shared pointer to itself and the few
// operations the client needs. Always made with boost::make_shared.
//
// Copies (construction and assignment) copy the base record only; a new
// record never shares the source's self-reference, and an assigned record
// keeps its own.
//
// A record is made for every quote snapshot, so its default constructor is
// user-provided: value-initialisation (what boost::make_shared does) then runs
// the member initialisers alone instead of zero-filling the whole record first.
//
// Thread-safety: none. reset() and setPriceData() write field by field; a
// reader on another thread may see a mix of old and new values. self() only
// touches the shared pointer's atomic counts.
class QUOTE_API CPriceData : public kpservice::CPriceData,
                             public boost::enable_shared_from_this<CPriceData> {
public:
    CPriceData();
    CPriceData(const CPriceData& other);
    CPriceData(CPriceData&& other);
    CPriceData& operator=(const CPriceData& other);
    CPriceData& operator=(CPriceData&& other);
    ~CPriceData() override;

    // Puts the no-value marks into every value field and the source tag
    // (auxWord becomes 0); the texts stay.
    void reset();

    // Date (yyyymmdd) and time of day (hhmmss) of updateSecond in the
    // terminal's time zone. The no-value mark is converted like any second.
    int getUpdateDate() const;
    int getUpdateTime() const;

    // True when a is older than b; a null record or one without update time
    // counts as time 0.
    static bool compareByUpdateTime(const boost::shared_ptr<kpservice::CPriceData>& a,
                                    const boost::shared_ptr<kpservice::CPriceData>& b);

    // Price selection of the terminal, on this record. Throw
    // boost::bad_weak_ptr when no shared pointer owns the record.
    double getPriceForOrder(kpservice::EPriceType priceType, kpservice::EOperationType operation,
                            kpservice::EOrderType orderType, int level,
                            boost::shared_ptr<kpservice::CAutoPriceParam> autoParam,
                            double tick) const;
    double getPriceForCalc(kpservice::EPriceType priceType, kpservice::EOperationType operation,
                           kpservice::EOrderType orderType, int level,
                           boost::shared_ptr<kpservice::CAutoPriceParam> autoParam,
                           double tick) const;
    double getOriginPrice(kpservice::EPriceType priceType,
                          kpservice::EOperationType operation) const;

    // The price that stands for the record in log lines: the last price, else
    // the best price of side A, else of side B, else the previous close.
    double getLogPrice() const;

    // A pointer sharing ownership with the pointers that own this record;
    // throws boost::bad_weak_ptr when none does.
    const CPriceDataPtr self() const;

    // Copies the quote values of `price` into this record; the texts, the
    // source tag, auxWord and the self-reference stay. A null `price`
    // changes nothing.
    void setPriceData(boost::shared_ptr<kpservice::CPriceData> price);
    // The same copy from a record in hand, without touching any shared
    // pointer's counts.
    void setPriceData(const kpservice::CPriceData& price);
};

// Defaulted here, outside the class, so that it counts as user-provided and
// still inlines.
inline CPriceData::CPriceData() = default;

}  // namespace Orv
