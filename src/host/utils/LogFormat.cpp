/*
 * Backs the log macros: it reduces a __PRETTY_FUNCTION__ text to a qualified name, joins that
 * name, an address or a category number to a message, and passes the finished line to log4cxx or
 * the asynchronous writer. The name is found by scanning forward to an operator or a parameter
 * list, then walking backward to the start of the qualified id. emitLine does not test whether a
 * line is enabled, so callers must do that first.
 */
#include "host/utils/LogFormat.h"

#include <cctype>

#include <log4cxx/level.h>

#include "host/utils/ThreadName.h"

namespace utils {
namespace logdetail {
namespace {

bool isIdentChar(char c)
{
    // A negative char other than EOF is undefined input for std::isalnum, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// True when s holds the word `word` at pos (not part of a longer identifier).
bool isWordAt(std::string_view s, std::size_t pos, std::string_view word)
{
    if (s.compare(pos, word.size(), word) != 0)
        return false;
    if (pos > 0 && isIdentChar(s[pos - 1]))
        return false;
    const std::size_t after = pos + word.size();
    return after >= s.size() || !isIdentChar(s[after]);
}

// Start of the qualified id (names, "::", template argument lists) that
// ends at `end`.
std::size_t qualifiedStart(std::string_view s, std::size_t end)
{
    std::size_t i = end;
    int angleDepth = 0;
    while (i > 0) {
        const char c = s[i - 1];
        // Between angle brackets every character is accepted, spaces and commas included: from the
        // end of "int Orv::CTable<A, B>::find" the walk passes "<A, B>" and stops at the space
        // after "int".
        if (angleDepth > 0) {
            if (c == '>')
                ++angleDepth;
            else if (c == '<')
                --angleDepth;
        } else if (c == '>') {
            ++angleDepth;
        } else if (!(isIdentChar(c) || c == ':' || c == '~' || c == '{' || c == '}')) {
            break;
        }
        --i;
    }
    return i;
}

// Drops template argument lists and anonymous namespaces from a qualified id.
std::string cleanQualifier(std::string_view id)
{
    std::string out;
    int angleDepth = 0;
    for (char c : id) {
        if (c == '<') {
            ++angleDepth;
        } else if (c == '>') {
            // An unmatched '>' must not push the depth below zero, or the characters after it
            // would be dropped.
            if (angleDepth > 0)
                --angleDepth;
        } else if (angleDepth == 0) {
            out.push_back(c);
        }
    }
    static constexpr std::string_view kAnonymous = "{anonymous}::";
    for (std::size_t pos; (pos = out.find(kAnonymous)) != std::string::npos;)
        out.erase(pos, kAnonymous.size());
    while (out.compare(0, 2, "::") == 0)
        out.erase(0, 2);
    return out;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

// The operator symbol (or conversion type) that starts at pos, just after
// the word "operator"; end receives the position of the parameter list.
std::string_view operatorSymbol(std::string_view s, std::size_t pos, std::size_t& end)
{
    // The call operator needs its own case: the loop below would stop at this '(' and return an
    // empty symbol.
    if (s.compare(pos, 2, "()") == 0) {
        end = pos + 2;
        return s.substr(pos, 2);
    }
    // A conversion type ("operator std::string") or new/delete may hold
    // template arguments; a symbol ("operator<", "operator>>") may not be
    // read as one.
    std::size_t first = pos;
    while (first < s.size() && s[first] == ' ')
        ++first;
    const bool named = first < s.size() && isIdentChar(s[first]);
    int angleDepth = 0;
    std::size_t i = pos;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (named && c == '<')
            ++angleDepth;
        else if (named && c == '>' && angleDepth > 0)
            --angleDepth;
        else if (c == '(' && angleDepth == 0)
            break;
    }
    end = i;
    return s.substr(pos, i - pos);
}

// In "decltype(x)" the '(' directly follows a word, just as a parameter list does; without this
// test the function name would come out as "decltype".
bool isKeywordCall(std::string_view s, std::size_t parenPos)
{
    const std::size_t start = qualifiedStart(s, parenPos);
    const std::string_view word = s.substr(start, parenPos - start);
    return word == "decltype" || word == "__typeof__" || word == "noexcept" || word == "sizeof" ||
           word == "alignof";
}

} // namespace

// The levels are never destroyed: static destructors elsewhere may still log.
const log4cxx::LevelPtr& level_DEBUG()
{
    // Initialisation of a function-local static is thread-safe, so the first calls may come from
    // several threads at once.
    static const log4cxx::LevelPtr* const s_level = new log4cxx::LevelPtr(log4cxx::Level::getDebug());
    return *s_level;
}

const log4cxx::LevelPtr& level_INFO()
{
    static const log4cxx::LevelPtr* const s_level = new log4cxx::LevelPtr(log4cxx::Level::getInfo());
    return *s_level;
}

const log4cxx::LevelPtr& level_WARN()
{
    static const log4cxx::LevelPtr* const s_level = new log4cxx::LevelPtr(log4cxx::Level::getWarn());
    return *s_level;
}

const log4cxx::LevelPtr& level_ERROR()
{
    static const log4cxx::LevelPtr* const s_level = new log4cxx::LevelPtr(log4cxx::Level::getError());
    return *s_level;
}

std::string qualifiedFunctionName(std::string_view pretty)
{
    std::string_view s = pretty;
    // GCC appends the template bindings here; they can hold parentheses of their own, so they are
    // cut off before the scan.
    const std::size_t with = s.find(" [with ");
    if (with != std::string_view::npos)
        s = s.substr(0, with);

    int angleDepth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // Must come before the bracket tests, since the '<' of "operator<" would otherwise open a
        // template list. "bool Orv::Less::operator()(int) const" gives "Orv::Less::operator()".
        if (angleDepth == 0 && c == 'o' && isWordAt(s, i, "operator")) {
            std::size_t end = 0;
            const std::string_view symbol = operatorSymbol(s, i + 8, end);
            const std::size_t start = qualifiedStart(s, i);
            // "operator std::string" keeps its space, "operator<" has none.
            const bool spaced = !symbol.empty() && symbol.front() == ' ';
            return cleanQualifier(s.substr(start, i - start)) + (spaced ? "operator " : "operator") +
                   std::string(trim(symbol));
        }
        if (c == '<') {
            ++angleDepth;
        } else if (c == '>') {
            if (angleDepth > 0)
                --angleDepth;
        } else if (c == '(' && angleDepth == 0 && i > 0 && (isIdentChar(s[i - 1]) || s[i - 1] == '>') &&
                   !isKeywordCall(s, i)) {
            // In "std::function<void(int)> Orv::make(int)" the first '(' lies at depth 1 and is
            // passed over; the second follows a name, and the walk back yields "Orv::make".
            // "Orv::run()::<lambda(int)>" stops at the first '(' and yields "Orv::run".
            const std::size_t start = qualifiedStart(s, i);
            return cleanQualifier(s.substr(start, i - start));
        }
    }

    // No parameter list: a lambda outside any function, or not a function
    // signature at all.
    const std::size_t lambda = s.find("<lambda");
    // The suffix is added after cleaning because cleanQualifier drops bracketed text:
    // "Orv::<lambda(int)>" becomes "Orv::<lambda>".
    if (lambda != std::string_view::npos)
        return cleanQualifier(s.substr(0, lambda)) + "<lambda>";
    return std::string(trim(s));
}

std::string objectLine(const void* self, const std::string& name, const std::string& message)
{
    std::ostringstream out;
    out << '[' << self << "] [" << name << "] " << message;
    return out.str();
}

std::string functionLine(const std::string& name, const std::string& message)
{
    std::string line;
    line.reserve(name.size() + message.size() + 3);
    line.append("[").append(name).append("] ").append(message);
    return line;
}

std::string categoryLine(int category, const std::string& message)
{
    return "[dbg_id=" + std::to_string(category) + "] " + message;
}

void emitLine(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, std::string&& line,
              const log4cxx::spi::LocationInfo& location) noexcept
{
    try {
        // The prefix is built in the calling thread, so it carries the time and thread of the
        // statement, not of the writer. The location is not passed on along this path.
        if (CLogCenter::isAsyncLog()) {
            std::string text = "[" + getThreadName() + "] [" + getFormatedCurrentMilliseconds() + "] ";
            text += line;
            CLogCenter::asyncLog(logger, level, std::move(text));
        } else {
            // forcedLog skips the level test; the macros have already made it, along with the null
            // check on logger.
            logger->forcedLog(level, line, location);
        }
    } catch (...) {
        // Logging never changes the caller's control flow.
    }
}

void reportLogFailure(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level,
                      const char* what, const log4cxx::spi::LocationInfo& location) noexcept
{
    // emitLine cannot throw, but building the text can, and an exception leaving a noexcept
    // function ends in std::terminate. what must not be null.
    try {
        emitLine(logger, level, std::string("[LOG FAILURE] exception while building a log line: ") + what,
                 location);
    } catch (...) {
    }
}

std::string formatErrorLine(const std::string& formatText, const char* what, const std::string& arguments)
{
    std::string line = "[LOG FORMAT ERROR: ";
    line.append(what).append("] format=\"").append(formatText).append("\"");
    // formatFmtRuntime passes an empty string, so its lines have no args part; formatBoost given
    // only 5 for "%1% %2%" ends with args=[5].
    if (!arguments.empty())
        line.append(" args=[").append(arguments).append("]");
    return line;
}

} // namespace logdetail
} // namespace utils
