#include "host/utils/LogCenter.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/loggingevent.h>

#include "host/utils/LogFormat.h"
#include "host/utils/ThreadName.h"
#include "support/Regex.h"
#include "support/TestLogging.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

// Restores an environment variable at the end of a test.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : m_name(name)
    {
        const char* value = std::getenv(name);
        m_had = value != nullptr;
        if (m_had)
            m_value = value;
    }
    ~ScopedEnv()
    {
        if (m_had)
            ::setenv(m_name, m_value.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

} // namespace

// ---- switches and loggers -----------------------------------------------------

TEST(LogCenterSwitches, DefaultsSettersAndReset)
{
    using utils::CLogCenter;
    EXPECT_TRUE(CLogCenter::logEnabled());
    EXPECT_FALSE(CLogCenter::isAsyncLog());
    EXPECT_FALSE(CLogCenter::fileLogEnabled(57));

    CLogCenter::setLogEnabled(false);
    CLogCenter::setAsyncLog(true);
    CLogCenter::setFileLogEnabled(57, true);
    CLogCenter::setFileLogEnabled(CLogCenter::kMaxFileLogCategory, true);
    EXPECT_FALSE(CLogCenter::logEnabled());
    EXPECT_TRUE(CLogCenter::isAsyncLog());
    EXPECT_TRUE(CLogCenter::fileLogEnabled(57));
    EXPECT_FALSE(CLogCenter::fileLogEnabled(56));
    EXPECT_TRUE(CLogCenter::fileLogEnabled(CLogCenter::kMaxFileLogCategory));

    CLogCenter::resetSwitches();
    EXPECT_TRUE(CLogCenter::logEnabled());
    EXPECT_FALSE(CLogCenter::isAsyncLog());
    EXPECT_FALSE(CLogCenter::fileLogEnabled(57));
    EXPECT_FALSE(CLogCenter::fileLogEnabled(CLogCenter::kMaxFileLogCategory));
}

TEST(LogCenterSwitches, CategoriesOutsideTheTableAreAlwaysOff)
{
    using utils::CLogCenter;
    for (int category : {-1, CLogCenter::kMaxFileLogCategory + 1, 1 << 30}) {
        CLogCenter::setFileLogEnabled(category, true); // ignored, no out-of-bounds write
        EXPECT_FALSE(CLogCenter::fileLogEnabled(category)) << category;
    }
}

TEST(LogCenterLoggers, NamedLoggersAreTheLog4cxxLoggersOfThoseNames)
{
    ASSERT_TRUE(g_KPStdLogger);
    EXPECT_EQ(g_KPStdLogger->getName(), "KPStdLogger");
    EXPECT_EQ(utils::quoterFileLogger()->getName(), "KPQuoterFile");
    EXPECT_EQ(utils::dbgFileLogger()->getName(), "KPDbgFile");
    EXPECT_EQ(utils::logger("KPQuoterFile"), utils::quoterFileLogger());
    EXPECT_EQ(log4cxx::LogManager::getLoggerRepository()->getLogger("KPStdLogger"), g_KPStdLogger);
}

// ---- asynchronous writer ---------------------------------------------------------

TEST(LogCenterAsync, FlushReturnsOnceEveryQueuedLineIsWrittenInOrder)
{
    qztest::LogCapture capture;
    QZ_LOG_FMT(g_KPStdLogger, INFO, "sync");
    for (int i = 0; i < 500; ++i)
        utils::CLogCenter::asyncLog(g_KPStdLogger, log4cxx::Level::getWarn(), "line " + std::to_string(i));
    utils::CLogCenter::flushAsyncLog();

    const std::vector<qztest::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 501u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(lines[i + 1].message, "line " + std::to_string(i));
        EXPECT_EQ(lines[i + 1].level, qztest::kWarn);
        EXPECT_EQ(lines[i + 1].sourceLine, -1) << "the writer knows no source location";
    }
    EXPECT_NE(lines[1].thread, lines[0].thread) << "async lines are appended by the writer thread";
}

TEST(LogCenterAsync, LinesArriveWithoutAnExplicitFlush)
{
    qztest::LogCapture capture;
    utils::CLogCenter::asyncLog(utils::quoterFileLogger(), log4cxx::Level::getInfo(), "eventually");
    EXPECT_TRUE(capture.waitForMessage(qztest::kInfo, "eventually", std::chrono::seconds(10)));
}

TEST(LogCenterAsync, NullLoggerOrLevelDropsTheLine)
{
    qztest::LogCapture capture;
    utils::CLogCenter::asyncLog(log4cxx::LoggerPtr(), log4cxx::Level::getInfo(), "dropped");
    utils::CLogCenter::asyncLog(g_KPStdLogger, log4cxx::LevelPtr(), "dropped");
    utils::CLogCenter::flushAsyncLog();
    EXPECT_TRUE(capture.lines().empty());
}

TEST(LogCenterAsync, LinesFromManyThreadsArriveWholeAndInPerThreadOrder)
{
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 400;
    utils::CLogCenter::setAsyncLog(true);
    qztest::LogCapture capture;

    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            utils::setThreadName("writer-" + std::to_string(t));
            for (int n = 0; n < kLinesPerThread; ++n)
                QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] seq={} payload={}", n, std::string(40, 'a' + t));
        });
    for (std::thread& w : writers)
        w.join();
    utils::CLogCenter::flushAsyncLog();

    const std::string shape = R"(\[writer-(\d)\] \[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )"
                              R"(\[quoter\] seq=(\d+) payload=([a-h]{40}))";
    std::map<int, int> nextSeq;
    const std::vector<qztest::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    for (const qztest::LogLine& line : lines) {
        const std::vector<std::string> m = qztest::regexCaptures(line.message, shape);
        ASSERT_EQ(m.size(), 3u) << line.message;
        const int thread = std::stoi(m[0]);
        EXPECT_EQ(m[2], std::string(40, static_cast<char>('a' + thread)));
        EXPECT_EQ(std::stoi(m[1]), nextSeq[thread]) << "thread " << thread << " out of order";
        nextSeq[thread] = std::stoi(m[1]) + 1;
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(nextSeq[t], kLinesPerThread);
}

TEST(LogCenterAsync, AFullQueueMakesTheProducerWaitInsteadOfLosingLines)
{
    const int total = static_cast<int>(utils::CLogCenter::kMaxQueuedLines) + 5000;
    qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kInfo);
    qztest::LogCapture capture("KPStdLogger");
    for (int i = 0; i < total; ++i)
        utils::CLogCenter::asyncLog(g_KPStdLogger, log4cxx::Level::getInfo(), std::to_string(i));
    utils::CLogCenter::flushAsyncLog();
    const std::vector<qztest::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(total));
    EXPECT_EQ(lines.front().message, "0");
    EXPECT_EQ(lines.back().message, std::to_string(total - 1));
}

namespace {

// An appender that itself logs asynchronously whenever it receives a line,
// as a forwarding appender of the host might.
class ReentrantAppender : public log4cxx::AppenderSkeleton {
public:
    void close() override {}
    bool requiresLayout() const override { return false; }

protected:
    void append(const log4cxx::spi::LoggingEventPtr& event, log4cxx::helpers::Pool&) override
    {
        utils::CLogCenter::asyncLog(g_KPStdLogger, log4cxx::Level::getInfo(),
                                    "forwarded: " + event->getRenderedMessage());
    }
};

} // namespace

TEST(LogCenterAsync, LoggingFromTheWriterThreadItselfDoesNotDeadlock)
{
    const log4cxx::LoggerPtr source = utils::logger("qztest.reentrant");
    source->addAppender(std::make_shared<ReentrantAppender>());
    qztest::LogCapture capture("KPStdLogger");
    utils::CLogCenter::asyncLog(source, log4cxx::Level::getInfo(), "original");
    utils::CLogCenter::flushAsyncLog();
    EXPECT_THAT(capture.messages(qztest::kInfo), ElementsAre("forwarded: original"));
}

TEST(LogCenterAsync, ShutdownWritesWhatIsQueuedAndALaterLineStartsTheWriterAgain)
{
    qztest::LogCapture capture;
    for (int i = 0; i < 100; ++i)
        utils::CLogCenter::asyncLog(g_KPStdLogger, log4cxx::Level::getInfo(), "before " + std::to_string(i));
    utils::CLogCenter::shutdownAsyncLog();
    EXPECT_EQ(capture.count(qztest::kInfo, "before "), 100u);
    utils::CLogCenter::shutdownAsyncLog(); // nothing running: returns at once
    utils::CLogCenter::flushAsyncLog();    // likewise

    utils::CLogCenter::asyncLog(g_KPStdLogger, log4cxx::Level::getInfo(), "after");
    utils::CLogCenter::flushAsyncLog();
    EXPECT_TRUE(capture.contains(qztest::kInfo, "after"));
}

TEST(LogCenterAsync, ShutdownsWhileOtherThreadsLogLoseAndReorderNothing)
{
    constexpr int kThreads = 4;
    constexpr int kLinesPerThread = 2000;
    qztest::LogCapture capture("KPStdLogger");
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t, &running] {
            for (int n = 0; n < kLinesPerThread; ++n)
                utils::CLogCenter::asyncLog(g_KPStdLogger, log4cxx::Level::getInfo(),
                                            std::to_string(t) + ":" + std::to_string(n));
            --running;
        });
    int shutdowns = 0;
    while (running.load() > 0 || shutdowns < 20) {
        utils::CLogCenter::shutdownAsyncLog();
        ++shutdowns;
    }
    for (std::thread& w : writers)
        w.join();
    utils::CLogCenter::flushAsyncLog();

    std::map<int, int> nextSeq;
    const std::vector<qztest::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLinesPerThread));
    for (const qztest::LogLine& line : lines) {
        const std::size_t colon = line.message.find(':');
        const int thread = std::stoi(line.message.substr(0, colon));
        const int seq = std::stoi(line.message.substr(colon + 1));
        ASSERT_EQ(seq, nextSeq[thread]) << "thread " << thread;
        nextSeq[thread] = seq + 1;
    }
}

// ---- configuration ------------------------------------------------------------

class LogCenterConfig : public ::testing::Test {
protected:
    void TearDown() override { qztest::resetTestLogging(); }
    QTemporaryDir m_dir;
    ScopedEnv m_env{"QZ_LOG_DIR"};
};

TEST_F(LogCenterConfig, ShippedPropertiesWriteTheThreeFilesUnderQzLogDir)
{
    ASSERT_TRUE(m_dir.isValid());
    const std::string logDir = m_dir.path().toStdString() + "/nested/logs";
    ::setenv("QZ_LOG_DIR", logDir.c_str(), 1);
    ASSERT_TRUE(utils::configureLogging(QZ_SOURCE_DIR "/config/log4cxx.properties"));
    EXPECT_TRUE(utils::CLogCenter::logEnabled());
    EXPECT_FALSE(utils::CLogCenter::isAsyncLog());

    // A thread named before it first logs: log4cxx reads the name once.
    std::thread([] {
        utils::setThreadName("cfg-test");
        QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] standard line");
        QZ_LOG_FMT(g_KPStdLogger, DEBUG, "[quoter] below INFO");
        QZ_LOG_FMT(utils::quoterFileLogger(), WARN, "SH | delay | 20| t");
        utils::CLogCenter::setFileLogEnabled(57, true);
        QZ_LOG_DBG(57, "CQuoteRequest destruct, sub_id = %1%", 9);
    }).join();

    const std::string standard = readFile(logDir + "/quoteclient.log");
    const std::string pattern = std::string(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} INFO  \[cfg-test\] )"
                             R"(/\S*LogCenterTest\.cpp:\d+ - \[quoter\] standard line\n)");
    EXPECT_TRUE(qztest::containsRegex(standard, pattern)) << standard;
    EXPECT_THAT(standard, ::testing::Not(HasSubstr("below INFO")));
    EXPECT_THAT(readFile(logDir + "/quoter.log"), HasSubstr("WARN  [cfg-test] /"));
    EXPECT_THAT(readFile(logDir + "/quoter.log"), HasSubstr(" - SH | delay | 20| t\n"));
    EXPECT_THAT(readFile(logDir + "/dbg.log"), HasSubstr("DEBUG [cfg-test] /"));
    EXPECT_THAT(readFile(logDir + "/dbg.log"), HasSubstr(" - [dbg_id=57] CQuoteRequest destruct, sub_id = 9\n"));
}

TEST_F(LogCenterConfig, SwitchKeysOfTheFileSetTheLogCentre)
{
    const std::string path = m_dir.path().toStdString() + "/switches.properties";
    writeFile(path, "log4j.rootLogger=INFO\n"
                    "qz.logEnabled=false\n"
                    "qz.asyncLog=TRUE\n"
                    "qz.fileLogCategories=57, 12 ,oops\n");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(utils::configureLogging(path));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("\"oops\""));
    EXPECT_FALSE(utils::CLogCenter::logEnabled());
    EXPECT_TRUE(utils::CLogCenter::isAsyncLog());
    EXPECT_TRUE(utils::CLogCenter::fileLogEnabled(57));
    EXPECT_TRUE(utils::CLogCenter::fileLogEnabled(12));
    EXPECT_FALSE(utils::CLogCenter::fileLogEnabled(13));
}

TEST_F(LogCenterConfig, MissingFileFallsBackToTheConsoleWithAClearMessage)
{
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(utils::configureLogging(m_dir.path().toStdString() + "/absent.properties"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("cannot use log configuration"));
    EXPECT_THAT(err, HasSubstr("absent.properties"));
    const log4cxx::LoggerPtr root = log4cxx::LogManager::getLoggerRepository()->getRootLogger();
    EXPECT_EQ(root->getLevel()->toInt(), qztest::kInfo);
    EXPECT_FALSE(root->getAllAppenders().empty());
    QZ_LOG_FMT(g_KPStdLogger, INFO, "still logging"); // reaches the console, no crash
}

TEST_F(LogCenterConfig, UnsetLogDirDefaultsToLogsBelowTheWorkingFolder)
{
    ASSERT_TRUE(m_dir.isValid());
    const std::string path = m_dir.path().toStdString() + "/dir.properties";
    writeFile(path, "log4j.rootLogger=INFO, f\n"
                    "log4j.appender.f=org.apache.log4j.FileAppender\n"
                    "log4j.appender.f.File=${QZ_LOG_DIR}/default.log\n"
                    "log4j.appender.f.layout=org.apache.log4j.PatternLayout\n"
                    "log4j.appender.f.layout.ConversionPattern=%m%n\n");
    ::unsetenv("QZ_LOG_DIR");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(m_dir.path().toStdString().c_str()), 0);
    const bool configured = utils::configureLogging(path);
    QZ_LOG_FMT(g_KPStdLogger, INFO, "into the default folder");
    ASSERT_EQ(::chdir(previous), 0);

    EXPECT_TRUE(configured);
    EXPECT_STREQ(std::getenv("QZ_LOG_DIR"), "logs");
    EXPECT_EQ(readFile(m_dir.path().toStdString() + "/logs/default.log"), "into the default folder\n");
}
