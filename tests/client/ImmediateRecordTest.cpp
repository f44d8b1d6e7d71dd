// A new subscriber of a key that already has a price is served at once with
// a consistent copy of the key's record, never with the record itself, which
// the deliveries write while that callback reads it; getStockPrice keeps
// answering with the live record.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "client/PriceRoadTestSupport.h"
#include "host/utils/LogCenter.h"
#include "support/SanitizerLane.h"
#include "support/TestLogging.h"

namespace {

using namespace roadtest;

using ImmediateRecordTest = PriceRoadTest;

// Snapshots published between two waits for their delivery.
constexpr int kBurst = 8;
// Copies of the record a newcomer's callback makes.
constexpr int kReadsPerCall = 20;

TEST_F(ImmediateRecordTest, NewSubscriberIsServedACopyOfTheLiveRecord)
{
    const std::shared_ptr<PriceRecorder> first = PriceRecorder::make();
    subscribe("SH", "600000", first);
    publishAndSettle(snapshot("SH", "600000", 7.5, kMorningSecond + 1, 1234));

    const std::shared_ptr<PriceRecorder> newcomer = PriceRecorder::make();
    const int64_t id = subscribe("SH", "600000", newcomer);
    ASSERT_EQ(newcomer->count(), 1u);
    const Delivery served = newcomer->last();
    EXPECT_EQ(served.thread, std::this_thread::get_id());

    const Orv::CPriceDataPtr live = m_client->getStockPrice("SH", "600000", false);
    ASSERT_TRUE(served.record);
    EXPECT_NE(served.record.get(), live.get()) << "the newcomer was handed the live record";
    EXPECT_EQ(served.record->market, live->market);
    EXPECT_EQ(served.record->code, live->code);
    EXPECT_DOUBLE_EQ(served.record->lastPrice, 7.5);
    EXPECT_EQ(served.record->volume, live->volume);
    EXPECT_EQ(served.record->updateSecond, live->updateSecond);

    // The live record stays the one getStockPrice answers, written in place.
    publishAndSettle(snapshot("SH", "600000", 7.6, kMorningSecond + 2, 1300));
    const Orv::CPriceDataPtr again = m_client->getStockPrice("SH", "600000", false);
    EXPECT_EQ(again.get(), live.get());
    EXPECT_DOUBLE_EQ(live->lastPrice, 7.6);
    EXPECT_DOUBLE_EQ(served.record->lastPrice, 7.5) << "the copy served is not written later";
    m_client->unsubscribe(id, false);
}

// Newcomers read the record they are served while the deliveries of the key
// go on: the copy they get is whole (price and volume of one snapshot), and
// ThreadSanitizer sees no write racing with their reads.
TEST_F(ImmediateRecordTest, RecordServedAtOnceIsNotWrittenWhileItsCallbackReadsIt)
{
    const qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn);
    const int newcomers = qztest::roundsForLane(400, 200, 200);
    const std::shared_ptr<PriceRecorder> keeper = PriceRecorder::make();
    const int64_t keeperId = subscribe("SH", "600000", keeper);
    publishAndSettle(snapshot("SH", "600000", 1.0, kMorningSecond + 1, 100));

    // Every snapshot carries volume = 100 x price, so a record mixing two
    // snapshots shows.
    std::atomic<bool> stop{false};
    std::thread publisher([&stop] {
        for (int n = 2; !stop.load(); n += kBurst) {
            for (int k = 0; k < kBurst; ++k)
                manager()->publish(
                    snapshot("SH", "600000", n + k, kMorningSecond + n + k, 100LL * (n + k)));
            manager()->waitIdle();
        }
    });

    std::atomic<int> served{0};
    std::atomic<int> mixed{0};
    for (int i = 0; i < newcomers; ++i) {
        const int64_t id = m_client->subscribe(
            "SH", "600000",
            [&served, &mixed](Orv::CPriceDataPtr price) {
                if (!price)
                    return;
                ++served;
                // Read for a while, as a terminal's view would: a record
                // that deliveries write is caught doing so.
                for (int read = 0; read < kReadsPerCall; ++read) {
                    const Orv::CPriceData whole(*price);
                    if (whole.volume != static_cast<int64_t>(whole.lastPrice * 100.0 + 0.5))
                        ++mixed;
                }
            },
            false);
        m_client->unsubscribe(id, false);
    }
    stop = true;
    publisher.join();
    manager()->waitIdle();

    EXPECT_GE(served.load(), newcomers);
    EXPECT_EQ(mixed.load(), 0) << "a newcomer read a record that a delivery was writing";
    m_client->unsubscribe(keeperId, false);
}

}  // namespace
