#pragma once

// The log statements of the quote client.
//
//   QZ_LOG_FMT(logger, LEVEL, "literal {0} {1}", a, b);
//       fmt form; the text must be a string literal and is checked against
//       the arguments at compile time. The line is the message as it is.
//   QZ_LOG_FMT_RT(logger, LEVEL, text, a, b);
//       fmt form with a format text known only at run time.
//   QZ_LOG_OBJ(logger, LEVEL, "text %1% %2%", a, b);
//       boost::format form inside a member function (uses `this`):
//       "[0x55d0c2a3f2a0] [Orv::COndrel::subscribeNeeq] text ..."
//   QZ_LOG_FN(logger, LEVEL, "text %1%", a);
//       boost::format form for free (and static member) functions:
//       "[Orv::parsePrice] text ..."
//   QZ_LOG_DBG(category, "text %1%", a);
//       debug line of a numbered category to "KPDbgFile" at DEBUG:
//       "[dbg_id=57] text ..."; written only when
//       CLogCenter::fileLogEnabled(category) holds and "KPDbgFile" has DEBUG
//       enabled (the master switch logEnabled does not apply).
//
// logger is a log4cxx::LoggerPtr (g_KPStdLogger, utils::quoterFileLogger()
// ...), evaluated once; LEVEL is one of the tokens DEBUG, INFO, WARN, ERROR.
//
// A line goes out only when CLogCenter::logEnabled() holds and the logger is
// enabled for the level; otherwise nothing is formatted and no argument is
// evaluated. When CLogCenter::isAsyncLog() holds, the line becomes
// "[<thread name>] [<yyyy-mm-dd hh:mm:ss.mmm>] <line>" and goes to
// CLogCenter::asyncLog; otherwise it is written at once with the source
// file, function and line of the statement.
//
// The qualified name of QZ_LOG_OBJ and QZ_LOG_FN is the function's name with
// its namespaces and classes, without return type, parameters, qualifiers or
// template arguments ("Orv::CTable<T>::find(...) const" gives
// "Orv::CTable::find"); a lambda or local class carries the name of the
// function around it. It is worked out once per statement, on first use.
//
// A statement never throws: a format text that does not fit its arguments
// gives a line starting "[LOG FORMAT ERROR: ...]" with the text and the
// arguments; an exception raised while building the line (an argument
// expression included) gives a "[LOG FAILURE]" line instead.
//
// boost::format arguments need operator<< on std::ostream (convert QString
// to UTF-8 std::string first); fmt arguments need a fmt formatter.

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <boost/format.hpp>
#include <fmt/format.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/location/locationinfo.h>

#include "host/utils/LogCenter.h"

namespace utils {
namespace logdetail {

// Levels by the token of the macros (never destroyed).
const log4cxx::LevelPtr& level_DEBUG();
const log4cxx::LevelPtr& level_INFO();
const log4cxx::LevelPtr& level_WARN();
const log4cxx::LevelPtr& level_ERROR();

inline bool isLineEnabled(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level)
{
    return CLogCenter::logEnabled() && logger && logger->isEnabledFor(level);
}

inline bool isCategoryLineEnabled(int category)
{
    const log4cxx::LoggerPtr& logger = dbgFileLogger();
    return CLogCenter::fileLogEnabled(category) && logger && logger->isEnabledFor(level_DEBUG());
}

// "Orv::COndrel::subscribe" from a __PRETTY_FUNCTION__ text.
std::string qualifiedFunctionName(std::string_view prettyFunction);

// "[<address>] [<name>] <message>", the address as std::ostream writes it.
std::string objectLine(const void* self, const std::string& name, const std::string& message);
// "[<name>] <message>"
std::string functionLine(const std::string& name, const std::string& message);
// "[dbg_id=<category>] <message>"
std::string categoryLine(int category, const std::string& message);

// Writes a finished line: asynchronously with thread and time in front when
// CLogCenter::isAsyncLog() holds, otherwise at once with the location.
void emitLine(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, std::string&& line,
              const log4cxx::spi::LocationInfo& location) noexcept;

// Last resort of a statement whose building threw.
void reportLogFailure(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level,
                      const char* what, const log4cxx::spi::LocationInfo& location) noexcept;

std::string formatErrorLine(const std::string& formatText, const char* what, const std::string& arguments);

template <typename T>
void describeArgument(std::ostringstream& out, const T& value)
{
    try {
        out << value;
    } catch (...) {
        out << "<unprintable>";
    }
}

template <typename... Args>
std::string describeArguments(const Args&... args)
{
    std::ostringstream out;
    bool first = true;
    (void)std::initializer_list<int>{
        ((out << (first ? "" : ", ")), describeArgument(out, args), first = false, 0)...};
    return out.str();
}

template <typename... Args>
std::string formatBoost(const std::string& formatText, const Args&... args)
{
    try {
        boost::format format(formatText);
        (void)std::initializer_list<int>{((void)(format % args), 0)...};
        return format.str();
    } catch (const std::exception& e) {
        return formatErrorLine(formatText, e.what(), describeArguments(args...));
    }
}

template <typename Text, typename... Args>
std::string formatFmt(const Text& formatText, Args&&... args)
{
    return fmt::format(formatText, std::forward<Args>(args)...);
}

template <typename... Args>
std::string formatFmtRuntime(const std::string& formatText, const Args&... args)
{
    try {
        return fmt::format(fmt::runtime(formatText), args...);
    } catch (const std::exception& e) {
        return formatErrorLine(formatText, e.what(), std::string());
    }
}

} // namespace logdetail
} // namespace utils

// Shared skeleton: the enabled test, then PREPARE (statements) and the line
// built by BUILD (a parenthesised expression) inside a try block.
// Whether a line of LEVEL to logger would go out: for arguments that cost
// work to compute before the line is written.
#define QZ_LOG_IS_ON(logger, LEVEL)                                                                \
    ::utils::logdetail::isLineEnabled((logger), ::utils::logdetail::level_##LEVEL())

#define QZ_LOG_DETAIL_WRITE(logger, LEVEL, PREPARE, BUILD)                                         \
    do {                                                                                           \
        const ::log4cxx::LoggerPtr& qzLogTarget_ = (logger);                                       \
        const ::log4cxx::LevelPtr& qzLogLevel_ = ::utils::logdetail::level_##LEVEL();              \
        if (::utils::logdetail::isLineEnabled(qzLogTarget_, qzLogLevel_)) {                        \
            try {                                                                                  \
                PREPARE                                                                            \
                ::utils::logdetail::emitLine(qzLogTarget_, qzLogLevel_, BUILD, LOG4CXX_LOCATION);  \
            } catch (const std::exception& qzLogError_) {                                          \
                ::utils::logdetail::reportLogFailure(qzLogTarget_, qzLogLevel_, qzLogError_.what(), \
                                                     LOG4CXX_LOCATION);                            \
            } catch (...) {                                                                        \
                ::utils::logdetail::reportLogFailure(qzLogTarget_, qzLogLevel_, "unknown exception", \
                                                     LOG4CXX_LOCATION);                            \
            }                                                                                      \
        }                                                                                          \
    } while (0)

// One static per statement (per template instantiation), set on the first
// enabled line.
#define QZ_LOG_DETAIL_SITE_NAME                                                                    \
    static const std::string qzLogSite_ =                                                          \
        ::utils::logdetail::qualifiedFunctionName(__PRETTY_FUNCTION__);

#define QZ_LOG_FMT(logger, LEVEL, fmtText, ...)                                                    \
    QZ_LOG_DETAIL_WRITE(logger, LEVEL, ,                                                           \
                        (::utils::logdetail::formatFmt(FMT_STRING(fmtText), ##__VA_ARGS__)))

#define QZ_LOG_FMT_RT(logger, LEVEL, fmtText, ...)                                                 \
    QZ_LOG_DETAIL_WRITE(logger, LEVEL, ,                                                           \
                        (::utils::logdetail::formatFmtRuntime((fmtText), ##__VA_ARGS__)))

#define QZ_LOG_OBJ(logger, LEVEL, fmtText, ...)                                                    \
    QZ_LOG_DETAIL_WRITE(logger, LEVEL, QZ_LOG_DETAIL_SITE_NAME,                                    \
                        (::utils::logdetail::objectLine(                                           \
                            static_cast<const void*>(this), qzLogSite_,                            \
                            ::utils::logdetail::formatBoost((fmtText), ##__VA_ARGS__))))

#define QZ_LOG_FN(logger, LEVEL, fmtText, ...)                                                     \
    QZ_LOG_DETAIL_WRITE(logger, LEVEL, QZ_LOG_DETAIL_SITE_NAME,                                    \
                        (::utils::logdetail::functionLine(                                         \
                            qzLogSite_, ::utils::logdetail::formatBoost((fmtText), ##__VA_ARGS__))))

#define QZ_LOG_DBG(category, fmtText, ...)                                                         \
    do {                                                                                           \
        const int qzLogCategory_ = (category);                                                     \
        if (::utils::logdetail::isCategoryLineEnabled(qzLogCategory_)) {                           \
            const ::log4cxx::LoggerPtr& qzLogTarget_ = ::utils::dbgFileLogger();                   \
            const ::log4cxx::LevelPtr& qzLogLevel_ = ::utils::logdetail::level_DEBUG();            \
            try {                                                                                  \
                ::utils::logdetail::emitLine(                                                      \
                    qzLogTarget_, qzLogLevel_,                                                     \
                    ::utils::logdetail::categoryLine(                                              \
                        qzLogCategory_, ::utils::logdetail::formatBoost((fmtText), ##__VA_ARGS__)), \
                    LOG4CXX_LOCATION);                                                             \
            } catch (const std::exception& qzLogError_) {                                          \
                ::utils::logdetail::reportLogFailure(qzLogTarget_, qzLogLevel_, qzLogError_.what(), \
                                                     LOG4CXX_LOCATION);                            \
            } catch (...) {                                                                        \
                ::utils::logdetail::reportLogFailure(qzLogTarget_, qzLogLevel_, "unknown exception", \
                                                     LOG4CXX_LOCATION);                            \
            }                                                                                      \
        }                                                                                          \
    } while (0)
