/*
 * Tests CGgtQuotaManager, which subscribes to placeholder instruments whose first two bid volumes
 * carry a quota, signals their updates and picks the record that answers for a market and broker
 * type. The fixture hands its client to ClientHolder, where the manager looks for it. The tests
 * then publish snapshots through the quoter manager, wait until it is idle and look at the signals
 * or at the record returned. A marker price in each snapshot shows which placeholder a record came
 * from.
 */
#include "client/CGgtQuotaManager.h"

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/PriceRoadTestSupport.h"
#include "support/Wait.h"

namespace {

using namespace roadtest;
using Orv::CGgtQuotaManager;
using ClientHolder = utils::CManualSingletonT<Orv::COndrel>;

// The placeholders, as the stock list and the quoter manager know them.
std::vector<kpservice::CInstrumentDetailPtr> placeholderInstruments()
{
    // All six pairs of market and code are added, including HGT 99998, which initSub is expected
    // to leave out.
    std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
    for (const char* market : {"HGT", "SGT", "HK"})
        for (const char* code : {"99999", "99998"})
            list.push_back(instrument(market, code, 1.0));
    return list;
}

// A quota snapshot: the first two bid volumes carry the quota.
boost::shared_ptr<quoter::QuoterAllData> quota(const std::string& market, const std::string& code,
                                               int64_t firstVolume, int64_t secondVolume,
                                               double marker)
{
    // The marker comes back as lastPrice of the record, which is how the tests tell records apart.
    const auto data = snapshot(market, code, marker);
    data->sideBVolumes[0] = firstVolume;
    data->sideBVolumes[1] = secondVolume;
    return data;
}

// What the signal carried, from whatever thread emitted it.
class SignalLog {
public:
    void record(const Orv::CPriceDataPtr& price)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_prices.push_back(price);
    }
    // Returns a copy made under the lock, so the caller can go through it while other threads
    // still record.
    std::vector<Orv::CPriceDataPtr> prices() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_prices;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Orv::CPriceDataPtr> m_prices; // GUARDED_BY(m_mutex)
};

class GgtQuotaTest : public PriceRoadTest {
protected:
    void SetUp() override
    {
        PriceRoadTest::SetUp();
        setStockList(placeholderInstruments());
        // release() gives up the fixture's ownership, so from here on the client is reached
        // through ClientHolder and m_client is empty. TearDown ends it with
        // ClientHolder::release().
        ASSERT_TRUE(ClientHolder::initInstance(m_client.release()));
        m_quota = std::make_unique<CGgtQuotaManager>();
    }

    void TearDown() override
    {
        // Lets updates in progress finish first, since they may still emit signals of the manager
        // destroyed next.
        manager()->waitIdle();
        m_quota.reset(); // before the client: it cancels its subscriptions there
        ClientHolder::release();
        PriceRoadTest::TearDown();
    }

    // Sums over all six pairs, so a subscription to HGT 99998 would show up in the count as well.
    static int liveQuotaSubscriptions()
    {
        int live = 0;
        for (const char* market : {"HGT", "SGT", "HK"})
            for (const char* code : {"99999", "99998"})
                live += manager()->liveSubscriptionCount(market, code);
        return live;
    }

    std::unique_ptr<CGgtQuotaManager> m_quota;
};

TEST_F(GgtQuotaTest, InitSubSubscribesTheFivePlaceholdersOnceWithForce)
{
    m_quota->initSub();
    m_quota->initSub(); // once per manager

    const std::vector<MirrorCall> calls = subscribeCalls();
    // An ASSERT, because the loop below indexes expected with the same i. Had the second initSub
    // subscribed again, there would be 10 calls.
    ASSERT_EQ(calls.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"HGT", "99999"}, {"SGT", "99999"}, {"SGT", "99998"}, {"HK", "99999"}, {"HK", "99998"}};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::make_pair(calls[i].market, calls[i].code), expected[i]);
        EXPECT_TRUE(calls[i].force);
    }
    EXPECT_EQ(liveQuotaSubscriptions(), 5);

    // The manager's end cancels what it subscribed.
    m_quota.reset();
    // The count is read only once the quoter manager has settled after the cancellations.
    manager()->waitIdle();
    EXPECT_EQ(liveQuotaSubscriptions(), 0);
}

TEST(GgtQuotaWithoutClient, NothingIsSubscribedOrAnsweredUntilAClientExists)
{
    // A plain TEST without the fixture, so no client is installed. It relies on the other tests
    // having released theirs.
    ASSERT_EQ(ClientHolder::instance(), nullptr);
    CGgtQuotaManager quota;
    quota.initSub();
    EXPECT_FALSE(quota.getGgtQuotaPriceData("HGT", kpservice::EQZBrokerType(7)));
    EXPECT_FALSE(quota.getGgtQuotaPriceData("HK", kpservice::EQZBrokerType(7)));
}

TEST_F(GgtQuotaTest, EveryUpdateOfAPlaceholderIsSignalledOnceWithItsRecord)
{
    SignalLog log;
    // Without a context object Qt calls the lambda directly on the emitting thread, hence the lock
    // in SignalLog. The lambda refers to a local that dies before m_quota, so nothing may be
    // published after the last waitIdle.
    QObject::connect(m_quota.get(), &CGgtQuotaManager::sigUpdateGgtStockStatus,
                     [&log](const Orv::CPriceDataPtr& price) { log.record(price); });
    m_quota->initSub();

    manager()->publish(quota("HGT", "99999", 10, 20, 1.5));
    manager()->publish(quota("HK", "99998", 30, 40, 2.5));
    manager()->publish(quota("SH", "600000", 1, 1, 9.0)); // not a placeholder
    manager()->waitIdle();

    const std::vector<Orv::CPriceDataPtr> prices = log.prices();
    ASSERT_EQ(prices.size(), 2u);
    std::vector<double> seen;
    for (const Orv::CPriceDataPtr& price : prices) {
        ASSERT_TRUE(price);
        seen.push_back(price->lastPrice);
    }
    // The order between two different placeholders is not part of the check.
    EXPECT_THAT(seen, ::testing::UnorderedElementsAre(1.5, 2.5));
}

TEST_F(GgtQuotaTest, QuotaRecordFallsBackWhenAPlaceholderHoldsNoQuota)
{
    // Each placeholder's last price tells which record came back.
    struct Case {
        const char* name;
        const char* market;
        int brokerType;
        // Bid volumes (first, second) per placeholder published.
        std::vector<std::tuple<const char*, const char*, int64_t, int64_t>> quotas;
        // Zero can stand for null because the markers start at 1.0.
        double expectedMarker; // 0: null
    };
    const double hgt = 1.0, sgt99999 = 2.0, sgt99998 = 3.0, hk99999 = 4.0, hk99998 = 5.0;
    const auto markerOf = [&](const std::string& market, const std::string& code) {
        if (market == "HGT")
            return hgt;
        if (market == "SGT")
            return code == "99999" ? sgt99999 : sgt99998;
        return code == "99999" ? hk99999 : hk99998;
    };
    // A zero volume counts as a quota, while a negative one or INT32_MAX does not. For "SGT then
    // HK", 99998 fails on its second volume -1 and 99999 on its first, INT32_MAX, so HK 99998
    // answers although its own second volume is -1: the last resort is not checked. The HK rows
    // show the same, with the broker type choosing the code: 7 gives 99999, 11 gives 99998 and 2
    // gives null. Market names must match exactly, including case and blanks.
    const Case cases[] = {
        {"HGT with zero quota", "HGT", 0, {{"HGT", "99999", 0, 0}, {"HK", "99999", 5, 5}}, hgt},
        {"HGT second negative", "HGT", 0, {{"HGT", "99999", 0, -1}, {"HK", "99999", 5, 5}}, hk99999},
        {"HGT second unset", "HGT", 0, {{"HGT", "99999", 0, INT32_MAX}, {"HK", "99999", 5, 5}}, hk99999},
        {"HGT first unset", "HGT", 0, {{"HGT", "99999", INT32_MAX, 0}, {"HK", "99999", 5, 5}}, hk99999},
        {"SGT 99998 first", "SGT", 0, {{"SGT", "99998", 1, 2}, {"SGT", "99999", 3, 4}}, sgt99998},
        {"SGT then 99999", "SGT", 0, {{"SGT", "99998", 1, -1}, {"SGT", "99999", 3, 4}}, sgt99999},
        {"SGT then HK", "SGT", 0,
         {{"SGT", "99998", 1, -1}, {"SGT", "99999", INT32_MAX, 4}, {"HK", "99998", 0, -1}}, hk99998},
        {"HK broker 7", "HK", 7, {{"HK", "99999", INT32_MAX, -1}}, hk99999},
        {"HK broker 11", "HK", 11, {{"HK", "99998", INT32_MAX, -1}}, hk99998},
        {"HK broker 2", "HK", 2, {{"HK", "99999", 1, 1}}, 0.0},
        {"lower case", "hgt", 0, {{"HGT", "99999", 1, 1}}, 0.0},
        {"trailing blank", "SGT ", 0, {{"SGT", "99998", 1, 1}}, 0.0},
        {"other market", "SH", 0, {{"HGT", "99999", 1, 1}}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a quota published for an earlier row could answer for a placeholder that
        // the current row leaves out.
        manager()->clearCache();
        for (const auto& q : c.quotas) {
            const std::string market = std::get<0>(q);
            const std::string code = std::get<1>(q);
            manager()->publish(quota(market, code, std::get<2>(q), std::get<3>(q), markerOf(market, code)));
        }
        manager()->waitIdle();

        // initSub is not called in this test, so the answer comes from the published snapshots and
        // needs no subscription by the manager.
        const boost::shared_ptr<kpservice::CPriceData> record =
            m_quota->getGgtQuotaPriceData(c.market, kpservice::EQZBrokerType(c.brokerType));
        if (c.expectedMarker == 0.0) {
            EXPECT_FALSE(record);
            continue;
        }
        // Stops before the dereference below if no record came back.
        ASSERT_TRUE(record);
        EXPECT_DOUBLE_EQ(record->lastPrice, c.expectedMarker);
    }
}

}  // namespace
