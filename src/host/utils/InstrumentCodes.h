#pragma once

#include <string>

namespace utils {

// Instrument codes that are quoted like securities but are not traded as
// such, so a "stopped" mark on their quote means nothing. Codes and market
// texts match exactly (whole text, case-sensitive).
//
// | Predicate                    | Accepts                                                  |
// |------------------------------|----------------------------------------------------------|
// | isGovernmentLoanRepurchase   | "SH" codes of six digits from "204"; "SZ" codes of six   |
// |                              | digits from "1318" or "1319" (government-bond repos)      |
// | isShanghaiShxged             | "SHXGED" (Shanghai new-share subscription quota)         |
// | isShenzhenSzxged             | "SZXGED" (Shenzhen new-share subscription quota)         |
// | isShanghaiStandardBond       | "888880" (Shanghai standard bond for repo collateral)    |
// | isShenzhenStandardBond       | "131990" (Shenzhen standard bond for repo collateral)    |
bool isGovernmentLoanRepurchase(const std::string& market, const std::string& code);
bool isShanghaiShxged(const std::string& code);
bool isShenzhenSzxged(const std::string& code);
bool isShanghaiStandardBond(const std::string& code);
bool isShenzhenStandardBond(const std::string& code);

} // namespace utils
