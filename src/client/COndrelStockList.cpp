// What a new stock list changes for the client: the codes the old list did
// not hold, the instruments of every request item, the reference prices of
// price items and the items to send again; and the base of the futures
// change rate.

#include "client/COndrel.h"

#include <vector>

#include <boost/bind/bind.hpp>
#include <boost/thread/lock_guard.hpp>

#include "client/QuoteTranslation.h"
#include "host/common/Common.h"
#include "host/utils/LogFormat.h"
#include "quotedata/TerminalServices.h"

namespace Orv {

namespace {

// A price item's record follows its new instrument; other kinds keep theirs.
void recomputeRecord(const RequestItemPtr& item, kpservice::CInstrumentDetailPtr instrument,
                     bool bySettlement)
{
    item->updatePriceData([&instrument, bySettlement](const CPriceDataPtr& record) {
        CPriceDataPtr price = record;
        calcPriceChange(price, instrument, bySettlement);
    });
}

void recomputeRecord(const RequestNeeqItemPtr&, const kpservice::CInstrumentDetailPtr&, bool) {}
void recomputeRecord(const RequestBlockItemPtr&, const kpservice::CInstrumentDetailPtr&, bool) {}

}  // namespace

void COndrel::handleStockListChange()
{
    QZ_LOG_OBJ(g_KPStdLogger, INFO, "[quoter] stockListChange.");
    resubInvalidSubCode();

    using boost::placeholders::_1;
    // Each table is copied just before its own pass, after the passes before it.
    doResubscribeFromNet<TRequestItem>(m_subTable->getItems(),
                                       boost::bind(&COndrel::subscribeFromNet, this, _1));
    doResubscribeFromNet<TRequestItem>(m_forceSubTable->getItems(),
                                       boost::bind(&COndrel::subscribeFromNet, this, _1));
    doResubscribeFromNet<TRequestNeeqItem>(m_neeqSubTable->getItems(),
                                           boost::bind(&COndrel::subscribeNeeqFromNet, this, _1));
    // A whole-market item names a market, not an instrument: the stock list
    // has nothing to say of it, and it is sent again when a connection
    // comes up.
    QMap<QString, RequestBlockItemPtr> blockItems = m_blockSubTable->getItems();
    {
        boost::lock_guard<boost::recursive_mutex> decision(m_blockMutex);
        for (const QString& market : m_wholeMarketBlockKeys)
            blockItems.remove(market);
    }
    doResubscribeFromNet<TRequestBlockItem>(blockItems,
                                            boost::bind(&COndrel::subscribeBlockFromNet, this, _1));
}

template <class Item>
void COndrel::doResubscribeFromNet(const QMap<QString, boost::shared_ptr<Item>>& items,
                                   boost::function<void(boost::shared_ptr<Item>)> action)
{
    std::vector<boost::shared_ptr<Item>> toSend;
    for (typename QMap<QString, boost::shared_ptr<Item>>::const_iterator it = items.constBegin();
         it != items.constEnd(); ++it) {
        const boost::shared_ptr<Item>& item = it.value();
        if (!item)
            continue;
        const std::string key = Mirt::toStdString(item->m_code);
        const kpservice::CInstrumentDetailPtr instrument = lookUpInstrument(item->m_code);
        if (!instrument) {
            QZ_LOG_FMT(g_KPStdLogger, ERROR, "[quoter] resub invalid code = {0}", key);
            continue;
        }
        item->setInstrument(instrument);
        recomputeRecord(item, instrument, calcUpDownRateBySettlePrice);
        if (item->m_seq.load() == kNoSubscription) {
            QZ_LOG_FMT(g_KPStdLogger, INFO,
                       "[quoter] resub quoter from net by stockListChange , code = {0}", key);
            toSend.push_back(item);
        }
    }
    // Sent only after the walk, so no item is touched while another is sent.
    for (const boost::shared_ptr<Item>& item : toSend)
        action(item);
}

void COndrel::setCalcUpDownRateBySettlePrice(bool bySettlement)
{
    calcUpDownRateBySettlePrice = bySettlement;
    transferUpdownRate(m_subTable->getItems());
    transferUpdownRate(m_forceSubTable->getItems());
}

void COndrel::transferUpdownRate(const QMap<QString, RequestItemPtr>& items)
{
    const bool bySettlement = calcUpDownRateBySettlePrice;
    for (const RequestItemPtr& item : items) {
        if (!item)
            continue;
        const kpservice::CInstrumentDetailPtr instrument = item->getInstrument();
        if (!instrument)
            continue;
        item->updatePriceData([&instrument, bySettlement](const CPriceDataPtr& record) {
            rebaseChange(*record, *instrument, bySettlement);
        });
    }
}

}  // namespace Orv
