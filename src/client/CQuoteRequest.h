#pragma once

// A subscription held as an object: the factories subscribe through the
// registered quote client and hand out a shared handle; the handle's end
// cancels the subscription. One class serves price, NEEQ share-data and
// block-trade subscriptions; it does not record the kind and cancels its id
// in all three (an id names at most one subscription of any kind).
//
// A handle remembers the client that issued its id (the registered one when
// it was made) and cancels only there: released after that client has gone,
// or made when no client was registered, it cancels nothing, so it never
// ends a later client's subscription that happens to have the same id.
// Once the release has returned, the subscription's callback is not called
// again and is no longer held (see COndrel.h: a release made from inside
// that very callback cannot wait for the call under way).
//
// Thread-safety: a handle holds no lock; factories and the destructor run on
// the caller's thread and take the quote client's locks. It may be released
// on any thread, also while its client is being destroyed.

#include <cstdint>
#include <string>

#include <QString>
#include <boost/shared_ptr.hpp>

#include "client/ClientLease.h"
#include "quotedata/QuoteExport.h"
#include "quotedata/TRequestItem.h"

namespace Orv {

// Kind of a price subscription; the factories take it and do not use it.
enum ESubscribeType { eSubscribeTypeDefault = 0 };

class QUOTE_API CQuoteRequest {
public:
    CQuoteRequest(int64_t subId, bool force);
    ~CQuoteRequest();
    CQuoteRequest& operator=(const CQuoteRequest& other);

    // Price subscription of a stock key; an empty key subscribes nothing
    // and gives null. An instrument listed today is subscribed with force
    // false whatever the caller asked.
    static boost::shared_ptr<CQuoteRequest> makeRequest(const std::string& code,
                                                        const PriceCallback& callback, bool force,
                                                        ESubscribeType type);
    static boost::shared_ptr<CQuoteRequest> makeRequest(const QString& code,
                                                        const PriceCallback& callback, bool force,
                                                        ESubscribeType type);
    // Price subscription by market and code, with the caller's force.
    static boost::shared_ptr<CQuoteRequest> makeRequest(const std::string& market,
                                                        const std::string& code,
                                                        const PriceCallback& callback, bool force,
                                                        ESubscribeType type);
    // NEEQ share data / block trades of a stock key; an empty key gives null.
    static boost::shared_ptr<CQuoteRequest> makeNeeqRequest(const QString& code,
                                                            const NeeqCallback& callback);
    static boost::shared_ptr<CQuoteRequest> makeBlockRequest(const QString& code,
                                                             const BlockCallback& callback);
    // Block trades of a whole market.
    static boost::shared_ptr<CQuoteRequest> makeAllmakeBlockRequest(QString market,
                                                                    const BlockCallback& callback,
                                                                    bool flag);

    int64_t subId() const { return m_subId; }
    bool force() const { return m_force; }

private:
    int64_t m_subId;
    bool m_force;
    TClientLease m_client;
};

typedef boost::shared_ptr<CQuoteRequest> CQuoteRequestPtr;

}  // namespace Orv
