#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kpservice {

// How the whole-market quote feed is divided among the quoter connections:
// which markets the whole quote covers and in how many parts it is sent.
// The client only hands it on to the quoter manager.
struct CWholeQuotedivision {
    std::vector<std::string> markets;
    int32_t divisionCount = 1;
};

} // namespace kpservice
