/*
 * Runs patterns through QRegularExpression after converting both strings from UTF-8. An invalid
 * pattern never matches, so it reads as false or no groups.
 */
#include "support/Regex.h"

#include <QRegularExpression>
#include <QString>

namespace qztest {
namespace {

QRegularExpressionMatch wholeMatch(const std::string& text, const std::string& pattern)
{
    // Anchoring groups the whole pattern, so "a|b" rejects "ab" instead of accepting its first
    // letter.
    const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
    return re.match(QString::fromStdString(text));
}

} // namespace

bool matchesRegex(const std::string& text, const std::string& pattern)
{
    return wholeMatch(text, pattern).hasMatch();
}

bool containsRegex(const std::string& text, const std::string& pattern)
{
    const QRegularExpression re(QString::fromStdString(pattern));
    return re.match(QString::fromStdString(text)).hasMatch();
}

std::vector<std::string> regexCaptures(const std::string& text, const std::string& pattern)
{
    const QRegularExpressionMatch match = wholeMatch(text, pattern);
    std::vector<std::string> groups;
    if (!match.hasMatch())
        return groups;
    // Trailing groups that took no part are dropped: "(a)(b)?" on "a" gives one entry, not two.
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
        groups.push_back(match.captured(i).toStdString());
    return groups;
}

} // namespace qztest
