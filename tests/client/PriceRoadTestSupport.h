#pragma once

// Shared ground of the price-road tests (subscriptions, invalid codes,
// dispatch, stress): a client with its protected steps opened, a stock list
// of known instruments, the real quoter manager, snapshots to publish and a
// thread-safe recorder of what reaches a subscriber's callback.

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "client/COndrel.h"
#include "host/common/Common.h"
#include "host/datasource/ProxyConns.h"
#include "host/exchange/ExchangeClient.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Clock.h"
#include "host/utils/Singleton.h"
#include "host/utils/StockKey.h"
#include "support/DeliveryLog.h"
#include "support/Wait.h"

namespace roadtest {

using ExchangeHolder = utils::CManualSingletonT<Orv::CExchangeClient>;
using MirrorCall = Orv::CFormulaManager::TMirrorCall;

constexpr std::chrono::seconds kBound(10);

// 2023-11-15 10:00:00 China Standard Time, a Wednesday inside the stock
// markets' morning session.
constexpr int32_t kMorningSecond = 1700013600;

inline Orv::CFormulaManager* manager()
{
    return utils::CSingletonT<Orv::CFormulaManager>::instance();
}

inline se::CProxyConns* proxyConns()
{
    return utils::CSingletonT<se::CProxyConns>::instance();
}

// The client with the steps of the price road opened for tests.
class TestClient : public Orv::COndrel {
public:
    using COndrel::doSubscribe;
    using COndrel::getSubTable;
    using COndrel::handlePriceData;
    using COndrel::marketMonitor;
    using COndrel::nextSubscriptionId;
    using COndrel::onPriceData;
    using COndrel::removeInvalidSubCode;
    using COndrel::resubInvalidSubCode;
    using COndrel::setInvalidSubCode;
    using COndrel::subscribeFromNet;
    using COndrel::translateProxyType;

    Orv::RequestItemPtr item(const std::string& key, bool force) const
    {
        return getSubTable(force)->getItem(Mirt::sToQs(key));
    }
};

inline kpservice::CInstrumentDetailPtr instrument(const std::string& market, const std::string& code,
                                                  double preClose = 10.0, uint32_t stockConnectFlags = 0)
{
    const kpservice::CInstrumentDetailPtr detail = boost::make_shared<kpservice::CInstrumentDetail>();
    detail->market = market;
    detail->code = code;
    detail->name = market + code;
    detail->volumeMultiple = 100;
    detail->preClose = preClose;
    detail->preSettlement = preClose;
    detail->stockConnectFlags = stockConnectFlags;
    return detail;
}

// The instruments every price-road test can subscribe.
inline std::vector<kpservice::CInstrumentDetailPtr> knownInstruments()
{
    return {
        instrument("SH", "600000", 7.12),
        instrument("SH", "600519", 1475.0),
        instrument("SZ", "000001", 11.0),
        instrument("SF", "cu2409", 70000.0),
        instrument("SHGE", "AUTD", 450.0),
        instrument("HK", "00700", 300.0),
        instrument("HGT", "00700", 300.0),
        instrument("HGT", "99999", 1.0),
        instrument("SGT", "00700", 300.0),
        instrument("SGT", "99998", 1.0),
        instrument("HGT", "00001", 50.0, 0x5),
        instrument("HGT", "00002", 50.0, 0x1),
        instrument("HGT", "00003", 50.0, 0x4),
    };
}

inline void setStockList(const std::vector<kpservice::CInstrumentDetailPtr>& instruments)
{
    if (!ExchangeHolder::instance())
        ExchangeHolder::initInstance(new Orv::CExchangeClient());
    ExchangeHolder::instance()->replaceList(instruments);
}

inline boost::shared_ptr<quoter::QuoterAllData> snapshot(const std::string& market,
                                                         const std::string& code, double lastPrice,
                                                         int32_t second = kMorningSecond,
                                                         int64_t volume = 0)
{
    const auto data = boost::make_shared<quoter::QuoterAllData>();
    data->market = market;
    data->code = code;
    data->timeTag = static_cast<int64_t>(second) * 1000;
    data->lastPrice = lastPrice;
    data->volume = volume;
    return data;
}

inline std::vector<MirrorCall> subscribeCalls()
{
    std::vector<MirrorCall> result;
    for (const MirrorCall& call : manager()->mirrorCalls())
        if (call.subscribe)
            result.push_back(call);
    return result;
}

inline std::vector<MirrorCall> unsubCalls()
{
    std::vector<MirrorCall> result;
    for (const MirrorCall& call : manager()->mirrorCalls())
        if (!call.subscribe)
            result.push_back(call);
    return result;
}

// What one call of a subscriber's callback brought.
struct Delivery {
    Orv::CPriceDataPtr record;
    std::string market;
    std::string code;
    double lastPrice = 0.0;
    int64_t volume = 0;
    double dataKind = 0.0;
    std::thread::id thread;
};

// Records every call of its callback, from any thread. The callback reads
// the record it is given, so a test reads the item's own record (the
// immediate delivery) only while no snapshot is being delivered.
class PriceRecorder : public qztest::DeliveryLog<Delivery> {
public:
    static std::shared_ptr<PriceRecorder> make() { return std::make_shared<PriceRecorder>(); }

    static Orv::PriceCallback callbackOf(const std::shared_ptr<PriceRecorder>& recorder)
    {
        return [recorder](Orv::CPriceDataPtr price) { recorder->record(price); };
    }

    void record(const Orv::CPriceDataPtr& price)
    {
        Delivery delivery;
        delivery.record = price;
        if (price) {
            delivery.market = price->market;
            delivery.code = price->code;
            delivery.lastPrice = price->lastPrice;
            delivery.volume = price->volume;
            delivery.dataKind = price->dataKind;
        }
        delivery.thread = std::this_thread::get_id();
        add(delivery);
    }
};

// Two threads released at the same moment.
class StartLine {
public:
    void arriveAndWait()
    {
        m_arrived.fetch_add(1);
        while (m_arrived.load() < 2)
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_arrived{0};
};

// A fresh client over the known stock list and a quiet quoter manager.
// Live quoter subscriptions left by a test are cancelled before the client
// goes, so no delivery reaches a destroyed client.
class PriceRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager()->waitIdle();
        manager()->setRecordCalls(true); // the tests read what the client asked
        manager()->clearRecords();
        manager()->clearCache();
        proxyConns()->clear();
        setStockList(knownInstruments());
        m_client.reset(new TestClient());
    }

    void TearDown() override
    {
        manager()->waitIdle();
        m_client.reset();
        manager()->clearRecords();
        manager()->clearCache();
        proxyConns()->clear();
        utils::resetClock();
    }

    // Publishes and waits until the manager has delivered it.
    void publishAndSettle(const boost::shared_ptr<quoter::QuoterAllData>& data)
    {
        manager()->publish(data);
        manager()->waitIdle();
    }

    int64_t subscribe(const std::string& market, const std::string& code,
                      const std::shared_ptr<PriceRecorder>& recorder, bool force = false)
    {
        return m_client->subscribe(market, code, PriceRecorder::callbackOf(recorder), force);
    }

    std::unique_ptr<TestClient> m_client;
};

}  // namespace roadtest
