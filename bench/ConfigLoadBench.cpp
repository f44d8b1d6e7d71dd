// The quote-server configuration's JSON form, read and written, against its
// size (every log line off):
//   BM_ConfigFromJson/N  the document of N servers of N distinct broker
//                        types, each the current server of its type, read
//                        into a configuration (what a load does after
//                        reading the file);
//   BM_ConfigToJson/N    the same configuration written as a document (what
//                        a save does before writing the file);
//   BM_ConfigLoad/N, BM_ConfigSave/N  the same through a file in a
//                        temporary folder;
//   BM_JsonObject/N      the document through utils::parseJsonObject (the
//                        full check, then Qt's reader), against
//   BM_QtReaderAlone/N   Qt's reader alone, the cost of the check beside it.
// Both directions should grow in proportion to N: compare the time per
// server across the sizes.

#include <string>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <log4cxx/level.h>

#include "host/env/QuotersConfig.h"
#include "host/utils/JsonInput.h"
#include "host/utils/LogCenter.h"
#include "host/utils/LogFormat.h"

namespace {

void switchLogsOff()
{
    utils::CLogCenter::setLogEnabled(false);
    g_KPStdLogger->setLevel(log4cxx::Level::getOff());
}

// N servers, one per broker type, each its type's current special server.
// Filed straight into the maps: addServer looks for the key under every
// broker type, which is not what is measured here.
Orv::CQuoterServersParam makeConfig(int servers)
{
    Orv::CQuoterServersParam config;
    for (int i = 0; i < servers; ++i) {
        const QString key = QStringLiteral("srv-%1").arg(i);
        const auto brokerType = static_cast<kpservice::EQZBrokerType>(i + 1);
        config.getServers()[brokerType].insert(
            key, Orv::CQuoterServerParam(key, i + 1, Orv::eQuoterServerSpecial,
                                         QStringLiteral("127.0.0.1"), 1000 + i % 60000));
        config.getCurrentKeys(Orv::eQuoterServerSpecial).insert(brokerType, key);
    }
    return config;
}

void setSize(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["servers"] = static_cast<double>(state.range(0));
}

void BM_ConfigFromJson(benchmark::State& state)
{
    switchLogsOff();
    const QByteArray json =
        Orv::CQuotersConfig::toJson(makeConfig(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        Orv::CQuoterServersParam config;
        const bool ok = Orv::CQuotersConfig::fromJson(json, config);
        benchmark::DoNotOptimize(ok);
    }
    setSize(state);
}

void BM_ConfigToJson(benchmark::State& state)
{
    switchLogsOff();
    const Orv::CQuoterServersParam config = makeConfig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QByteArray json = Orv::CQuotersConfig::toJson(config);
        benchmark::DoNotOptimize(json.data());
    }
    setSize(state);
}

void BM_ConfigLoad(benchmark::State& state)
{
    switchLogsOff();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("servers.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the configuration file");
            return;
        }
        file.write(Orv::CQuotersConfig::toJson(makeConfig(static_cast<int>(state.range(0)))));
    }
    for (auto _ : state) {
        Orv::CQuotersConfig config;
        const bool ok = config.load(path);
        benchmark::DoNotOptimize(ok);
    }
    setSize(state);
}

void BM_ConfigSave(benchmark::State& state)
{
    switchLogsOff();
    QTemporaryDir dir;
    Orv::CQuotersConfig config;
    config.load(dir.filePath(QStringLiteral("servers.json"))); // missing: only sets the path
    const Orv::CQuoterServersParam content = makeConfig(static_cast<int>(state.range(0)));
    for (auto _ : state)
        config.setConfig(content);
    setSize(state);
}

void BM_JsonObject(benchmark::State& state)
{
    const QByteArray json =
        Orv::CQuotersConfig::toJson(makeConfig(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        QJsonObject object;
        std::string error;
        const bool ok = utils::parseJsonObject(json, object, error);
        benchmark::DoNotOptimize(ok);
    }
    setSize(state);
}

void BM_QtReaderAlone(benchmark::State& state)
{
    const QByteArray json =
        Orv::CQuotersConfig::toJson(makeConfig(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        benchmark::DoNotOptimize(object.size());
    }
    setSize(state);
}

} // namespace

BENCHMARK(BM_ConfigFromJson)->Arg(10000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigToJson)->Arg(10000)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigLoad)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigSave)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonObject)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReaderAlone)->Arg(20000)->Arg(160000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
