// Price subscriptions whose code the stock list could not resolve: kept
// under the id their caller holds and subscribed again after the next
// stock-list change.
//
// A retry works through the records it took out without holding the
// invalid-code mutex, so it keeps them visible to removeInvalidSubCode until
// each one is done: a cancellation that comes meanwhile raises the record's
// flag, the retry then does not subscribe it, or takes the subscription back
// when the cancellation came while it was being made.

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

typedef boost::shared_ptr<std::atomic<bool>> CancelFlag;

// The caller's callback, silenced from the moment its id is cancelled: the
// subscription made by a retry may call it before the retry has taken the
// subscription back.
PriceCallback silencedOnCancel(const PriceCallback& callback, const CancelFlag& cancelled)
{
    if (!callback)
        return callback;
    return [callback, cancelled](CPriceDataPtr price) {
        if (!cancelled->load())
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
    boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
    m_invalidSubCodes.remove(id);
    const QMap<int32_t, CancelFlag>::iterator retrying = m_retryingSubCodes.find(id);
    if (retrying != m_retryingSubCodes.end()) {
        retrying.value()->store(true);
        m_retryingSubCodes.erase(retrying);
    }
}

void COndrel::resubInvalidSubCode()
{
    QMap<int32_t, TInvalidSubCode> taken;
    QMap<int32_t, CancelFlag> flags;
    {
        boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
        taken.swap(m_invalidSubCodes);
        for (QMap<int32_t, TInvalidSubCode>::const_iterator it = taken.constBegin();
             it != taken.constEnd(); ++it) {
            const CancelFlag flag = boost::make_shared<std::atomic<bool>>(false);
            flags.insert(it.key(), flag);
            m_retryingSubCodes.insert(it.key(), flag);
        }
    }
    QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] exception code resub nums = %1% ", taken.size());

    for (QMap<int32_t, TInvalidSubCode>::const_iterator it = taken.constBegin();
         it != taken.constEnd(); ++it) {
        const int32_t id = it.key();
        const TInvalidSubCode& record = it.value();
        const CancelFlag& cancelled = flags.value(id);
        if (cancelled->load())
            continue;

        const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(record.code);
        if (!instrument) {
            QZ_LOG_OBJ(g_KPStdLogger, WARN, "[quoter] resub invalid code %1% failure! do not subscribe.",
                       Mirt::toStdString(record.code));
            boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
            m_retryingSubCodes.remove(id);
            continue;
        }

        doSubscribe(instrument->market, instrument->code, silencedOnCancel(record.callback, cancelled),
                    record.force, record.subId);

        bool cancelledMeanwhile = false;
        {
            boost::lock_guard<boost::recursive_mutex> lock(m_invalidCodeMutex);
            m_retryingSubCodes.remove(id);
            cancelledMeanwhile = cancelled->load();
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
