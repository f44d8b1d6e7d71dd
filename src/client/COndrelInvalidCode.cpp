// Price subscriptions whose code the stock list could not resolve: kept
// under the id their caller holds and subscribed again after the next
// stock-list change.
//
// A retry works through the records it took out without holding the
// invalid-code mutex, so it keeps them visible to removeInvalidSubCode until
// each one is done: a cancellation that comes meanwhile shuts the record's
// gate and waits for a call of the callback under way through it; the retry
// then does not subscribe the record, or takes the subscription back when
// the cancellation came while it was being made.

#include "client/COndrel.h"

#include <boost/make_shared.hpp>
#include <boost/thread/lock_guard.hpp>

#include "quotedata/TerminalServices.h"
#include "host/common/Common.h"
#include "host/exchange/ExchangeClient.h"
#include "host/utils/LogFormat.h"
#include "host/utils/StockKey.h"

namespace Orv {

namespace {

typedef boost::shared_ptr<CCallGate> RetryGate;

// The caller's callback, silenced from the moment its id is cancelled: the
// subscription made by a retry may call it (its first price on the retrying
// thread among them) before the retry has filed or taken it back, where the
// item's own walk does not cover it.
PriceCallback silencedOnCancel(const PriceCallback& callback, const RetryGate& gate)
{
    if (!callback)
        return callback;
    return [callback, gate](CPriceDataPtr price) {
        const CCallGate::TPass pass(*gate);
        if (pass)
            callback(price);
    };
}

}  // namespace

void COndrel::setInvalidSubCode(int32_t id, const QString& code, bool force,
                                const PriceCallback& callback)
{
    if (code.isEmpty())
        return;
    boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
    if (m_invalidSubCodes.contains(id))
        return;
    TInvalidSubCode record;
    record.force = force;
    record.subId = id;
    record.callback = callback;
    record.code = code;
    m_invalidSubCodes.insert(id, record);
}

void COndrel::removeInvalidSubCode(const int32_t& id)
{
    RetryGate retrying;
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
        m_invalidSubCodes.remove(id);
        const QMap<int32_t, RetryGate>::iterator found = m_retryingSubCodes.find(id);
        if (found != m_retryingSubCodes.end()) {
            retrying = found.value();
            retrying->shut();
            m_retryingSubCodes.erase(found);
        }
    }
    // Unlocked: the call waited for may take the mutex itself.
    if (retrying)
        retrying->drain();
}

void COndrel::resubInvalidSubCode()
{
    QMap<int32_t, TInvalidSubCode> taken;
    QMap<int32_t, RetryGate> gates;
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
        taken.swap(m_invalidSubCodes);
        for (QMap<int32_t, TInvalidSubCode>::const_iterator it = taken.constBegin();
             it != taken.constEnd(); ++it) {
            const RetryGate gate = boost::make_shared<CCallGate>();
            gates.insert(it.key(), gate);
            m_retryingSubCodes.insert(it.key(), gate);
        }
    }
    QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] exception code resub nums = %1% ", taken.size());

    for (QMap<int32_t, TInvalidSubCode>::const_iterator it = taken.constBegin();
         it != taken.constEnd(); ++it) {
        const int32_t id = it.key();
        const TInvalidSubCode& record = it.value();
        const RetryGate& gate = gates.value(id);
        if (!gate->isOpen())
            continue;

        const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(record.code);
        if (!instrument) {
            QZ_LOG_OBJ(g_KPStdLogger, WARN, "[quoter] resub invalid code %1% failure! do not subscribe.",
                       Mirt::toStdString(record.code));
            boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
            m_retryingSubCodes.remove(id);
            continue;
        }

        doSubscribe(instrument->market, instrument->code, silencedOnCancel(record.callback, gate),
                    record.force, record.subId);

        bool cancelledMeanwhile = false;
        {
            boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
            m_retryingSubCodes.remove(id);
            cancelledMeanwhile = !gate->isOpen();
            const QMap<int32_t, TInvalidSubCode>::iterator again = m_invalidSubCodes.find(id);
            if (again != m_invalidSubCodes.end()) {
                // The code is still unknown to the new item: recorded anew.
                if (cancelledMeanwhile)
                    m_invalidSubCodes.erase(again);
                else
                    again.value().callback = record.callback;
            }
        }
        if (cancelledMeanwhile) {
            // The cancellation may have looked for the id before it was
            // filed: take it out under the key it was filed with.
            TRequestPriceTable* table = getSubTable(record.force);
            const QString key = Mirt::sToQs(utils::qzStockKey(instrument->market, instrument->code));
            if (table) {
                releaseSubscriber(table, key, id);
                table->removeCode(id);
            }
        }
    }

    QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] exception code resub finish");
}

}  // namespace Orv
