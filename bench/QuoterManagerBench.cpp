// The quoter manager alone, with trivial subscribers:
//   BM_Publish_Unsubscribed/publishers:P     what P publishing threads do per
//                                            second when nobody subscribed:
//                                            the ceiling of every run below;
//   BM_Deliver/threads:T/publishers:P        snapshots per second through a
//                                            manager with T delivery threads,
//                                            64 instruments spread evenly over
//                                            the home threads;
//   BM_IdleDeliveryThreads                   CPU that the idle delivery threads
//                                            of a 4-thread manager use per
//                                            second of wall time, after a burst;
//   BM_StalledSubscriber                     one subscriber blocks 100 ms in
//                                            every call while 50 000 snapshots a
//                                            second go to it and to 32 other
//                                            instruments (8 per home thread):
//                                            the others' delivery latency and
//                                            completeness, the stalled one's
//                                            merges, the process's memory.
// BM_StalledSubscriber runs 5 s; --stall_seconds=N runs it N seconds.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <boost/make_shared.hpp>
#include <log4cxx/level.h>

#include "host/formula/FormulaManager.h"
#include "host/utils/LogCenter.h"

namespace {

using SnapshotPtr = boost::shared_ptr<quoter::QuoterAllData>;
using Clock = std::chrono::steady_clock;

int g_stallSeconds = 5;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

SnapshotPtr makeSnapshot(const std::string& market, const std::string& code, int64_t timeTag)
{
    const SnapshotPtr data = boost::make_shared<quoter::QuoterAllData>();
    data->market = market;
    data->code = code;
    data->timeTag = timeTag;
    data->lastPrice = 10.0;
    return data;
}

// `perThread` codes of market "SH" for each home thread of manager, thread
// by thread, skipping `skip` codes.
std::vector<std::string> spreadCodes(const Orv::CFormulaManager& manager, int perThread,
                                     const std::vector<std::string>& skip = {})
{
    const int threads = manager.deliveryThreadCount();
    std::vector<int> load(static_cast<size_t>(threads), 0);
    std::vector<std::string> codes;
    for (int n = 600000; static_cast<int>(codes.size()) < threads * perThread; ++n) {
        const std::string code = std::to_string(n);
        if (std::find(skip.begin(), skip.end(), code) != skip.end())
            continue;
        int& count = load[static_cast<size_t>(manager.deliveryThreadOf("SH", code))];
        if (count < perThread) {
            ++count;
            codes.push_back(code);
        }
    }
    return codes;
}

struct alignas(64) Sink {
    double sum = 0.0;
    uint64_t calls = 0;
};

double cpuNs(int who)
{
    struct rusage usage {};
    getrusage(who, &usage);
    return (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e9) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e3;
}

// Nanoseconds that the process's other threads (the manager's) have run so
// far; the calling thread is left out.
double otherThreadsCpuNs() { return cpuNs(RUSAGE_SELF) - cpuNs(RUSAGE_THREAD); }

// Bytes the allocator has handed out and not got back (every arena).
long heapInUseKiB()
{
#if defined(__GLIBC__)
    return static_cast<long>(mallinfo2().uordblks / 1024);
#else
    return 0;
#endif
}

long rssKiB()
{
    std::ifstream in("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    in >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Publishes count snapshots round-robin over codes from `publishers`
// threads; each code has one publisher, so its snapshots keep their order.
void publishSpread(Orv::CFormulaManager& manager, const std::vector<std::string>& codes, int count,
                   int publishers)
{
    std::vector<std::thread> threads;
    for (int p = 0; p < publishers; ++p)
        threads.emplace_back([&, p] {
            for (int k = p; k < count; k += publishers)
                manager.publish(makeSnapshot("SH", codes[static_cast<size_t>(k) % codes.size()], k));
        });
    for (std::thread& t : threads)
        t.join();
}

// ---- publishing without subscribers ---------------------------------------------------------

void BM_Publish_Unsubscribed(benchmark::State& state)
{
    const int publishers = static_cast<int>(state.range(0));
    constexpr int kPerIteration = 80000;
    Orv::CFormulaManager manager(4);
    const std::vector<std::string> codes = spreadCodes(manager, 16);
    for (auto _ : state)
        publishSpread(manager, codes, kPerIteration, publishers);
    state.counters["snapshots_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kPerIteration, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Publish_Unsubscribed)
    ->ArgName("publishers")->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- delivery over T threads ------------------------------------------------------------------

void BM_Deliver(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int publishers = static_cast<int>(state.range(1));
    constexpr int kPerIteration = 80000;
    Orv::CFormulaManager manager(threads);
    // 64 instruments, spread evenly over the home threads of 1, 2 or 4.
    const std::vector<std::string> codes = spreadCodes(manager, 64 / threads);
    std::vector<Sink> sinks(codes.size());
    std::vector<int64_t> ids;
    for (size_t i = 0; i < codes.size(); ++i) {
        Sink* sink = &sinks[i];
        ids.push_back(manager.subscribeMirrorQuoter(11, "SH", codes[i], false,
                                                    [sink](const SnapshotPtr& snapshot) {
                                                        sink->sum += snapshot->lastPrice;
                                                        ++sink->calls;
                                                    }));
    }
    for (auto _ : state) {
        publishSpread(manager, codes, kPerIteration, publishers);
        manager.waitIdle();
    }
    uint64_t delivered = 0;
    for (const Sink& sink : sinks)
        delivered += sink.calls;
    const uint64_t published = static_cast<uint64_t>(state.iterations()) * kPerIteration;
    if (delivered != published || manager.mergedSnapshotCount() != 0)
        state.SkipWithError("not every snapshot reached its subscriber");
    state.counters["snapshots_per_s"] =
        benchmark::Counter(static_cast<double>(published), benchmark::Counter::kIsRate);
    for (size_t i = 0; i < ids.size(); ++i)
        manager.unsubMirrorQuoter(11, ids[i], "SH", codes[i], false);
}

BENCHMARK(BM_Deliver)
    ->ArgNames({"threads", "publishers"})
    ->Args({1, 4})->Args({2, 4})->Args({4, 4})
    ->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- idle delivery threads --------------------------------------------------------------------

void BM_IdleDeliveryThreads(benchmark::State& state)
{
    Orv::CFormulaManager manager(4);
    const std::vector<std::string> codes = spreadCodes(manager, 2);
    std::atomic<uint64_t> calls{0};
    for (const std::string& code : codes)
        manager.subscribeMirrorQuoter(11, "SH", code, false,
                                      [&calls](const SnapshotPtr&) { ++calls; });
    double idleCpuNs = 0.0;
    double wallNs = 0.0;
    for (auto _ : state) {
        // A burst wakes every thread; then nothing comes for 200 ms, measured
        // from 10 ms on (the threads spin for a moment after their work).
        for (int k = 0; k < 1000; ++k)
            manager.publish(makeSnapshot("SH", codes[static_cast<size_t>(k) % codes.size()], k));
        manager.waitIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double cpuStart = otherThreadsCpuNs();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        idleCpuNs += otherThreadsCpuNs() - cpuStart;
        wallNs += static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    }
    // The manager's threads' CPU while they are idle: spinning threads would
    // show ~1000 ms per second each.
    state.counters["idle_cpu_ms_per_s"] = idleCpuNs / wallNs * 1e3;
}

BENCHMARK(BM_IdleDeliveryThreads)->Iterations(5)->Unit(benchmark::kMillisecond);

// ---- one stalled subscriber -------------------------------------------------------------------

// Delivery latencies by microsecond up to 100 ms; written by one thread at a
// time (one instrument's callbacks never run at once).
struct Latencies {
    static constexpr size_t kBuckets = 100000;
    std::vector<uint32_t> counts = std::vector<uint32_t>(kBuckets + 1, 0);
    uint64_t calls = 0;
    int64_t lastTime = -1;
    bool outOfOrder = false;

    void add(int64_t sentNs)
    {
        const int64_t us = (nowNs() - sentNs) / 1000;
        ++counts[static_cast<size_t>(std::clamp<int64_t>(us, 0, kBuckets))];
        ++calls;
        outOfOrder = outOfOrder || sentNs <= lastTime;
        lastTime = sentNs;
    }
};

double percentileUs(const std::vector<Latencies>& all, double fraction)
{
    uint64_t total = 0;
    for (const Latencies& l : all)
        total += l.calls;
    const auto wanted = static_cast<uint64_t>(fraction * static_cast<double>(total));
    uint64_t seen = 0;
    for (size_t b = 0; b <= Latencies::kBuckets; ++b) {
        for (const Latencies& l : all)
            seen += l.counts[b];
        if (seen > wanted)
            return static_cast<double>(b);
    }
    return static_cast<double>(Latencies::kBuckets);
}

void BM_StalledSubscriber(benchmark::State& state)
{
    constexpr int kRate = 50000;      // snapshots per second, all instruments
    constexpr int kTickMs = 1;        // published in bursts of kRate / 1000
    constexpr int kStalledShare = 4;  // every 4th snapshot goes to the stalled one
    const std::string stalledCode = "600000";
    for (auto _ : state) {
        Orv::CFormulaManager manager(4);
        const std::vector<std::string> codes = spreadCodes(manager, 8, {stalledCode});
        std::vector<Latencies> latencies(codes.size());
        std::vector<uint64_t> published(codes.size(), 0);
        std::vector<int64_t> ids;
        for (size_t i = 0; i < codes.size(); ++i) {
            Latencies* sink = &latencies[i];
            ids.push_back(manager.subscribeMirrorQuoter(
                11, "SH", codes[i], false,
                [sink](const SnapshotPtr& snapshot) { sink->add(snapshot->timeTag); }));
        }
        std::atomic<uint64_t> stalledCalls{0};
        const int64_t stalledId = manager.subscribeMirrorQuoter(
            11, "SH", stalledCode, false, [&stalledCalls](const SnapshotPtr&) {
                ++stalledCalls;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            });

        long rssAfterWarmUp = 0;
        long heapAfterWarmUp = 0;
        const long rssStart = rssKiB();
        const auto start = Clock::now();
        auto tick = start;
        uint64_t sent = 0;
        size_t next = 0;
        while (tick - start < std::chrono::seconds(g_stallSeconds)) {
            for (int k = 0; k < kRate / 1000 * kTickMs; ++k, ++sent) {
                if (sent % kStalledShare == 0) {
                    manager.publish(makeSnapshot("SH", stalledCode, nowNs()));
                } else {
                    ++published[next];
                    manager.publish(makeSnapshot("SH", codes[next], nowNs()));
                    next = (next + 1) % codes.size();
                }
            }
            if (rssAfterWarmUp == 0 && tick - start >= std::chrono::seconds(2)) {
                rssAfterWarmUp = rssKiB();
                heapAfterWarmUp = heapInUseKiB();
            }
            tick += std::chrono::milliseconds(kTickMs);
            std::this_thread::sleep_until(tick);
        }
        const long rssEnd = rssKiB();
        const long heapEnd = heapInUseKiB();
        // The others must have everything by now, give or take the last tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        uint64_t missing = 0;
        bool outOfOrder = false;
        for (size_t i = 0; i < codes.size(); ++i) {
            missing += published[i] - latencies[i].calls;
            outOfOrder = outOfOrder || latencies[i].outOfOrder;
        }
        const int64_t merged = manager.mergedSnapshotCount("SH", stalledCode);
        const int64_t mergedOthers = manager.mergedSnapshotCount() - merged;
        manager.unsubMirrorQuoter(11, stalledId, "SH", stalledCode, false);
        for (size_t i = 0; i < ids.size(); ++i)
            manager.unsubMirrorQuoter(11, ids[i], "SH", codes[i], false);
        manager.waitIdle();

        state.counters["others_missing"] = static_cast<double>(missing);
        state.counters["others_merged"] = static_cast<double>(mergedOthers);
        state.counters["others_out_of_order"] = outOfOrder ? 1 : 0;
        state.counters["others_p50_us"] = percentileUs(latencies, 0.50);
        state.counters["others_p99_us"] = percentileUs(latencies, 0.99);
        state.counters["others_p999_us"] = percentileUs(latencies, 0.999);
        state.counters["stalled_calls"] = static_cast<double>(stalledCalls.load());
        state.counters["stalled_merged"] = static_cast<double>(merged);
        state.counters["rss_start_kib"] = static_cast<double>(rssStart);
        state.counters["rss_after_2s_kib"] = static_cast<double>(rssAfterWarmUp);
        state.counters["rss_end_kib"] = static_cast<double>(rssEnd);
        state.counters["heap_after_2s_kib"] = static_cast<double>(heapAfterWarmUp);
        state.counters["heap_end_kib"] = static_cast<double>(heapEnd);
        state.counters["seconds"] = g_stallSeconds;
        if (missing != 0 || mergedOthers != 0 || outOfOrder)
            state.SkipWithError("another instrument lost snapshots or their order");
    }
}

BENCHMARK(BM_StalledSubscriber)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Log lines off: they would only measure the logger.
    utils::CLogCenter::setLogEnabled(false);
    g_KPStdLogger->setLevel(log4cxx::Level::getOff());
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        const char* prefix = "--stall_seconds=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
            g_stallSeconds = std::max(1, std::atoi(argv[i] + std::strlen(prefix)));
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
