#include "host/utils/LogCenter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/file.h>
#include <log4cxx/helpers/fileinputstream.h>
#include <log4cxx/helpers/properties.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/spi/loggerrepository.h>

#include "host/utils/ThreadName.h"

namespace utils {

const char* const kStdLoggerName = "KPStdLogger";

namespace {

// ---- the standard logger -------------------------------------------------
//
// The storage of g_KPStdLogger is a union member, so the reference to it is
// constant-initialised (valid before any dynamic initialiser) and the
// logger pointer in it is constructed by the first StdLoggerInit and never
// destroyed (code running in static destructors may still log).
union StdLoggerSlot {
    constexpr StdLoggerSlot() : unused() {}
    ~StdLoggerSlot() {}
    char unused;
    log4cxx::LoggerPtr logger;
};
StdLoggerSlot g_stdLoggerSlot;

// Looks the logger up without LogManager::getLogger, which would configure
// log4cxx from whatever file lies in the working folder.
log4cxx::LoggerPtr lookUpLogger(const std::string& name)
{
    return log4cxx::LogManager::getLoggerRepository()->getLogger(name);
}

// ---- switches -------------------------------------------------------------

std::atomic<bool> g_logEnabled{true};
std::atomic<bool> g_asyncLog{false};
std::array<std::atomic<bool>, CLogCenter::kMaxFileLogCategory + 1> g_fileLogCategories{};

// ---- asynchronous writer --------------------------------------------------

struct QueuedLine {
    log4cxx::LoggerPtr logger;
    log4cxx::LevelPtr level;
    std::string text;
};

void writeNow(const QueuedLine& line) noexcept
{
    try {
        line.logger->forcedLog(line.level, line.text);
    } catch (...) {
        // An appender that throws must not take the writer thread down.
    }
}

// One background thread that writes queued lines in queue order. Lives for
// the whole process (never destroyed): lines may arrive from static
// destructors after the exit hook has stopped the thread.
class AsyncWriter {
public:
    void submit(QueuedLine&& line)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_exiting || std::this_thread::get_id() == m_writerId) {
            lock.unlock();
            writeNow(line);
            return;
        }
        if (!m_running && !startLocked()) {
            lock.unlock();
            writeNow(line);
            return;
        }
        m_spaceFreed.wait(lock, [this] { return m_queue.size() < CLogCenter::kMaxQueuedLines; });
        m_queue.push_back(std::move(line));
        ++m_queued;
        m_workArrived.notify_one();
    }

    void flush()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (std::this_thread::get_id() == m_writerId)
            return; // the writer would wait for itself
        const uint64_t target = m_queued;
        m_progress.wait(lock, [&] { return m_written >= target || !m_running; });
    }

    void shutdown(bool exiting)
    {
        std::lock_guard<std::mutex> serial(m_shutdownMutex);
        std::thread writer;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (exiting)
                m_exiting = true;
            if (std::this_thread::get_id() == m_writerId)
                return; // an appender cannot wait for its own thread
            if (m_running) {
                m_stopping = true;
                m_workArrived.notify_one();
            }
            // Not running: a writer that left by itself may still need joining.
            writer = std::move(m_thread);
        }
        // The writer leaves only with an empty queue. Lines queued after it
        // left start a new writer (or, when exiting, are written at once).
        if (writer.joinable())
            writer.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
    }

private:
    bool startLocked()
    {
        // A writer that was started while a shutdown was stopping its
        // predecessor may have left already; it only needs joining.
        if (m_thread.joinable())
            m_thread.join();
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::exception&) {
            return false;
        }
        m_writerId = m_thread.get_id();
        m_running = true;
        return true;
    }

    void run()
    {
        setThreadName("qz-async-log");
        std::vector<QueuedLine> batch;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_workArrived.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty()) {
                // Stopping and drained; decided under the lock, so a line
                // queued from now on finds no writer and starts one.
                m_running = false;
                m_writerId = std::thread::id();
                m_progress.notify_all();
                return;
            }
            batch.assign(std::make_move_iterator(m_queue.begin()),
                         std::make_move_iterator(m_queue.end()));
            m_queue.clear();
            m_spaceFreed.notify_all();
            lock.unlock();
            for (const QueuedLine& line : batch)
                writeNow(line);
            const std::size_t written = batch.size();
            batch.clear(); // drop logger references outside the lock
            lock.lock();
            m_written += written;
            m_progress.notify_all();
        }
    }

    std::mutex m_shutdownMutex; // serialises shutdown calls
    std::mutex m_mutex;
    std::condition_variable m_workArrived; // writer waits on it
    std::condition_variable m_spaceFreed;  // producers wait on it when full
    std::condition_variable m_progress;    // flush waits on it
    std::deque<QueuedLine> m_queue;        // GUARDED_BY(m_mutex)
    uint64_t m_queued = 0;                 // GUARDED_BY(m_mutex)
    uint64_t m_written = 0;                // GUARDED_BY(m_mutex)
    bool m_running = false;                // GUARDED_BY(m_mutex)
    bool m_stopping = false;               // GUARDED_BY(m_mutex)
    bool m_exiting = false;                // GUARDED_BY(m_mutex)
    std::thread::id m_writerId;            // GUARDED_BY(m_mutex)
    std::thread m_thread;                  // GUARDED_BY(m_mutex)
};

AsyncWriter& asyncWriter()
{
    static AsyncWriter* const s_writer = new AsyncWriter;
    return *s_writer;
}

// Stops the writer thread at process exit, after writing what it holds.
// Constructed during this library's initialisation, so it runs after the
// static destructors of everything loaded later. The log4cxx objects that
// the writer touches are created first, so that they outlive it.
struct AsyncWriterExitHook {
    AsyncWriterExitHook()
    {
        log4cxx::Level::getDebug();
        log4cxx::Level::getInfo();
        log4cxx::Level::getWarn();
        log4cxx::Level::getError();
        asyncWriter();
    }
    ~AsyncWriterExitHook() { asyncWriter().shutdown(true); }
};
const AsyncWriterExitHook g_asyncWriterExitHook;

// The layout of the shipped properties file, for the console fallback.
const char* const kFallbackPattern = "%d{yyyy-MM-dd HH:mm:ss.SSS}{GMT+08:00} %-5p [%T] %F:%L - %m%n";

bool parseBool(const std::string& text, bool fallback)
{
    std::string lower;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r')
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "true" || lower == "1" || lower == "yes" || lower == "on")
        return true;
    if (lower == "false" || lower == "0" || lower == "no" || lower == "off")
        return false;
    return fallback;
}

void applySwitches(log4cxx::helpers::Properties& props)
{
    const std::string logEnabled = props.getProperty("qz.logEnabled");
    if (!logEnabled.empty())
        CLogCenter::setLogEnabled(parseBool(logEnabled, CLogCenter::logEnabled()));
    const std::string asyncLog = props.getProperty("qz.asyncLog");
    if (!asyncLog.empty())
        CLogCenter::setAsyncLog(parseBool(asyncLog, CLogCenter::isAsyncLog()));
    std::istringstream categories(props.getProperty("qz.fileLogCategories"));
    std::string item;
    while (std::getline(categories, item, ',')) {
        try {
            CLogCenter::setFileLogEnabled(std::stoi(item), true);
        } catch (const std::exception&) {
            std::cerr << "quote client logging: ignoring debug category \"" << item
                      << "\" in qz.fileLogCategories\n";
        }
    }
}

} // namespace

// ---- CLogCenter --------------------------------------------------------------

bool CLogCenter::logEnabled()
{
    return g_logEnabled.load(std::memory_order_relaxed);
}

void CLogCenter::setLogEnabled(bool enabled)
{
    g_logEnabled.store(enabled, std::memory_order_relaxed);
}

bool CLogCenter::isAsyncLog()
{
    return g_asyncLog.load(std::memory_order_relaxed);
}

void CLogCenter::setAsyncLog(bool enabled)
{
    g_asyncLog.store(enabled, std::memory_order_relaxed);
}

bool CLogCenter::fileLogEnabled(int category)
{
    if (category < 0 || category > kMaxFileLogCategory)
        return false;
    return g_fileLogCategories[static_cast<std::size_t>(category)].load(std::memory_order_relaxed);
}

void CLogCenter::setFileLogEnabled(int category, bool enabled)
{
    if (category < 0 || category > kMaxFileLogCategory)
        return;
    g_fileLogCategories[static_cast<std::size_t>(category)].store(enabled, std::memory_order_relaxed);
}

void CLogCenter::resetSwitches()
{
    setLogEnabled(true);
    setAsyncLog(false);
    for (std::atomic<bool>& category : g_fileLogCategories)
        category.store(false, std::memory_order_relaxed);
}

void CLogCenter::asyncLog(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level,
                          const std::string& line)
{
    asyncLog(logger, level, std::string(line));
}

void CLogCenter::asyncLog(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level,
                          std::string&& line)
{
    if (!logger || !level)
        return;
    asyncWriter().submit(QueuedLine{logger, level, std::move(line)});
}

void CLogCenter::flushAsyncLog()
{
    asyncWriter().flush();
}

void CLogCenter::shutdownAsyncLog()
{
    asyncWriter().shutdown(false);
}

// ---- loggers ----------------------------------------------------------------

detail::StdLoggerInit::StdLoggerInit()
{
    static const bool s_done = [] {
        new (&g_stdLoggerSlot.logger) log4cxx::LoggerPtr(lookUpLogger(kStdLoggerName));
        return true;
    }();
    (void)s_done;
}

const log4cxx::LoggerPtr& quoterFileLogger()
{
    static const log4cxx::LoggerPtr* const s_logger = new log4cxx::LoggerPtr(lookUpLogger("KPQuoterFile"));
    return *s_logger;
}

const log4cxx::LoggerPtr& dbgFileLogger()
{
    static const log4cxx::LoggerPtr* const s_logger = new log4cxx::LoggerPtr(lookUpLogger("KPDbgFile"));
    return *s_logger;
}

log4cxx::LoggerPtr logger(const std::string& name)
{
    return lookUpLogger(name);
}

// ---- configuration ----------------------------------------------------------

bool configureLogging(const std::string& propertiesPath)
{
    // Does not replace a folder that the environment already names.
    ::setenv("QZ_LOG_DIR", "logs", 0);

    log4cxx::helpers::Properties props;
    std::string failure;
    try {
        auto input = std::make_shared<log4cxx::helpers::FileInputStream>(log4cxx::File(propertiesPath));
        props.load(input);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty() && props.propertyNames().empty())
        failure = "the file holds no settings";

    if (!failure.empty()) {
        std::cerr << "quote client logging: cannot use log configuration \"" << propertiesPath
                  << "\" (" << failure << "); logging to the console at INFO instead\n";
        auto layout = std::make_shared<log4cxx::PatternLayout>(kFallbackPattern);
        log4cxx::BasicConfigurator::configure(std::make_shared<log4cxx::ConsoleAppender>(layout));
        log4cxx::LogManager::getLoggerRepository()->getRootLogger()->setLevel(log4cxx::Level::getInfo());
        return false;
    }
    log4cxx::PropertyConfigurator::configure(props);
    applySwitches(props);
    return true;
}

} // namespace utils

log4cxx::LoggerPtr& g_KPStdLogger = utils::g_stdLoggerSlot.logger;
