#include "client/CQuoteRequest.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/PriceRoadTestSupport.h"
#include "host/utils/Clock.h"
#include "host/utils/LogCenter.h"
#include "support/TestLogging.h"

namespace {

using namespace roadtest;
using Orv::CQuoteRequest;
using Orv::CQuoteRequestPtr;
using ClientHolder = utils::CManualSingletonT<Orv::COndrel>;

// 2024-01-08 12:00 China Standard Time.
constexpr double kNow = 1704686400.0;
const char* const kToday = "20240108";

kpservice::CInstrumentDetailPtr listed(const std::string& code, int32_t typeNumber,
                                       const char* dateText, uint32_t kindFlags = 0)
{
    kpservice::CInstrumentDetailPtr detail = instrument("SH", code, 10.0);
    detail->typeNumber = typeNumber;
    detail->dateText = dateText;
    detail->kindFlags = kindFlags;
    return detail;
}

class QuoteRequestTest : public PriceRoadTest {
protected:
    void SetUp() override
    {
        PriceRoadTest::SetUp();
        utils::setClockForTesting([] { return kNow; });
        std::vector<kpservice::CInstrumentDetailPtr> list = knownInstruments();
        list.push_back(listed("600001", 1062, kToday));
        list.push_back(listed("688001", 1173, kToday));
        list.push_back(listed("300001", 1117, kToday));
        list.push_back(listed("600010", 0, kToday, kpservice::eInstrumentKindAdditionalIssue));
        list.push_back(listed("600002", 1062, "20240105")); // listed on another day
        list.push_back(listed("600003", 1000, kToday));     // an ordinary type
        setStockList(list);
        m_raw = m_client.get();
        ASSERT_TRUE(ClientHolder::initInstance(m_client.release()));
    }

    void TearDown() override
    {
        manager()->waitIdle();
        ClientHolder::release();
        PriceRoadTest::TearDown();
    }

    static Orv::PriceCallback ignore()
    {
        return [](Orv::CPriceDataPtr) {};
    }

    TestClient* m_raw = nullptr; // owned by the holder
};

TEST_F(QuoteRequestTest, EmptyKeysSubscribeNothingButMarketAndCodeAlwaysSubscribes)
{
    EXPECT_FALSE(CQuoteRequest::makeRequest(QString(), ignore(), false, Orv::eSubscribeTypeDefault));
    EXPECT_FALSE(CQuoteRequest::makeRequest(std::string(), ignore(), true, Orv::eSubscribeTypeDefault));
    EXPECT_FALSE(CQuoteRequest::makeNeeqRequest(QString(), [](kpservice::NeeqShareDataPtr) {}));
    EXPECT_FALSE(CQuoteRequest::makeBlockRequest(
        QString(), [](kpservice::CBlockTradeDataPtr, const std::string&) {}));
    EXPECT_TRUE(subscribeCalls().empty());

    // No code: the client files it as an invalid code under a fresh id.
    const CQuoteRequestPtr handle =
        CQuoteRequest::makeRequest("SH", std::string(), ignore(), false, Orv::eSubscribeTypeDefault);
    ASSERT_TRUE(handle);
    EXPECT_GT(handle->subId(), 0);
}

TEST_F(QuoteRequestTest, InstrumentsListedTodayAreSubscribedWithoutForce)
{
    struct Case {
        const char* key;
        bool asked;
        bool used;
    };
    const Case cases[] = {
        {"SH600001", true, false},  // main-board first day
        {"SH688001", true, false},  // STAR market first day
        {"SH300001", true, false},  // ChiNext first day
        {"SH600010", true, false},  // additional issue
        {"SH600002", true, true},   // first day was another day
        {"SH600003", true, true},   // not a first-day type
        {"SH600001", false, false}, // asked without force: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        manager()->clearRecords();
        const CQuoteRequestPtr handle = CQuoteRequest::makeRequest(
            QString::fromLatin1(c.key), ignore(), c.asked, Orv::eSubscribeTypeDefault);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->force(), c.used);
        const std::vector<MirrorCall> calls = subscribeCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].force, c.used);
    }
}

TEST_F(QuoteRequestTest, ReleasingTheLastPointerCancelsInEveryKind)
{
    CQuoteRequestPtr handle =
        CQuoteRequest::makeRequest("SH", "600000", ignore(), false, Orv::eSubscribeTypeDefault);
    ASSERT_TRUE(handle);
    CQuoteRequestPtr copy = handle;
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 1);

    handle.reset();
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 1); // a pointer still holds it
    copy.reset();
    manager()->waitIdle();
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 0);

    // "HK" is filed under force whatever was asked; the handle still finds it.
    CQuoteRequestPtr hk =
        CQuoteRequest::makeRequest("HK", "00700", ignore(), false, Orv::eSubscribeTypeDefault);
    EXPECT_EQ(manager()->liveSubscriptionCount("HK", "00700"), 1);
    hk.reset();
    manager()->waitIdle();
    EXPECT_EQ(manager()->liveSubscriptionCount("HK", "00700"), 0);
}

TEST_F(QuoteRequestTest, DestructionLineFollowsTheDebugSwitchesAndNeverStopsTheCancel)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        utils::CLogCenter::setFileLogEnabled(57, enabled);
        const qztest::ScopedLogLevel debug("KPDbgFile", qztest::kDebug);
        qztest::LogCapture capture("KPDbgFile");
        CQuoteRequestPtr handle =
            CQuoteRequest::makeRequest("SZ", "000001", ignore(), false, Orv::eSubscribeTypeDefault);
        const int64_t id = handle->subId();
        handle.reset();
        manager()->waitIdle();
        EXPECT_EQ(manager()->liveSubscriptionCount("SZ", "000001"), 0);
        const std::string line = "[dbg_id=57] CQuoteRequest destruct, sub_id = " + std::to_string(id);
        EXPECT_EQ(capture.count(qztest::kDebug, line), enabled ? 1u : 0u);
    }
    utils::CLogCenter::setFileLogEnabled(57, false);
}

TEST_F(QuoteRequestTest, HandleOutlivingTheClientCancelsNothing)
{
    CQuoteRequestPtr handle =
        CQuoteRequest::makeRequest("SH", "600000", ignore(), false, Orv::eSubscribeTypeDefault);
    ASSERT_TRUE(handle);
    manager()->waitIdle();
    ClientHolder::release(); // the client cancels its own subscriptions as it goes
    EXPECT_EQ(manager()->liveSubscriptionCount("SH", "600000"), 0);
    handle.reset(); // must not reach the destroyed client
    EXPECT_FALSE(CQuoteRequest::makeRequest("SH", "600000", ignore(), false,
                                            Orv::eSubscribeTypeDefault));
}

}  // namespace
