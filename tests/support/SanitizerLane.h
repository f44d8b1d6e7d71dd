#pragma once

// The lane a test program was built for. Load tests scale their rounds down
// under the sanitizers, which slow every memory access many times over.

namespace qztest {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizerLane = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizerLane = true;
#else
constexpr bool kThreadSanitizerLane = false;
#endif
#else
constexpr bool kThreadSanitizerLane = false;
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizerLane = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizerLane = true;
#else
constexpr bool kAddressSanitizerLane = false;
#endif
#else
constexpr bool kAddressSanitizerLane = false;
#endif

// How many rounds a load test runs in this lane.
constexpr int roundsForLane(int plain, int addressSanitizer, int threadSanitizer)
{
    return kThreadSanitizerLane ? threadSanitizer
                                : (kAddressSanitizerLane ? addressSanitizer : plain);
}

} // namespace qztest
