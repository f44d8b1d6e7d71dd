#pragma once

// Whole-text regular expression checks for tests, on QRegularExpression
// (Perl syntax). std::regex is avoided: with g++ 12 under ASan its headers
// trip -Wmaybe-uninitialized, which our -Werror turns into a build failure.

#include <string>
#include <vector>

namespace qztest {

// True when pattern matches all of text.
bool matchesRegex(const std::string& text, const std::string& pattern);

// True when pattern matches somewhere in text.
bool containsRegex(const std::string& text, const std::string& pattern);

// The capture groups (1..n) of a whole-text match, or an empty vector when
// pattern does not match all of text.
std::vector<std::string> regexCaptures(const std::string& text, const std::string& pattern);

} // namespace qztest
