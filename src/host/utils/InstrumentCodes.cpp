/*
 * Classifies instrument codes by exact text comparison; the repurchase test alone also looks at
 * the market and accepts ranges of codes by prefix.
 */
#include "host/utils/InstrumentCodes.h"

#include <algorithm>
#include <cctype>

namespace utils {

namespace {

bool isSixDigits(const std::string& code)
{
    // isdigit is undefined for negative values other than EOF, so a char from a non-ASCII byte is
    // cast first.
    return code.size() == 6 && std::all_of(code.begin(), code.end(), [](char c) {
               return std::isdigit(static_cast<unsigned char>(c)) != 0;
           });
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

} // namespace

bool isGovernmentLoanRepurchase(const std::string& market, const std::string& code)
{
    if (!isSixDigits(code))
        return false;
    if (market == "SH")
        return startsWith(code, "204");
    // 131990 passes here too, since it starts with 1319, so it satisfies both this test and
    // isShenzhenStandardBond.
    if (market == "SZ")
        return startsWith(code, "1318") || startsWith(code, "1319");
    return false;
}

bool isShanghaiShxged(const std::string& code)
{
    return code == "SHXGED";
}

bool isShenzhenSzxged(const std::string& code)
{
    return code == "SZXGED";
}

bool isShanghaiStandardBond(const std::string& code)
{
    return code == "888880";
}

bool isShenzhenStandardBond(const std::string& code)
{
    return code == "131990";
}

} // namespace utils
