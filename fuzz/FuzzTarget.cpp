// One libFuzzer target; QZ_FUZZ_TARGET names its entry (fuzz/entries).

#include <cstdio>
#include <cstdlib>

#include "FuzzEntries.h"

namespace {

// Looked up once, on the first call; an unknown name aborts.
const qzfuzz::Target& target()
{
    static const qzfuzz::Target* const s_target = qzfuzz::findTarget(QZ_FUZZ_TARGET);
    if (!s_target) {
        std::fprintf(stderr, "no fuzz entry named %s\n", QZ_FUZZ_TARGET);
        std::abort();
    }
    return *s_target;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // libFuzzer calls this before the first input, so a wrong target name stops the run at
    // startup.
    qzfuzz::installDiscardingLogging();
    (void)target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const qzfuzz::Finding finding = target().entry(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "fuzz finding (%s): %s\n", target().name, finding.c_str());
        // Aborting makes libFuzzer treat the broken property as a crash and keep the input.
        std::abort();
    }
    return 0;
}
