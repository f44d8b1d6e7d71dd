// The text form of a reply (what every decoder writes into its DEBUG line,
// and its ERROR line when it refuses the reply), for two replies of about
// 1 MB holding the same text:
//   BM_TextOfFlatReply         {big: "x" * 1000000}
//   BM_TextOfNestedScopeReply  the same leaf 99 code-with-scope levels deep
// Both should cost about the same: the text is written once, in place.

#include <cstdint>
#include <cstring>
#include <string>

#include <benchmark/benchmark.h>

#include "bson/bson.h"

namespace {

std::string le32(std::int32_t value)
{
    std::string out(4, '\0');
    std::memcpy(&out[0], &value, 4);
    return out;
}

// A document around element bytes.
std::string document(const std::string& elements)
{
    return le32(static_cast<std::int32_t>(elements.size() + 5)) + elements + '\0';
}

std::string leaf()
{
    const std::string text(1000000, 'x');
    return document(std::string("\x02" "big\0", 5) + le32(static_cast<std::int32_t>(text.size() + 1)) + text + '\0');
}

std::string nestedScopes(int levels)
{
    std::string scope = leaf();
    const std::string code = le32(2) + std::string("c\0", 2);
    for (int level = 0; level < levels; ++level)
        scope = document(std::string("\x0F" "s\0", 3) +
                         le32(static_cast<std::int32_t>(4 + code.size() + scope.size())) + code + scope);
    return scope;
}

void renderText(benchmark::State& state, const std::string& bytes)
{
    const bson::BSONObj reply = bson::BSONObj::fromUntrustedBytes(bytes.data(), bytes.size());
    for (auto _ : state) {
        std::string text = reply.toString();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * reply.objsize());
}

void BM_TextOfFlatReply(benchmark::State& state) { renderText(state, leaf()); }
BENCHMARK(BM_TextOfFlatReply)->Unit(benchmark::kMillisecond);

void BM_TextOfNestedScopeReply(benchmark::State& state) { renderText(state, nestedScopes(99)); }
BENCHMARK(BM_TextOfNestedScopeReply)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
