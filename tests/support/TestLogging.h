#pragma once

// Log capture for tests.
//
// installTestLogging() (called by the test main) configures log4cxx
// explicitly, so it never reads a file from the working folder: the root
// logger at DEBUG with one in-memory appender, every other logger inheriting.
// Before each test the same state is restored (see resetTestLogging), so set
// levels and switches inside the test or its SetUp, not in SetUpTestSuite.
//
//   qztest::LogCapture capture;                       // every logger
//   qztest::LogCapture quoter("KPQuoterFile");        // one logger only
//   ... code under test ...
//   EXPECT_TRUE(capture.contains(qztest::kWarn, "delay"));
//   EXPECT_TRUE(capture.waitForLine([](const qztest::LogLine& l) {
//       return l.message == "[quoter] done"; }, std::chrono::seconds(5)));
//
//   qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn); // DEBUG/INFO off

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <log4cxx/logger.h>

namespace qztest {

// log4cxx level numbers.
constexpr int kDebug = 10000;
constexpr int kInfo = 20000;
constexpr int kWarn = 30000;
constexpr int kError = 40000;
constexpr int kOff = 2147483647;

// One line as the appender received it.
struct LogLine {
    std::string logger;  // logger name ("KPStdLogger", "KPQuoterFile", "root", ...)
    int level = 0;       // 10000, 20000, ...
    std::string message; // the text exactly as written (async prefix included)
    std::string thread;  // log4cxx's name of the thread that appended it
    std::string sourceFile; // location of the statement ("?" / -1 when unknown)
    std::string sourceFunction;
    int sourceLine = -1;
};

// Sets up log4cxx for a test program and registers the per-test reset.
// Idempotent.
void installTestLogging();

// The state every test starts in: queued asynchronous lines written, the
// CLogCenter switches at their defaults (log on, async off, every debug
// category off), every logger without its own level, appenders or
// non-additivity, the root logger at DEBUG with the memory appender.
void resetTestLogging();

// Gives a logger its own level for the life of the object, then restores
// the level it had (kOff silences it).
class ScopedLogLevel {
public:
    ScopedLogLevel(const std::string& loggerName, int level);
    ScopedLogLevel(const log4cxx::LoggerPtr& logger, int level);
    ~ScopedLogLevel();
    ScopedLogLevel(const ScopedLogLevel&) = delete;
    ScopedLogLevel& operator=(const ScopedLogLevel&) = delete;

private:
    log4cxx::LoggerPtr m_logger;
    log4cxx::LevelPtr m_previous;
};

// Records every line appended while it lives, from any thread. Several
// captures may live at once; each sees every line. Thread-safe.
class LogCapture {
public:
    // Records the lines of one logger, or of every logger when empty.
    explicit LogCapture(std::string loggerName = std::string());
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    // Messages of the lines at exactly this level, in order.
    std::vector<std::string> messages(int level) const;
    // Whether / how many lines at exactly this level have text in their
    // message (substring match).
    bool contains(int level, const std::string& text) const;
    std::size_t count(int level, const std::string& text) const;
    // Waits (see qztest::waitUntil) until some recorded line satisfies pred.
    bool waitForLine(const std::function<bool(const LogLine&)>& pred,
                     std::chrono::milliseconds bound) const;
    // Waits until a line at level holds text.
    bool waitForMessage(int level, const std::string& text, std::chrono::milliseconds bound) const;
    void clear();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace qztest
