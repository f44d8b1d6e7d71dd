/*
 * Routes log4cxx output into memory so that tests can check what was logged. One appender sits on
 * the root logger and copies each event it gets into the registered captures whose logger name
 * matches. Captures register on construction and leave on destruction; g_hubMutex guards the
 * registry and the captured lines. A test listener restores the logger setup before each test, so
 * levels and appenders set by one test don't carry over to the next.
 */
#include "support/TestLogging.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/level.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggerrepository.h>
#include <log4cxx/spi/loggingevent.h>

#include "host/utils/LogCenter.h"
#include "support/Wait.h"

namespace qztest {

struct LogCapture::State {
    std::string loggerName;     // empty: every logger
    std::vector<LogLine> lines; // GUARDED_BY(g_hubMutex)
};

namespace {

// The live captures; the appender adds each line to every matching one.
std::mutex g_hubMutex;
// Raw pointers: each capture's destructor must take its entry out before the state is freed.
std::vector<LogCapture::State*> g_captures; // GUARDED_BY(g_hubMutex)

// Keeps every appended line in the live captures. log4cxx serialises
// doAppend per appender; the hub mutex guards the captures against their
// readers on other threads.
class MemoryAppender : public log4cxx::AppenderSkeleton {
public:
    MemoryAppender() : m_echo(std::getenv("QZ_TEST_LOG_ECHO") != nullptr) { setName("qztest-memory"); }

    void close() override {}
    bool requiresLayout() const override { return false; }

protected:
    // The line is built and echoed before the lock is taken, so readers wait only for the copying.
    // The name match is exact: a capture on "a" gets nothing from "a.b".
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        LogLine line;
        line.logger = event->getLoggerName();
        line.level = event->getLevel() ? event->getLevel()->toInt() : 0;
        line.message = event->getRenderedMessage();
        line.thread = event->getThreadName();
        const log4cxx::spi::LocationInfo& where = event->getLocationInformation();
        // Building a std::string from a null pointer is undefined, hence the "?" fallback.
        line.sourceFile = where.getFileName() ? where.getFileName() : "?";
        line.sourceFunction = where.getMethodName();
        line.sourceLine = where.getLineNumber();
        if (m_echo)
            std::cerr << "[log " << line.logger << ' ' << line.level << "] " << line.message << '\n';
        std::lock_guard<std::mutex> lock(g_hubMutex);
        for (LogCapture::State* capture : g_captures)
            if (capture->loggerName.empty() || capture->loggerName == line.logger)
                capture->lines.push_back(line);
    }

private:
    const bool m_echo; // QZ_TEST_LOG_ECHO set: every line also goes to stderr
};

const log4cxx::AppenderPtr& memoryAppender()
{
    // Never destroyed: loggers may still hold it during static destruction.
    static const log4cxx::AppenderPtr* const s_appender =
        new log4cxx::AppenderPtr(std::make_shared<MemoryAppender>());
    return *s_appender;
}

// Appended to gtest's listeners, so it covers each test without any fixture having to call it.
class ResetBeforeEachTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { resetTestLogging(); }
    void OnTestEnd(const ::testing::TestInfo&) override { utils::CLogCenter::flushAsyncLog(); }
};

log4cxx::LevelPtr levelOf(int level)
{
    // Only log4cxx's own level values convert: 20000 gives INFO, but 20001 falls back to DEBUG.
    return log4cxx::Level::toLevel(level, log4cxx::Level::getDebug());
}

} // namespace

void resetTestLogging()
{
    utils::CLogCenter::flushAsyncLog();
    utils::CLogCenter::resetSwitches();
    const log4cxx::spi::LoggerRepositoryPtr repository = log4cxx::LogManager::getLoggerRepository();
    // Marks log4cxx as configured, so it never looks for a file of its own.
    repository->setConfigured(true);
    repository->setThreshold(log4cxx::Level::getAll());
    for (const log4cxx::LoggerPtr& logger : repository->getCurrentLoggers()) {
        logger->removeAllAppenders();
        // With no level of its own, a logger inherits from its nearest ancestor that has one, in
        // the end the root's DEBUG. Additivity lets its events climb to the root's appender, the
        // only one left after the reset.
        logger->setLevel(log4cxx::LevelPtr());
        logger->setAdditivity(true);
    }
    const log4cxx::LoggerPtr root = repository->getRootLogger();
    root->removeAllAppenders();
    root->addAppender(memoryAppender());
    root->setLevel(log4cxx::Level::getDebug());
}

void installTestLogging()
{
    // The static initialiser runs once even when callers race, so a second call adds no second
    // listener. gtest takes ownership of the listener.
    static const bool s_installed = [] {
        resetTestLogging();
        ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBeforeEachTest);
        return true;
    }();
    (void)s_installed;
}

ScopedLogLevel::ScopedLogLevel(const std::string& loggerName, int level)
    : ScopedLogLevel(utils::logger(loggerName), level)
{
}

// getLevel() gives the logger's own level, which is null when it inherits. Putting that null back
// restores the inheritance rather than pinning a level. A null logger makes the whole scope do
// nothing.
ScopedLogLevel::ScopedLogLevel(const log4cxx::LoggerPtr& logger, int level)
    : m_logger(logger), m_previous(logger ? logger->getLevel() : log4cxx::LevelPtr())
{
    if (m_logger)
        m_logger->setLevel(levelOf(level));
}

ScopedLogLevel::~ScopedLogLevel()
{
    if (m_logger)
        m_logger->setLevel(m_previous);
}

LogCapture::LogCapture(std::string loggerName) : m_state(std::make_shared<State>())
{
    // Set before the state is registered, because from then on the appender may read it on another
    // thread.
    m_state->loggerName = std::move(loggerName);
    std::lock_guard<std::mutex> lock(g_hubMutex);
    g_captures.push_back(m_state.get());
}

LogCapture::~LogCapture()
{
    // Waits for an append in progress; after the erase no thread can reach the state through
    // g_captures.
    std::lock_guard<std::mutex> lock(g_hubMutex);
    g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), m_state.get()), g_captures.end());
}

std::vector<LogLine> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(g_hubMutex);
    return m_state->lines;
}

// Matches this level exactly, not as a minimum: asking for WARN leaves ERROR lines out.
std::vector<std::string> LogCapture::messages(int level) const
{
    std::vector<std::string> out;
    for (const LogLine& line : lines())
        if (line.level == level)
            out.push_back(line.message);
    return out;
}

bool LogCapture::contains(int level, const std::string& text) const
{
    return count(level, text) > 0;
}

// Counts lines, not occurrences: "a" in "banana" adds one. An empty text counts every line of the
// level.
std::size_t LogCapture::count(int level, const std::string& text) const
{
    std::size_t n = 0;
    for (const LogLine& line : lines())
        if (line.level == level && line.message.find(text) != std::string::npos)
            ++n;
    return n;
}

// Lines captured before the call count too, so call clear() first to wait for a new one. Each
// check copies and scans all lines again.
bool LogCapture::waitForLine(const std::function<bool(const LogLine&)>& pred,
                             std::chrono::milliseconds bound) const
{
    // The predicate runs on copies outside the hub lock, so it may log.
    return waitUntil(
        [&] {
            const std::vector<LogLine> seen = lines();
            return std::any_of(seen.begin(), seen.end(), pred);
        },
        bound);
}

bool LogCapture::waitForMessage(int level, const std::string& text, std::chrono::milliseconds bound) const
{
    return waitForLine(
        [&](const LogLine& line) { return line.level == level && line.message.find(text) != std::string::npos; },
        bound);
}

// Empties this capture only; others keep their own copies of the same lines.
void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(g_hubMutex);
    m_state->lines.clear();
}

} // namespace qztest
