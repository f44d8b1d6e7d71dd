#include "client/CQuoteRequest.h"

#include <boost/make_shared.hpp>

#include "client/COndrel.h"
#include "client/QuoteTranslation.h"
#include "host/common/Common.h"
#include "host/utils/LogFormat.h"
#include "quotedata/TerminalServices.h"

namespace Orv {

namespace {

// Debug category of the handle's lines in "KPDbgFile".
constexpr int kHandleDebugCategory = 57;

COndrel* quoteClient()
{
    return utils::CManualSingletonT<COndrel>::instance();
}

CQuoteRequestPtr handleOf(int64_t id, bool force)
{
    return boost::make_shared<CQuoteRequest>(id, force);
}

}  // namespace

CQuoteRequest::CQuoteRequest(int64_t subId, bool force)
    : m_subId(subId), m_force(force), m_client(TClientLease::ofRegisteredClient())
{
}

CQuoteRequest::~CQuoteRequest()
{
    QZ_LOG_DBG(kHandleDebugCategory, "CQuoteRequest destruct, sub_id = %1%", m_subId);
    m_client.run([this](COndrel& client) {
        client.unsubscribe(m_subId, m_force);
        client.unsubscribeNeeq(m_subId);
        client.unsubscribeBlock(m_subId);
    });
}

CQuoteRequest& CQuoteRequest::operator=(const CQuoteRequest& other)
{
    m_subId = other.m_subId;
    m_force = other.m_force;
    m_client = other.m_client;
    return *this;
}

CQuoteRequestPtr CQuoteRequest::makeRequest(const std::string& code, const PriceCallback& callback,
                                            bool force, ESubscribeType /*type*/)
{
    return makeRequest(Mirt::sToQs(code), callback, force, eSubscribeTypeDefault);
}

CQuoteRequestPtr CQuoteRequest::makeRequest(const QString& code, const PriceCallback& callback,
                                            bool force, ESubscribeType /*type*/)
{
    COndrel* client = quoteClient();
    if (code.isEmpty() || !client)
        return CQuoteRequestPtr();
    // A first-day listing's flag-true subscription brings nothing more.
    const bool effectiveForce = force && !isListedToday(lookUpInstrument(code));
    return handleOf(client->subscribe(code, callback, effectiveForce), effectiveForce);
}

CQuoteRequestPtr CQuoteRequest::makeRequest(const std::string& market, const std::string& code,
                                            const PriceCallback& callback, bool force,
                                            ESubscribeType /*type*/)
{
    COndrel* client = quoteClient();
    if (!client)
        return CQuoteRequestPtr();
    return handleOf(client->subscribe(market, code, callback, force), force);
}

CQuoteRequestPtr CQuoteRequest::makeNeeqRequest(const QString& code, const NeeqCallback& callback)
{
    COndrel* client = quoteClient();
    if (code.isEmpty() || !client)
        return CQuoteRequestPtr();
    return handleOf(client->subscribeNeeq(code, callback), false);
}

CQuoteRequestPtr CQuoteRequest::makeBlockRequest(const QString& code, const BlockCallback& callback)
{
    COndrel* client = quoteClient();
    if (code.isEmpty() || !client)
        return CQuoteRequestPtr();
    return handleOf(client->subscribeBlock(code, callback), false);
}

CQuoteRequestPtr CQuoteRequest::makeAllmakeBlockRequest(QString market,
                                                        const BlockCallback& callback, bool flag)
{
    COndrel* client = quoteClient();
    if (!client)
        return CQuoteRequestPtr();
    return handleOf(client->subscribeAllBlock(market, callback, flag), false);
}

}  // namespace Orv
