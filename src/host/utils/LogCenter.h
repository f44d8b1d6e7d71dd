#pragma once

// The terminal's logging centre: the switches every log line consults, the
// asynchronous writer, and the named log4cxx loggers of the quote client.
//
// Switches are atomics: reading them on every log call from any thread is
// cheap and race-free. Lines are written by the macros of
// "host/utils/LogFormat.h"; code rarely calls asyncLog itself.

#include <cstddef>
#include <string>

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

namespace utils {

class CLogCenter {
public:
    // Highest numbered debug category that fileLogEnabled knows; any other
    // category is always off.
    static constexpr int kMaxFileLogCategory = 255;
    // The asynchronous writer holds at most this many lines; a writer thread
    // that falls further behind makes asyncLog wait, so no line is lost.
    static constexpr std::size_t kMaxQueuedLines = 65536;

    // Master switch of all ordinary log lines. Default: on.
    static bool logEnabled();
    static void setLogEnabled(bool enabled);

    // When on, lines are handed to asyncLog (prefixed with thread name and
    // time) instead of being written at once. Default: off.
    static bool isAsyncLog();
    static void setAsyncLog(bool enabled);

    // Per-category switch of the debug file lines ("KPDbgFile"); categories
    // 0..kMaxFileLogCategory, all off by default.
    static bool fileLogEnabled(int category);
    static void setFileLogEnabled(int category, bool enabled);

    // Back to the defaults above (log on, async off, every category off).
    static void resetSwitches();

    // Queues line for the background writer thread, which writes it through
    // logger at level, in the order the lines were queued (so per thread in
    // program order). The thread starts on first use. A null logger or level
    // drops the line. Called from the writer thread itself (an appender that
    // logs), or during process exit, the line is written at once.
    static void asyncLog(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level,
                         const std::string& line);
    static void asyncLog(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level,
                         std::string&& line);

    // Returns once every line queued before the call has been written.
    static void flushAsyncLog();

    // Writes what is queued and stops the writer thread; a later asyncLog
    // starts it again. The host calls this before it unloads the library;
    // process exit does it as well.
    static void shutdownAsyncLog();
};

// The quote monitor's report file ("KPQuoterFile").
const log4cxx::LoggerPtr& quoterFileLogger();
// Debug lines switched by fileLogEnabled(category) ("KPDbgFile").
const log4cxx::LoggerPtr& dbgFileLogger();
// Any named logger. Unlike log4cxx::Logger::getLogger, none of these
// accessors makes log4cxx search the working folder for a configuration.
log4cxx::LoggerPtr logger(const std::string& name);

// Name of the standard logger that g_KPStdLogger holds.
extern const char* const kStdLoggerName; // "KPStdLogger"

// Reads a log4cxx properties file. QZ_LOG_DIR (used as ${QZ_LOG_DIR} in the
// file) is set to "logs" first when the environment does not name it; log4cxx
// creates the folder. The file may also set the switches above:
//   qz.logEnabled=true|false, qz.asyncLog=true|false,
//   qz.fileLogCategories=57,12
// A missing or unreadable file gets a clear message on stderr and a console
// configuration at INFO instead. Returns true when the file was used.
// Call it at start-up, before other threads log (it may set an environment
// variable).
bool configureLogging(const std::string& propertiesPath);

namespace detail {
// Makes g_KPStdLogger valid before any static initialiser of a file that
// includes this header runs (one instance per such file).
struct StdLoggerInit {
    StdLoggerInit();
};
static const StdLoggerInit s_stdLoggerInit;
} // namespace detail

} // namespace utils

// The standard logger of the quote client ("KPStdLogger"). Valid from the
// static initialisers of every file that includes this header on, and never
// destroyed, so static destructors may log through it too.
extern log4cxx::LoggerPtr& g_KPStdLogger;
