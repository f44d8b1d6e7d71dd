#pragma once

// Internal to the reply decoders: the one place where whatever a decoder's
// body throws is stopped, so that no exception of any type leaves a decoder
// (the records' readers, the BSON layer and the standard library throw
// std::exception types; a record of the terminal's own may throw anything).

#include <utility>

namespace Orv {

// Runs `body`, which returns the decoder's result, and returns that result.
// When the body throws, of whatever type, `failed` is set and the result is
// false; the caller writes its own ERROR line (the line names the decoder).
template <typename Body>
bool runDecoderBody(bool& failed, Body&& body) noexcept
{
    failed = false;
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        failed = true;
        return false;
    }
}

}  // namespace Orv
