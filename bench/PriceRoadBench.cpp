// The client's price road (onPriceData -> handleRquestItemPrice ->
// translateFromQuoter -> handlePriceData), with every log line off, for one
// instrument of each market kind of the sample stock list (data/stocklist.json:
// SH, SZ, Futures, IndexFutures, Gold, HK, HGT, SGT, ForeignFutures):
//   BM_Road_Client/<kind>/<subscribers>        one snapshot through the client's
//                                              road as the quoter manager's bound
//                                              callback runs it, on the calling thread;
//   BM_Road_Baseline/<kind>/<subscribers>      the same work written by hand for an
//                                              instrument whose kind is known: a fresh
//                                              record, the translation's field copies and
//                                              the kind's rules, the copy into the item's
//                                              record, a copy of the callback map and the
//                                              calls, the market's latest second under a
//                                              mutex;
//   BM_Road_Client_Parallel/<kind>/threads:T, BM_Road_Baseline_Parallel/<kind>/threads:T
//                                              both roads on T threads at once, each on
//                                              an instrument of its own, without the
//                                              quoter manager (the baseline shares
//                                              nothing: what the machine gives);
//   BM_Throughput_Client/threads:T/publishers:P
//                                              snapshots per second through a quoter
//                                              manager with T delivery threads into the
//                                              client, 8 instruments on 8 markets spread
//                                              evenly over the threads;
//   BM_Throughput_ManagerOnly/...              the same publishing into trivial
//                                              subscribers: what the manager alone allows;
//   BM_Throughput_Client_Premade/..., BM_Throughput_ManagerOnly_Premade/...
//                                              the same two with the snapshots made by
//                                              the publishing threads before the timed
//                                              span: the publishers only publish, so they
//                                              are not what sets the pace;
//   BM_Drain_Client/threads:T                  the same snapshots into the client, queued
//                                              while every delivery thread waits at a gate,
//                                              timed from the gate's opening until all are
//                                              delivered: what the delivery threads take
//                                              without the hand-over from the publisher.
// Counters of the threaded runs: switches_per_snapshot (context switches of
// the process), delivery_cpu_ns_per_snapshot (CPU of the delivery threads in
// the measured spans; it grows with the thread count when the threads share
// something) and busiest_thread_vs_mean (1 when the load is even).
// Subscribers read the record they are given (add its last price to a sink).

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMap>
#include <QString>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <log4cxx/level.h>

#include "client/COndrel.h"
#include "host/common/Common.h"
#include "host/exchange/ExchangeClient.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/Hash.h"
#include "host/utils/LogCenter.h"
#include "host/utils/Markets.h"
#include "host/utils/Singleton.h"
#include "host/utils/StockKey.h"
#include "quotedata/CPriceData.h"
#include "quotedata/TRequestItem.h"

namespace {

using ExchangeHolder = utils::CManualSingletonT<Orv::CExchangeClient>;
using SnapshotPtr = boost::shared_ptr<quoter::QuoterAllData>;

// 2023-11-15 10:00:00 China Standard Time, in milliseconds.
constexpr int64_t kMorningMs = 1700013600LL * 1000;
// Snapshots published per iteration of a throughput run; a drain run queues
// fewer, so that what waits at the gate (about 350 bytes a snapshot) stays
// in the cache as it would in a short queue.
constexpr int kSnapshotsPerIteration = 80000;
constexpr int kSnapshotsPerDrain = 16000;
// Delivery threads the throughput instruments are balanced over (and, as a
// consequence, over any divisor of it).
constexpr int kMaxDeliveryThreads = 4;
constexpr int kInstrumentsPerThread = 2;

void switchLogsOff()
{
    utils::CLogCenter::setLogEnabled(false);
    utils::CLogCenter::setAsyncLog(false);
    g_KPStdLogger->setLevel(log4cxx::Level::getOff());
    utils::quoterFileLogger()->setLevel(log4cxx::Level::getOff());
    utils::dbgFileLogger()->setLevel(log4cxx::Level::getOff());
}

// The client with the steps of the price road opened.
class BenchClient : public Orv::COndrel {
public:
    using COndrel::dispatchSnapshot;

    Orv::RequestItemPtr item(const std::string& key, bool force) const
    {
        return getSubTable(force)->getItem(Mirt::sToQs(key));
    }
};

// What a subscriber leaves behind; one per subscriber, each written by one
// thread at a time.
struct alignas(64) Sink {
    double sum = 0.0;
    uint64_t calls = 0;
};

Orv::PriceCallback sinkCallback(Sink* sink)
{
    return [sink](Orv::CPriceDataPtr price) {
        sink->sum += price->lastPrice;
        ++sink->calls;
    };
}

kpservice::CInstrumentDetailPtr makeInstrument(const std::string& market, const std::string& code,
                                               double preClose, double preSettlement,
                                               int32_t volumeMultiple)
{
    const auto detail = boost::make_shared<kpservice::CInstrumentDetail>();
    detail->market = market;
    detail->code = code;
    detail->name = "\xE6\xB5\xA6\xE5\x8F\x91\xE9\x93\xB6\xE8\xA1\x8C"; // four Chinese characters
    detail->volumeMultiple = volumeMultiple;
    detail->preClose = preClose;
    detail->preSettlement = preSettlement;
    detail->instrumentPrice1 = preClose * 1.1;
    detail->instrumentPrice2 = preClose * 0.9;
    return detail;
}

void fillSnapshot(quoter::QuoterAllData& data, int64_t timeTag, double lastPrice)
{
    data.timeTag = timeTag;
    data.lastPrice = lastPrice;
    data.amount = 1.0e8;
    data.volume = 9000000;
    data.preClose = lastPrice * 0.99;
    data.preSettlement = lastPrice * 0.99;
    data.quotePrice1 = lastPrice * 1.01;
    data.quotePrice2 = lastPrice * 0.98;
    data.quotePrice3 = lastPrice;
    for (size_t k = 0; k < data.sideAPrices.size(); ++k) {
        data.sideAPrices[k] = lastPrice + 0.01 * static_cast<double>(k + 1);
        data.sideBPrices[k] = lastPrice - 0.01 * static_cast<double>(k + 1);
        data.sideAVolumes[k] = 1000 * static_cast<int64_t>(k + 1);
        data.sideBVolumes[k] = 1200 * static_cast<int64_t>(k + 1);
    }
}

SnapshotPtr makeSnapshot(const std::string& market, const std::string& code, int64_t timeTag,
                         double lastPrice)
{
    const SnapshotPtr data = boost::make_shared<quoter::QuoterAllData>();
    data->market = market;
    data->code = code;
    fillSnapshot(*data, timeTag, lastPrice);
    return data;
}

// ---- the world every benchmark runs in --------------------------------------------------------

// A subscribed instrument: its stock-list record, the client's request item,
// the market and code it is quoted under and one sink per subscriber.
struct Subscribed {
    kpservice::CInstrumentDetailPtr detail;
    std::string quoteMarket;
    bool force = false;
    Orv::RequestItemPtr item;
    std::vector<std::unique_ptr<Sink>> sinks;

    uint64_t calls() const
    {
        uint64_t total = 0;
        for (const auto& sink : sinks)
            total += sink->calls;
        return total;
    }
};

// How the hand-written baseline translates a kind: a stock (which falls back
// to its book without trade price), a market settled daily (futures, gold),
// a foreign future, or any other market (Hong Kong, Stock Connect).
enum class EHandRule { Stock, Settled, ForeignFuture, Other };

// A market kind of the sample stock list and the record its road
// instruments are made from.
struct RoadKind {
    const char* name;
    const char* market;
    const char* code;
    EHandRule rule;
    bool gold; // its snapshots may be gold-delivery prices
};

constexpr RoadKind kRoadKinds[] = {
    {"SH", "SH", "600000", EHandRule::Stock, false},
    {"SZ", "SZ", "000001", EHandRule::Stock, false},
    {"Futures", "SF", "cu2409", EHandRule::Settled, false},
    {"IndexFutures", "IF", "IF2409", EHandRule::Settled, false},
    {"Gold", "SHGE", "Au(T+D)", EHandRule::Settled, true},
    {"HK", "HK", "00700", EHandRule::Other, false},
    {"HGT", "HGT", "00700", EHandRule::Other, false},
    {"SGT", "SGT", "00700", EHandRule::Other, false},
    {"ForeignFutures", "WP", "CL2410", EHandRule::ForeignFuture, false},
};
constexpr int kRoadKindCount = static_cast<int>(sizeof(kRoadKinds) / sizeof(kRoadKinds[0]));
constexpr int kSubscriberCases[] = {1, 8};
constexpr int kParallelRoads = 4;

// The road instruments of one kind: one per subscriber case, and one per
// thread of the parallel runs.
struct RoadInstruments {
    std::array<Subscribed, 2> bySubscribers;
    std::array<Subscribed, kParallelRoads> parallel;
};

struct World {
    std::unique_ptr<BenchClient> client;
    std::array<RoadInstruments, kRoadKindCount> road;
    std::vector<Subscribed> spread; // the throughput instruments, balanced over the threads
    std::string spreadDescription;
};

World* g_world = nullptr;

int subscriberCaseIndex(int subscribers)
{
    return subscribers == kSubscriberCases[0] ? 0 : 1;
}

// Codes to try per market for the throughput set, in order.
std::vector<std::string> candidateCodes(const std::string& market)
{
    std::vector<std::string> codes;
    char text[32];
    const auto months = [&codes, &text](const char* product, const char* pattern) {
        for (int m = 1; m <= 12; ++m) {
            std::snprintf(text, sizeof(text), pattern, product, m);
            codes.push_back(text);
        }
    };
    if (market == "SH") {
        for (int i = 0; i < 40; ++i)
            codes.push_back(std::to_string(601000 + i));
    } else if (market == "SZ") {
        for (int i = 0; i < 40; ++i) {
            std::snprintf(text, sizeof(text), "%06d", 600 + i);
            codes.push_back(text);
        }
    } else if (market == "SF") {
        for (const char* product : {"cu", "al", "zn"})
            months(product, "%s24%02d");
    } else if (market == "DF") {
        for (const char* product : {"m", "i", "y"})
            months(product, "%s24%02d");
    } else if (market == "IF") {
        for (const char* product : {"IF", "IH", "IC"})
            months(product, "%s24%02d");
    } else if (market == "ZF") {
        for (const char* product : {"SR", "CF", "TA"})
            months(product, "%s4%02d");
    } else if (market == "SHGE") {
        codes = {"AUTD",  "AGTD",  "AU9999", "AU9995", "AU100G",  "MAUTD",   "PT9995", "AUTN1",
                 "AUTN2", "AU995", "AG9999", "IAU9999", "IAU100G", "IAU9995", "NYAUTN06"};
    } else if (market == "HK") {
        for (int i = 1; i <= 40; ++i) {
            std::snprintf(text, sizeof(text), "%05d", i);
            codes.push_back(text);
        }
    }
    return codes;
}

kpservice::CInstrumentDetailPtr spreadInstrument(const std::string& market, const std::string& code)
{
    if (market == "SF" || market == "DF" || market == "IF" || market == "ZF")
        return makeInstrument(market, code, 5000.0, 5000.0, 10);
    if (market == "SHGE")
        return makeInstrument(market, code, 450.0, 450.0, 1000);
    // Stocks and Hong Kong shares carry no settlement price.
    return makeInstrument(market, code, 20.0, 0.0, 1);
}

// Picks one instrument per market so that every delivery thread of a
// four-thread manager gets two of them (and so every thread of a two-thread
// manager four). False when the candidates do not allow it.
bool pickSpread(World& world, std::vector<kpservice::CInstrumentDetailPtr>& list)
{
    const Orv::CFormulaManager probe(kMaxDeliveryThreads);
    std::array<int, kMaxDeliveryThreads> load{};
    std::ostringstream description;
    for (const char* market : {"SH", "SZ", "SF", "DF", "SHGE", "HK", "IF", "ZF"}) {
        bool placed = false;
        for (const std::string& code : candidateCodes(market)) {
            const int thread = probe.deliveryThreadOf(market, code);
            if (load[thread] >= kInstrumentsPerThread)
                continue;
            ++load[thread];
            Subscribed entry;
            entry.detail = spreadInstrument(market, code);
            entry.quoteMarket = market;
            entry.force = std::string(market) == "HK"; // Hong Kong is always taken with force
            world.spread.push_back(std::move(entry));
            list.push_back(world.spread.back().detail);
            description << market << code << "->" << thread << " ";
            placed = true;
            break;
        }
        if (!placed)
            return false;
    }
    world.spreadDescription = description.str();
    return true;
}

void subscribeAll(BenchClient& client, Subscribed& entry, int subscribers)
{
    for (int i = 0; i < subscribers; ++i) {
        entry.sinks.push_back(std::make_unique<Sink>());
        client.subscribe(entry.detail->market, entry.detail->code,
                         sinkCallback(entry.sinks.back().get()), entry.force);
    }
    entry.item = client.item(utils::qzStockKey(entry.quoteMarket, entry.detail->code), entry.force);
}

// The n-th instrument made from a record: its code with the number it ends
// in raised by n (width kept), or with n appended when it ends in none.
std::string variantCode(const std::string& code, int n)
{
    if (n == 0)
        return code;
    size_t digits = code.size();
    while (digits > 0 && code[digits - 1] >= '0' && code[digits - 1] <= '9')
        --digits;
    if (digits == code.size())
        return code + std::to_string(n);
    const std::string number = std::to_string(std::stoll(code.substr(digits)) + n);
    const size_t width = code.size() - digits;
    const size_t zeros = width > number.size() ? width - number.size() : 0;
    return code.substr(0, digits) + std::string(zeros, '0') + number;
}

// The road instruments of every kind, made from the sample stock list's records.
bool makeRoadInstruments(World& world, std::vector<kpservice::CInstrumentDetailPtr>& list)
{
    Orv::CExchangeClient sample;
    if (!sample.loadFromFile(QStringLiteral(QZ_SOURCE_DIR "/data/stocklist.json")))
        return false;
    for (int k = 0; k < kRoadKindCount; ++k) {
        const RoadKind& kind = kRoadKinds[k];
        const kpservice::CInstrumentDetailPtr record = sample.getInstrument(kind.market, kind.code);
        if (!record)
            return false;
        RoadInstruments& road = world.road[static_cast<size_t>(k)];
        std::vector<Subscribed*> entries;
        for (Subscribed& entry : road.bySubscribers)
            entries.push_back(&entry);
        for (Subscribed& entry : road.parallel)
            entries.push_back(&entry);
        for (size_t n = 0; n < entries.size(); ++n) {
            const auto detail = boost::make_shared<kpservice::CInstrumentDetail>(*record);
            detail->code = variantCode(record->code, static_cast<int>(n));
            entries[n]->detail = detail;
            entries[n]->quoteMarket = kind.market;
            // Hong Kong is always taken with force.
            entries[n]->force = std::string(kind.market) == "HK";
            list.push_back(detail);
        }
    }
    return true;
}

bool buildWorld(World& world)
{
    std::vector<kpservice::CInstrumentDetailPtr> list;
    if (!makeRoadInstruments(world, list) || !pickSpread(world, list))
        return false;

    ExchangeHolder::initInstance(new Orv::CExchangeClient());
    ExchangeHolder::instance()->replaceList(list);

    world.client = std::make_unique<BenchClient>();
    std::vector<const Subscribed*> all;
    for (RoadInstruments& road : world.road) {
        for (int c = 0; c < 2; ++c)
            subscribeAll(*world.client, road.bySubscribers[static_cast<size_t>(c)],
                         kSubscriberCases[c]);
        for (Subscribed& entry : road.parallel)
            subscribeAll(*world.client, entry, 1);
        for (const Subscribed& entry : road.bySubscribers)
            all.push_back(&entry);
        for (const Subscribed& entry : road.parallel)
            all.push_back(&entry);
    }
    for (Subscribed& entry : world.spread) {
        subscribeAll(*world.client, entry, 1);
        all.push_back(&entry);
    }
    return std::all_of(all.begin(), all.end(), [](const Subscribed* entry) { return entry->item; });
}

// ---- 1. the road of one snapshot, and its baseline --------------------------------------------

// One snapshot after another through the client's road for one
// instrument, on the calling thread, as the quoter manager's bound callback
// hands it on.
void runClientRoad(benchmark::State& state, const Subscribed& entry, const RoadKind& /*kind*/,
                   int subscribers)
{
    BenchClient& client = *g_world->client;
    const SnapshotPtr snapshot = makeSnapshot(entry.quoteMarket, entry.detail->code, kMorningMs,
                                              entry.detail->preClose * 1.01);
    const uint64_t before = entry.calls();

    for (auto _ : state) {
        // One millisecond later each time: a new second every 1000 snapshots.
        ++snapshot->timeTag;
        client.dispatchSnapshot(snapshot, entry.item);
    }

    const uint64_t expected = static_cast<uint64_t>(state.iterations()) * subscribers;
    if (entry.calls() - before != expected)
        state.SkipWithError("the subscribers were not called once per snapshot");
    state.SetItemsProcessed(state.iterations());
}

// The baseline's request item: the item's record and callbacks, each under a
// lock of its own.
struct BaselineItem {
    std::mutex priceMutex;
    // Both GUARDED_BY(priceMutex).
    Orv::CPriceDataPtr record = boost::make_shared<Orv::CPriceData>();
    Orv::CPriceDataPtr deliveryRecord = boost::make_shared<Orv::CPriceData>();
    std::mutex callbackMutex;
    Orv::TRequestItem::CallbackMap callbacks; // GUARDED_BY(callbackMutex)
};

struct BaselineLatestSeconds {
    std::mutex mutex;
    std::map<uint64_t, int32_t> seconds; // GUARDED_BY(mutex)
};

bool isPresent(double value)
{
    return std::abs(value) > 1e-5;
}

double rateOf(double change, double base)
{
    return std::abs(base) >= 1e-6 ? change / base : 0.0;
}

// The translation of a snapshot field by field, with the rules of the kind.
void translateByHand(Orv::CPriceData& price, const quoter::QuoterAllData& snapshot,
                     const kpservice::CInstrumentDetail& detail, EHandRule rule)
{
    price.sourceTag = 0;
    price.market = detail.market;
    price.code = detail.code;
    price.name = detail.name;
    price.extraText = detail.extraText;
    price.updateMillisecond = static_cast<int32_t>(snapshot.timeTag % 1000);
    price.updateSecond = static_cast<int32_t>(snapshot.timeTag / 1000);
    price.stockStatus = static_cast<double>(snapshot.stockStatus);
    price.dataFlag = snapshot.dataFlag;
    price.lastPrice = snapshot.lastPrice;
    if (rule == EHandRule::Stock && std::abs(price.lastPrice) <= detail.priceThreshold) {
        if (std::abs(snapshot.sideBPrices[0]) > detail.priceThreshold)
            price.lastPrice = snapshot.sideBPrices[0];
        else if (std::abs(snapshot.sideAPrices[0]) > detail.priceThreshold)
            price.lastPrice = snapshot.sideAPrices[0];
    }
    price.preClose = isPresent(snapshot.preClose) ? snapshot.preClose : detail.preClose;
    price.quotePrice1 = snapshot.quotePrice1;
    price.quotePrice2 = snapshot.quotePrice2;
    price.quotePrice3 = snapshot.quotePrice3;
    price.volume = snapshot.volume;
    price.amount = snapshot.amount;
    for (int k = 0; k < Orv::CPriceData::kLevelCount; ++k) {
        price.levels[k].sideBPrice = snapshot.sideBPrices[k];
        price.levels[k].sideAPrice = snapshot.sideAPrices[k];
        price.levels[k].sideAVolume = static_cast<int32_t>(snapshot.sideAVolumes[k]);
        price.levels[k].sideBVolume = static_cast<int32_t>(snapshot.sideBVolumes[k]);
    }
    price.rawLastPrice = snapshot.lastPrice;
    switch (rule) {
    case EHandRule::Settled:
        price.preSettlement =
            isPresent(snapshot.preSettlement) ? snapshot.preSettlement : detail.preSettlement;
        if (snapshot.settlementPrice > 1e-5)
            price.settlementPrice = snapshot.settlementPrice;
        price.upDown = snapshot.lastPrice - detail.preClose;
        price.upDownRate = rateOf(price.upDown, detail.preClose);
        break;
    case EHandRule::ForeignFuture:
        price.preSettlement =
            isPresent(snapshot.preSettlement) ? snapshot.preSettlement : detail.preSettlement;
        price.upDown = price.lastPrice - price.preClose;
        price.settlementPrice = price.lastPrice;
        price.upDownRate = rateOf(price.upDown, price.preClose);
        break;
    case EHandRule::Stock:
    case EHandRule::Other:
        price.preSettlement = detail.preClose;
        price.upDown = price.lastPrice - detail.preClose;
        price.settlementPrice = price.lastPrice;
        price.upDownRate = rateOf(price.upDown, price.preClose);
        break;
    }
    price.instrumentPrice1 = detail.instrumentPrice1;
    price.instrumentPrice2 = detail.instrumentPrice2;
    if (!isPresent(price.lastPrice) || price.lastPrice == std::numeric_limits<double>::max()) {
        price.lastPrice = price.preClose;
        price.upDown = 0.0;
        price.upDownRate = 0.0;
    }
    if (snapshot.unitVolume > 0) {
        price.averagePrice =
            price.amount / static_cast<double>(snapshot.unitVolume) / detail.volumeMultiple;
    } else {
        const double shares = static_cast<double>(snapshot.volume) * detail.volumeMultiple;
        if (shares != 0.0)
            price.averagePrice = price.amount / shares;
    }
    std::memcpy(&price.extraValue, &snapshot.extraValue, sizeof(price.extraValue));
    price.dataKind = snapshot.dataKind;
}

void runBaseline(benchmark::State& state, const Subscribed& entry, const RoadKind& kind,
                 int subscribers)
{
    const kpservice::CInstrumentDetail& detail = *entry.detail;
    const SnapshotPtr snapshot =
        makeSnapshot(entry.quoteMarket, detail.code, kMorningMs, detail.preClose * 1.01);

    BaselineItem item;
    std::vector<std::unique_ptr<Sink>> sinks;
    for (int i = 0; i < subscribers; ++i) {
        sinks.push_back(std::make_unique<Sink>());
        item.callbacks.insert(i + 1, sinkCallback(sinks.back().get()));
    }
    BaselineLatestSeconds latest;
    const uint64_t marketHash = utils::hash(detail.market);

    for (auto _ : state) {
        ++snapshot->timeTag;
        const Orv::CPriceDataPtr price = boost::make_shared<Orv::CPriceData>();
        translateByHand(*price, *snapshot, detail, kind.rule);
        // A gold-delivery price goes to its own record (and its own subscribers:
        // none here).
        const bool goldDelivery = kind.gold && price->dataKind == 11.0;
        {
            std::lock_guard<std::mutex> lock(item.priceMutex);
            (goldDelivery ? item.deliveryRecord : item.record)->setPriceData(*price);
        }
        Orv::TRequestItem::CallbackMap callbacks;
        {
            std::lock_guard<std::mutex> lock(item.callbackMutex);
            callbacks = item.callbacks;
        }
        for (auto it = callbacks.constBegin(); it != callbacks.constEnd(); ++it)
            it.value()(price);
        {
            std::lock_guard<std::mutex> lock(latest.mutex);
            int32_t& second = latest.seconds[marketHash];
            if (price->updateSecond > second)
                second = price->updateSecond;
        }
    }

    uint64_t calls = 0;
    for (const auto& sink : sinks)
        calls += sink->calls;
    if (calls != static_cast<uint64_t>(state.iterations()) * subscribers)
        state.SkipWithError("the subscribers were not called once per snapshot");
    state.SetItemsProcessed(state.iterations());
}

// Per kind, side by side: the road and its baseline with 1 and 8
// subscribers; then both on 1, 2 and 4 threads at once, each thread on an
// instrument of the kind of its own, without the quoter manager: the
// client's road shares what the client shares between instruments (its
// tables, its latest-second table, the market monitor); the baseline shares
// nothing, so it shows what the machine itself gives (items_per_second is
// the sum over the threads).
void registerRoadBenchmarks()
{
    // ROAD_ITERATIONS fixes the iterations of the side-by-side runs, so that
    // callgrind's instruction count divides by a known number of snapshots.
    const char* fixedIterations = std::getenv("ROAD_ITERATIONS");
    const benchmark::IterationCount iterations =
        fixedIterations ? std::strtoll(fixedIterations, nullptr, 10) : 0;
    typedef void (*RoadRun)(benchmark::State&, const Subscribed&, const RoadKind&, int);
    const std::pair<std::string, RoadRun> roads[] = {{"Client", &runClientRoad},
                                                     {"Baseline", &runBaseline}};
    for (int k = 0; k < kRoadKindCount; ++k) {
        const RoadKind& kind = kRoadKinds[k];
        const RoadInstruments& instruments = g_world->road[static_cast<size_t>(k)];
        for (const auto& road : roads) {
            const RoadRun run = road.second;
            benchmark::internal::Benchmark* bench = benchmark::RegisterBenchmark(
                ("BM_Road_" + road.first + "/" + kind.name).c_str(),
                [run, &instruments, &kind](benchmark::State& state) {
                    const int subscribers = static_cast<int>(state.range(0));
                    const size_t index = static_cast<size_t>(subscriberCaseIndex(subscribers));
                    run(state, instruments.bySubscribers[index], kind, subscribers);
                })
                ->Arg(kSubscriberCases[0])
                ->Arg(kSubscriberCases[1]);
            if (iterations > 0)
                bench->Iterations(iterations);
        }
    }
    for (int k = 0; k < kRoadKindCount; ++k) {
        const RoadKind& kind = kRoadKinds[k];
        const RoadInstruments& instruments = g_world->road[static_cast<size_t>(k)];
        for (const auto& road : roads) {
            const RoadRun run = road.second;
            benchmark::RegisterBenchmark(
                ("BM_Road_" + road.first + "_Parallel/" + kind.name).c_str(),
                [run, &instruments, &kind](benchmark::State& state) {
                    const size_t index = static_cast<size_t>(state.thread_index());
                    run(state, instruments.parallel[index], kind, 1);
                })
                ->Threads(1)
                ->Threads(2)
                ->Threads(kParallelRoads)
                ->UseRealTime();
        }
    }
}

// ---- 2. throughput over delivery threads ------------------------------------------------------

// Holds every delivery thread inside a callback until it opens, so that
// snapshots published meanwhile queue up behind it.
class Gate {
public:
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }

    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

    // Called by delivery thread `thread`: waits there until the gate opens.
    void pass(int thread)
    {
        const long tid = syscall(SYS_gettid);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_tids.size() <= static_cast<size_t>(thread))
            m_tids.resize(static_cast<size_t>(thread) + 1, 0);
        m_tids[static_cast<size_t>(thread)] = tid;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
    }

    void waitUntilWaiting(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, count] { return m_waiting == count; });
    }

    // Kernel ids of the delivery threads that passed, by thread index.
    std::vector<long> tids()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_tids;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;       // GUARDED_BY(m_mutex)
    int m_waiting = 0;        // GUARDED_BY(m_mutex)
    std::vector<long> m_tids; // GUARDED_BY(m_mutex)
};

// Nanoseconds a thread of this process has run on a CPU so far.
double threadCpuNs(long tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    double ns = 0.0;
    in >> ns;
    return ns;
}

// Publishing threads that stay: run(task) has thread j of n run task(j)
// and returns once every one has.
class PublisherCrew {
public:
    explicit PublisherCrew(int count)
    {
        for (int j = 0; j < count; ++j)
            m_threads.emplace_back([this, j] { loop(j); });
    }

    ~PublisherCrew()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    int size() const { return static_cast<int>(m_threads.size()); }

    void run(std::function<void(int)> task)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_task = std::move(task);
        m_running = size();
        ++m_round;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

private:
    void loop(int index)
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [&] { return m_quit || m_round != seen; });
            if (m_quit)
                return;
            seen = m_round;
            lock.unlock();
            m_task(index);
            lock.lock();
            if (--m_running == 0)
                m_changed.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void(int)> m_task; // GUARDED_BY(m_mutex) between rounds
    uint64_t m_round = 0;            // GUARDED_BY(m_mutex)
    int m_running = 0;               // GUARDED_BY(m_mutex)
    bool m_quit = false;             // GUARDED_BY(m_mutex)
    std::vector<std::thread> m_threads;
};

// A quoter manager of its own with the throughput instruments subscribed:
// into the client's road, or into trivial subscribers of the snapshot; and
// one gate instrument on each delivery thread.
class ThroughputRig {
public:
    ThroughputRig(int deliveryThreads, bool throughClient)
        : m_manager(deliveryThreads), m_sinks(g_world->spread.size())
    {
        for (int thread = 0; thread < deliveryThreads; ++thread) {
            for (int n = 0;; ++n) {
                const std::string code = "G" + std::to_string(n);
                if (m_manager.deliveryThreadOf(kGateMarket, code) != thread)
                    continue;
                m_gateCodes.push_back(code);
                Gate* gate = &m_gate;
                m_gateIds.push_back(m_manager.subscribeMirrorQuoter(
                    11, kGateMarket, code, false,
                    [gate, thread](const SnapshotPtr&) { gate->pass(thread); }));
                break;
            }
        }
        // Learn the delivery threads' ids: the gate is open, they pass at once.
        for (const std::string& code : m_gateCodes)
            m_manager.publish(makeSnapshot(kGateMarket, code, kMorningMs, 1.0));
        m_manager.waitIdle();
        BenchClient* client = g_world->client.get();
        for (size_t i = 0; i < g_world->spread.size(); ++i) {
            const Subscribed& entry = g_world->spread[i];
            Orv::CFormulaManager::MirrorCallback callback;
            if (throughClient) {
                const Orv::RequestItemPtr item = entry.item;
                callback = [client, item](const SnapshotPtr& snapshot) {
                    client->dispatchSnapshot(snapshot, item);
                };
            } else {
                Sink* sink = &m_sinks[i];
                callback = [sink](const SnapshotPtr& snapshot) {
                    sink->sum += snapshot->lastPrice;
                    ++sink->calls;
                };
            }
            m_ids.push_back(m_manager.subscribeMirrorQuoter(11, entry.quoteMarket,
                                                            entry.detail->code, entry.force,
                                                            callback));
        }
    }

    ~ThroughputRig()
    {
        m_manager.waitIdle();
        for (size_t i = 0; i < m_ids.size(); ++i) {
            const Subscribed& entry = g_world->spread[i];
            m_manager.unsubMirrorQuoter(11, m_ids[i], entry.quoteMarket, entry.detail->code,
                                        entry.force);
        }
        for (size_t i = 0; i < m_gateIds.size(); ++i)
            m_manager.unsubMirrorQuoter(11, m_gateIds[i], kGateMarket, m_gateCodes[i], false);
    }

    // Stops every delivery thread at the gate.
    void closeGate()
    {
        m_gate.close();
        for (const std::string& code : m_gateCodes)
            m_manager.publish(makeSnapshot(kGateMarket, code, kMorningMs, 1.0));
        m_gate.waitUntilWaiting(static_cast<int>(m_gateCodes.size()));
    }

    void openGate() { m_gate.open(); }

    // CPU time of each delivery thread so far, by thread index.
    std::vector<double> deliveryCpuNs()
    {
        std::vector<double> result;
        for (long tid : m_gate.tids())
            result.push_back(threadCpuNs(tid));
        return result;
    }

    Orv::CFormulaManager& manager() { return m_manager; }

    // Publishes `count` snapshots round-robin over the instruments, snapshot
    // k (of this batch) at time base + k; publisher j of `publishers` takes
    // every snapshot k with k % publishers == j, so each instrument has one
    // publisher and its snapshots stay in time order. The publishers make
    // their snapshots as they go.
    void publishBatch(int64_t base, int count, int publishers)
    {
        crew(publishers).run([this, base, count, publishers](int share) {
            for (int k = share; k < count; k += publishers)
                m_manager.publish(snapshotOfBatch(base, k));
        });
    }

    // The same batch, made beforehand by the threads that will publish it
    // (prepareBatch), so that they only publish (publishPrepared): what the
    // manager and its subscribers take, without the publishers' own making
    // of snapshots.
    void prepareBatch(int64_t base, int count, int publishers)
    {
        m_prepared.assign(static_cast<size_t>(publishers), {});
        crew(publishers).run([this, base, count, publishers](int share) {
            std::vector<SnapshotPtr>& made = m_prepared[static_cast<size_t>(share)];
            for (int k = share; k < count; k += publishers)
                made.push_back(snapshotOfBatch(base, k));
        });
    }

    void publishPrepared()
    {
        crew(static_cast<int>(m_prepared.size())).run([this](int share) {
            for (SnapshotPtr& snapshot : m_prepared[static_cast<size_t>(share)]) {
                m_manager.publish(snapshot);
                snapshot.reset();
            }
        });
    }

    uint64_t sinkCalls() const
    {
        uint64_t total = 0;
        for (const Sink& sink : m_sinks)
            total += sink.calls;
        return total;
    }

private:
    static SnapshotPtr snapshotOfBatch(int64_t base, int k)
    {
        const std::vector<Subscribed>& spread = g_world->spread;
        const Subscribed& entry = spread[static_cast<size_t>(k) % spread.size()];
        return makeSnapshot(entry.quoteMarket, entry.detail->code, base + k,
                            entry.detail->preClose * 1.01);
    }

    // The publishing threads stay from batch to batch, so that every
    // snapshot is freed on the thread that made it (the lane's publisher
    // releases what was delivered).
    PublisherCrew& crew(int publishers)
    {
        if (!m_crew || m_crew->size() != publishers)
            m_crew = std::make_unique<PublisherCrew>(publishers);
        return *m_crew;
    }

    static constexpr const char* kGateMarket = "GATE";

    Orv::CFormulaManager m_manager;
    std::vector<Sink> m_sinks;
    std::vector<int64_t> m_ids;
    Gate m_gate;
    std::vector<std::string> m_gateCodes;
    std::vector<int64_t> m_gateIds;
    std::vector<std::vector<SnapshotPtr>> m_prepared; // by publisher
    std::unique_ptr<PublisherCrew> m_crew;
};

// Context switches of the whole process so far (every thread).
int64_t contextSwitches()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_nvcsw) + static_cast<int64_t>(usage.ru_nivcsw);
}

uint64_t spreadCalls()
{
    uint64_t total = 0;
    for (const Subscribed& entry : g_world->spread)
        total += entry.calls();
    return total;
}

// publishers 0: drain mode (snapshots queued behind the gate, manual time);
// premade: the publishers' snapshots are made before the timed span.
void runThroughput(benchmark::State& state, bool throughClient, int publishers, bool premade = false)
{
    const int threads = static_cast<int>(state.range(0));
    ThroughputRig rig(threads, throughClient);
    std::vector<size_t> load(static_cast<size_t>(threads), 0);
    for (const Subscribed& entry : g_world->spread)
        ++load[static_cast<size_t>(
            rig.manager().deliveryThreadOf(entry.quoteMarket, entry.detail->code))];
    if (std::any_of(load.begin(), load.end(),
                    [&](size_t n) { return n != g_world->spread.size() / load.size(); })) {
        state.SkipWithError("the instruments are not spread evenly over the delivery threads");
        return;
    }
    static int64_t s_nextTime = kMorningMs;
    const uint64_t callsBefore = throughClient ? spreadCalls() : rig.sinkCalls();
    const int64_t switchesBefore = contextSwitches();
    // Delivery threads' CPU inside the measured spans only.
    std::vector<double> cpuUsed(static_cast<size_t>(threads), 0.0);
    const auto addCpu = [&cpuUsed](const std::vector<double>& from, const std::vector<double>& to) {
        for (size_t t = 0; t < cpuUsed.size() && t < from.size() && t < to.size(); ++t)
            cpuUsed[t] += to[t] - from[t];
    };

    const int batch = publishers > 0 ? kSnapshotsPerIteration : kSnapshotsPerDrain;
    for (auto _ : state) {
        if (publishers > 0) {
            if (premade) {
                state.PauseTiming();
                rig.prepareBatch(s_nextTime, batch, publishers);
                state.ResumeTiming();
            }
            const std::vector<double> cpuStart = rig.deliveryCpuNs();
            if (premade)
                rig.publishPrepared();
            else
                rig.publishBatch(s_nextTime, batch, publishers);
            rig.manager().waitIdle();
            addCpu(cpuStart, rig.deliveryCpuNs());
        } else {
            rig.closeGate();
            rig.publishBatch(s_nextTime, batch, 1);
            const std::vector<double> cpuStart = rig.deliveryCpuNs();
            const auto start = std::chrono::steady_clock::now();
            rig.openGate();
            rig.manager().waitIdle();
            state.SetIterationTime(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            addCpu(cpuStart, rig.deliveryCpuNs());
        }
        s_nextTime += batch;
    }

    const uint64_t delivered = (throughClient ? spreadCalls() : rig.sinkCalls()) - callsBefore;
    const uint64_t published = static_cast<uint64_t>(state.iterations()) * batch;
    if (delivered != published)
        state.SkipWithError("not every snapshot reached its subscriber");
    state.counters["snapshots_per_s"] =
        benchmark::Counter(static_cast<double>(published), benchmark::Counter::kIsRate);
    // A hand-over that wakes a sleeping delivery thread costs a switch.
    state.counters["switches_per_snapshot"] =
        static_cast<double>(contextSwitches() - switchesBefore) / static_cast<double>(published);
    // CPU the delivery threads spent per snapshot (sharing between them makes
    // it grow with the thread count), and the busiest thread's share of the
    // mean (1 when the work is spread evenly).
    double cpuTotal = 0.0;
    double cpuBusiest = 0.0;
    for (double used : cpuUsed) {
        cpuTotal += used;
        cpuBusiest = std::max(cpuBusiest, used);
    }
    state.counters["delivery_cpu_ns_per_snapshot"] = cpuTotal / static_cast<double>(published);
    if (cpuTotal > 0.0)
        state.counters["busiest_thread_vs_mean"] =
            cpuBusiest * static_cast<double>(cpuUsed.size()) / cpuTotal;
}

void BM_Throughput_Client(benchmark::State& state)
{
    runThroughput(state, true, static_cast<int>(state.range(1)));
}

void BM_Throughput_ManagerOnly(benchmark::State& state)
{
    runThroughput(state, false, static_cast<int>(state.range(1)));
}

void BM_Throughput_Client_Premade(benchmark::State& state)
{
    runThroughput(state, true, static_cast<int>(state.range(1)), true);
}

void BM_Throughput_ManagerOnly_Premade(benchmark::State& state)
{
    runThroughput(state, false, static_cast<int>(state.range(1)), true);
}

void BM_Drain_Client(benchmark::State& state)
{
    runThroughput(state, true, 0);
}

void throughputArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"threads", "publishers"});
    for (int publishers : {1, 2, 4, 8})
        for (int threads : {1, 2, 4})
            b->Args({threads, publishers});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

void drainArgs(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Arg(1)->Arg(2)->Arg(4);
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Throughput_Client)->Apply(throughputArgs);
BENCHMARK(BM_Throughput_ManagerOnly)->Apply(throughputArgs);
BENCHMARK(BM_Throughput_Client_Premade)->Apply(throughputArgs);
BENCHMARK(BM_Throughput_ManagerOnly_Premade)->Apply(throughputArgs);
BENCHMARK(BM_Drain_Client)->Apply(drainArgs);

}  // namespace

// The client needs a Qt application (its reconnection timer) and every
// benchmark the same client, stock list and subscriptions.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    switchLogsOff();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    World world;
    g_world = &world;
    if (!buildWorld(world)) {
        std::fprintf(stderr, "PriceRoadBench: could not set up the instruments\n");
        return 1;
    }
    benchmark::AddCustomContext("delivery_thread_of_4", world.spreadDescription);
    benchmark::AddCustomContext("hardware_threads",
                                std::to_string(std::thread::hardware_concurrency()));
    registerRoadBenchmarks();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The client cancels its subscriptions before the stock list goes.
    world.client.reset();
    g_world = nullptr;
    ExchangeHolder::release();
    return 0;
}
