/*
 * Checks the logging macros from the statement to the finished line: which prefix it gets, which
 * logger and level receive it, when its arguments are evaluated and what is written when
 * formatting fails. Probe functions and classes hold many of the statements, because the prefix is
 * derived from the enclosing function's signature. A test creates a LogCapture, runs statements
 * and compares the captured lines in order. CLogCenter's switches are set through static calls, so
 * they govern the probes as well as statements in the test body. The asynchronous tests also fix
 * the zone and thread name, and must flush or wait before they read.
 */
#include "host/utils/LogFormat.h"

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/utils/Clock.h"
#include "host/utils/LogCenter.h"
#include "host/utils/ThreadName.h"
#include "host/utils/Time.h"
#include "support/Regex.h"
#include "support/TestLogging.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// ---- probes: code that logs the way the library does ---------------------------

namespace {

// Counts how often a log argument was evaluated.
struct CountingArg {
    // A pointer, so that the const toString can still count and copies of the argument share the
    // test's counter.
    int* evaluations;
    std::string toString() const
    {
        ++*evaluations;
        return "counted";
    }
};

// Prints the address through the stream inserter for const void*, so that expected lines can be
// built at run time. The text has to equal what QZ_LOG_OBJ puts in its first brackets, character
// for character.
std::string addressText(const void* p)
{
    std::ostringstream out;
    out << p;
    return out.str();
}

} // namespace

namespace Orv {

// There is no object here, so the line carries the function prefix alone: text "p" gives
// "[Orv::parsePriceProbe] price data : p".
void parsePriceProbe(const std::string& text)
{
    QZ_LOG_FN(g_KPStdLogger, DEBUG, "price data : %1%", text);
}

// Its members cover different signature shapes: plain, const, lambda, operator and static. The
// object form puts the address of this in front of the function name, so two probes can be told
// apart in the log.
class COndrelProbe {
public:
    void subscribeNeeq(const std::string& code) { QZ_LOG_OBJ(g_KPStdLogger, INFO, "subscribe code=%1%", code); }
    void constMethod() const { QZ_LOG_OBJ(g_KPStdLogger, WARN, "const %1% %2%", 1, 2.5); }
    void inLambda()
    {
        // The lambda needs this in its capture because the object form prints the address. Its own
        // signature is that of a call operator nested in inLambda, yet the line has to name
        // inLambda.
        auto report = [this](int n) { QZ_LOG_OBJ(g_KPStdLogger, INFO, "lambda %1%", n); };
        report(7);
    }
    // This name contains an angle bracket of its own. Shortening must keep it, while the brackets
    // of template arguments are dropped.
    bool operator<(const COndrelProbe&) const
    {
        QZ_LOG_OBJ(g_KPStdLogger, INFO, "compare");
        return false;
    }
    // Passing arg by reference does not count as an evaluation. The counter moves only when the
    // macro gets as far as evaluating arg.toString(), which makes it a probe for skipped lines.
    void logCounted(const CountingArg& arg) { QZ_LOG_OBJ(g_KPStdLogger, ERROR, "%1%", arg.toString()); }
    // A static method has no this, so it uses the function form; the class name still appears in
    // the prefix.
    static void staticMethod() { QZ_LOG_FN(g_KPStdLogger, ERROR, "static %1%", "x"); }
};

// The signature of find mentions T and its binding, such as int. Neither may show in the line, so
// every instantiation logs as Orv::CTableProbe::find and only the address differs.
template <typename T>
struct CTableProbe {
    void find(const T& key) const { QZ_LOG_OBJ(g_KPStdLogger, DEBUG, "find %1%", key); }
};

namespace {
// The unnamed namespace has to vanish from the prefix, leaving Orv::hiddenHelper.
void hiddenHelper()
{
    QZ_LOG_FN(g_KPStdLogger, INFO, "hidden");
}
} // namespace

// The line names the function that contains the statement, so this caller does not appear in it.
void callHiddenHelper()
{
    hiddenHelper();
}

} // namespace Orv

// ---- qualified names ----------------------------------------------------------------

struct NameCase {
    // Input signature. It is also streamed into the failure text, which tells the failing case
    // apart from its neighbours.
    const char* pretty;
    const char* expected;
};

class QualifiedNameTest : public ::testing::TestWithParam<NameCase> {};

// The result ends at the parameter list of the outermost function: "void
// Orv::withLocal()::Local::run()" gives "Orv::withLocal", because the first "()" closes the name.
// Parentheses and angle brackets that belong to an operator are the exception, so
// "operator()(int)" keeps its first pair and loses the second. Text without any parameter list,
// such as "main", comes back unchanged.
TEST_P(QualifiedNameTest, StripsReturnTypeParametersQualifiersAndTemplateArguments)
{
    EXPECT_EQ(utils::logdetail::qualifiedFunctionName(GetParam().pretty), GetParam().expected)
        << GetParam().pretty;
}

// Texts as g++ writes __PRETTY_FUNCTION__.
INSTANTIATE_TEST_SUITE_P(
    GccSignatures, QualifiedNameTest,
    ::testing::Values(
        NameCase{"void Orv::COndrel::subscribeNeeq(const QString&, const NeeqCallback&)",
                 "Orv::COndrel::subscribeNeeq"},
        NameCase{"bool Orv::parsePrice(boost::shared_ptr<kpservice::CPriceData>, const bson::BSONObj&, "
                 "const bson::BSONObj&)",
                 "Orv::parsePrice"},
        NameCase{"Orv::X::X()", "Orv::X::X"}, NameCase{"Orv::CQuoteRequest::~CQuoteRequest()", "Orv::CQuoteRequest::~CQuoteRequest"},
        NameCase{"void Orv::X::f() const", "Orv::X::f"},
        NameCase{"virtual void Orv::X::v() &&", "Orv::X::v"},
        NameCase{"static std::vector<std::__cxx11::basic_string<char> > Orv::X::g(const std::map<int, int>&)",
                 "Orv::X::g"},
        NameCase{"Orv::X::f() const::<lambda(int)>", "Orv::X::f"},
        NameCase{"Orv::X::f() const::<lambda(int)>::<lambda()>", "Orv::X::f"},
        NameCase{"void Orv::withLocal()::Local::run()", "Orv::withLocal"},
        NameCase{"<lambda()>", "<lambda>"},
        NameCase{"bool Orv::X::operator<(const Orv::X&) const", "Orv::X::operator<"},
        NameCase{"Orv::X& Orv::X::operator<<(int)", "Orv::X::operator<<"},
        NameCase{"bool Orv::X::operator>(const Orv::X&) const", "Orv::X::operator>"},
        NameCase{"bool Orv::X::operator>=(const Orv::X&) const", "Orv::X::operator>="},
        NameCase{"void Orv::X::operator()(int)", "Orv::X::operator()"},
        NameCase{"void Orv::X::operator->*(int)", "Orv::X::operator->*"},
        NameCase{"int& Orv::X::operator[](std::size_t)", "Orv::X::operator[]"},
        NameCase{"Orv::X::operator std::string() const", "Orv::X::operator std::string"},
        NameCase{"static void* Orv::X::operator new(size_t)", "Orv::X::operator new"},
        NameCase{"void Orv::X::tm(U) [with U = double]", "Orv::X::tm"},
        NameCase{"void Orv::Tpl<T>::run(T) [with T = std::map<int, std::__cxx11::basic_string<char> >]",
                 "Orv::Tpl::run"},
        NameCase{"static int Orv::Tpl<T>::sz() [with int N = 3; T = int]", "Orv::Tpl::sz"},
        NameCase{"Orv::Tpl<T>::Tpl() [with T = int]", "Orv::Tpl::Tpl"},
        NameCase{"T Orv::tfree(T) [with T = int]", "Orv::tfree"},
        NameCase{"void (* Orv::getHandler())(int)", "Orv::getHandler"},
        NameCase{"void Orv::{anonymous}::anon()", "Orv::anon"},
        NameCase{"std::function<void(int)> Orv::makeCallback(std::function<void(int)>)", "Orv::makeCallback"},
        NameCase{"int main()", "main"}, NameCase{"main", "main"}));

// Runs the shortening on signatures the compiler in use really produces, whereas the table above
// holds fixed texts. A compiler that words its signatures differently would fail here first.
TEST(LogFormatNames, LiveSignaturesOfMethodsFunctionsLambdasAndTemplates)
{
    qztest::LogCapture capture;
    Orv::COndrelProbe probe;
    // The address is known only at run time, so it is taken from the same object whose methods are
    // called below.
    const std::string self = addressText(&probe);
    probe.subscribeNeeq("SH600000");
    probe.constMethod();
    probe.inLambda();
    (void)(probe < probe);
    Orv::COndrelProbe::staticMethod();
    Orv::CTableProbe<int> table;
    table.find(42);
    Orv::parsePriceProbe("p");
    Orv::callHiddenHelper();

    std::vector<std::string> messages;
    for (const qztest::LogLine& line : capture.lines())
        messages.push_back(line.message);
    // ElementsAre compares count and order as well as text, so the expectations follow the calls
    // above one by one. Member lines start with the address; the static and free functions have
    // none.
    EXPECT_THAT(messages, ElementsAre("[" + self + "] [Orv::COndrelProbe::subscribeNeeq] subscribe code=SH600000",
                                      "[" + self + "] [Orv::COndrelProbe::constMethod] const 1 2.5",
                                      "[" + self + "] [Orv::COndrelProbe::inLambda] lambda 7",
                                      "[" + self + "] [Orv::COndrelProbe::operator<] compare",
                                      "[Orv::COndrelProbe::staticMethod] static x",
                                      "[" + addressText(&table) + "] [Orv::CTableProbe::find] find 42",
                                      "[Orv::parsePriceProbe] price data : p", "[Orv::hiddenHelper] hidden"));
}

// ---- the three forms, levels, location ---------------------------------------------

TEST(LogFormatForms, FmtLineIsTheMessageAsItIs)
{
    // The fmt-style forms add neither address nor function name, so the whole message can be
    // compared. Fields are filled by index: {0} takes "SH", {1} takes 15 and {2} the time text.
    qztest::LogCapture capture;
    QZ_LOG_FMT(g_KPStdLogger, INFO, "[quoter] {0} | delay | {1}| {2}", "SH", 15, "2026-12-31 08:59:01");
    QZ_LOG_FMT(g_KPStdLogger, WARN, "no arguments");
    // Here the format is a std::string built at run time, and the empty braces take the arguments
    // in order.
    QZ_LOG_FMT_RT(g_KPStdLogger, ERROR, std::string("{} and {}"), 1, "two");

    const std::vector<qztest::LogLine> lines = capture.lines();
    // An assertion that stops the test, because the indexing below would run past the end if a
    // line were missing.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].message, "[quoter] SH | delay | 15| 2026-12-31 08:59:01");
    EXPECT_EQ(lines[0].level, qztest::kInfo);
    EXPECT_EQ(lines[0].logger, "KPStdLogger");
    EXPECT_EQ(lines[1].message, "no arguments");
    EXPECT_EQ(lines[1].level, qztest::kWarn);
    EXPECT_EQ(lines[2].message, "1 and two");
    EXPECT_EQ(lines[2].level, qztest::kError);
}

// The numbers are log4cxx's own integer values for DEBUG, INFO, WARN and ERROR, written out so
// that the kInfo-style constants of the test support are not merely compared with themselves.
TEST(LogFormatForms, EachLevelTokenGivesItsLog4cxxLevel)
{
    qztest::LogCapture capture;
    QZ_LOG_FN(g_KPStdLogger, DEBUG, "d");
    QZ_LOG_FN(g_KPStdLogger, INFO, "i");
    QZ_LOG_FN(g_KPStdLogger, WARN, "w");
    QZ_LOG_FN(g_KPStdLogger, ERROR, "e");
    std::vector<int> levels;
    for (const qztest::LogLine& line : capture.lines())
        levels.push_back(line.level);
    EXPECT_THAT(levels, ElementsAre(10000, 20000, 30000, 40000));
}

TEST(LogFormatForms, NamedLoggersReceiveTheirLines)
{
    // This capture listens to one named logger. The second statement goes to another logger, and
    // it would show up in the result if the capture or the routing mixed them.
    qztest::LogCapture quoter("KPQuoterFile");
    QZ_LOG_FMT(utils::quoterFileLogger(), INFO, "*********************************************");
    QZ_LOG_FMT(g_KPStdLogger, INFO, "elsewhere");
    EXPECT_THAT(quoter.messages(qztest::kInfo), ElementsAre("*********************************************"));
}

TEST(LogFormatForms, SynchronousLineCarriesTheStatementsLocation)
{
    qztest::LogCapture capture;
    // Both line numbers are computed relative to __LINE__, so the statements must stay directly
    // next to them. A line inserted between the "located" statement and fmtLine makes the last
    // check fail.
    const int expectedLine = __LINE__ + 1;
    Orv::parsePriceProbe("here");
    QZ_LOG_FMT(g_KPStdLogger, INFO, "located");
    const int fmtLine = __LINE__ - 1;
    const std::vector<qztest::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0].sourceFile, HasSubstr("LogFormatTest.cpp"));
    EXPECT_GT(lines[0].sourceLine, 0);
    EXPECT_LT(lines[0].sourceLine, expectedLine); // inside parsePriceProbe, above this test
    EXPECT_THAT(lines[0].sourceFunction, HasSubstr("parsePriceProbe"));
    EXPECT_EQ(lines[1].sourceLine, fmtLine);
}

// The category number is tested per statement: 57 is silent until it is switched on, and 58 stays
// silent afterwards. A line that passes goes out at debug level with "[dbg_id=57] " in front and
// no function name.
TEST(LogFormatForms, CategoryLineGoesToDbgFileOnlyWhenItsCategoryIsOn)
{
    qztest::LogCapture capture;
    QZ_LOG_DBG(57, "CQuoteRequest destruct, sub_id = %1%", 12);
    EXPECT_TRUE(capture.lines().empty());

    utils::CLogCenter::setFileLogEnabled(57, true);
    QZ_LOG_DBG(57, "CQuoteRequest destruct, sub_id = %1%", 12);
    QZ_LOG_DBG(58, "other category");
    const std::vector<qztest::LogLine> lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].logger, "KPDbgFile");
    EXPECT_EQ(lines[0].level, qztest::kDebug);
    EXPECT_EQ(lines[0].message, "[dbg_id=57] CQuoteRequest destruct, sub_id = 12");
}

// ---- nothing is evaluated when a line is off -----------------------------------------

TEST(LogFormatOff, MasterSwitchOffEvaluatesNoArgument)
{
    qztest::LogCapture capture;
    int evaluations = 0;
    const CountingArg arg{&evaluations};
    utils::CLogCenter::setLogEnabled(false);
    QZ_LOG_FN(g_KPStdLogger, ERROR, "price data : %1%", arg.toString());
    QZ_LOG_FMT(g_KPStdLogger, ERROR, "{}", arg.toString());
    QZ_LOG_FMT_RT(g_KPStdLogger, ERROR, "{}", arg.toString());
    Orv::COndrelProbe probe;
    probe.logCounted(arg);
    QZ_LOG_DBG(57, "%1%", arg.toString()); // category off as well
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(capture.lines().empty());

    utils::CLogCenter::setLogEnabled(true);
    QZ_LOG_FN(g_KPStdLogger, ERROR, "price data : %1%", arg.toString());
    probe.logCounted(arg);
    EXPECT_EQ(evaluations, 2);
    EXPECT_TRUE(capture.contains(qztest::kError, "price data : counted"));
    EXPECT_TRUE(capture.contains(qztest::kError, "[Orv::COndrelProbe::logCounted] counted"));
}

// The threshold is inclusive: with the logger at WARN (30000), DEBUG and INFO are dropped before
// their arguments run, while a WARN line passes and brings the counter to 1.
TEST(LogFormatOff, LevelBelowTheLoggersLevelEvaluatesNoArgument)
{
    qztest::ScopedLogLevel quiet(g_KPStdLogger, qztest::kWarn);
    qztest::LogCapture capture;
    int evaluations = 0;
    const CountingArg arg{&evaluations};
    QZ_LOG_FN(g_KPStdLogger, DEBUG, "price data : %1%", arg.toString());
    QZ_LOG_FMT(g_KPStdLogger, INFO, "{}", arg.toString());
    EXPECT_EQ(evaluations, 0);
    QZ_LOG_FMT(g_KPStdLogger, WARN, "{}", arg.toString());
    EXPECT_EQ(evaluations, 1);
    EXPECT_THAT(capture.messages(qztest::kWarn), ElementsAre("counted"));
}

// A category line depends on its category and on the debug file logger's level, not on the master
// switch. The same statement runs twice to show this, once with the level raised and once with the
// master switch off.
TEST(LogFormatOff, CategoryLineIgnoresTheMasterSwitchButNotTheDbgLevel)
{
    qztest::LogCapture capture;
    int evaluations = 0;
    const CountingArg arg{&evaluations};
    utils::CLogCenter::setFileLogEnabled(57, true);
    {
        // Raising the level to INFO blocks the debug line. The inner block limits this, since the
        // second statement needs the former level back.
        qztest::ScopedLogLevel quiet(utils::dbgFileLogger(), qztest::kInfo);
        QZ_LOG_DBG(57, "%1%", arg.toString());
        EXPECT_EQ(evaluations, 0);
    }
    utils::CLogCenter::setLogEnabled(false);
    QZ_LOG_DBG(57, "%1%", arg.toString());
    EXPECT_EQ(evaluations, 1);
    EXPECT_THAT(capture.messages(qztest::kDebug), ElementsAre("[dbg_id=57] counted"));
}

// A default-constructed LoggerPtr is null. The macros have to notice this before they evaluate
// arguments or ask for a level.
TEST(LogFormatOff, NullLoggerWritesNothing)
{
    qztest::LogCapture capture;
    int evaluations = 0;
    const CountingArg arg{&evaluations};
    const log4cxx::LoggerPtr none;
    QZ_LOG_FN(none, ERROR, "%1%", arg.toString());
    QZ_LOG_FMT(none, ERROR, "{}", arg.toString());
    EXPECT_EQ(evaluations, 0);
    EXPECT_TRUE(capture.lines().empty());
}

// ---- format errors never escape --------------------------------------------------------

struct FormatErrorCase {
    const char* name;
    // Stored as a callable because the macro has to run later, inside the capture of its own loop
    // pass.
    std::function<void()> log;
    const char* expectedPiece;
};

// A faulty format must cost no more than a marked line, which keeps the format text and, for the
// argument-count cases, the argument values. With "a=%1% b=%2%" and the single argument 1, the
// line contains args=[1].
TEST(LogFormatErrors, MismatchedFormatsLogAMarkedLineInsteadOfThrowing)
{
    const std::vector<FormatErrorCase> cases = {
        {"too few arguments", [] { QZ_LOG_FN(g_KPStdLogger, ERROR, "a=%1% b=%2%", 1); },
         "format=\"a=%1% b=%2%\" args=[1]"},
        {"too many arguments", [] { QZ_LOG_FN(g_KPStdLogger, ERROR, "a=%1%", 1, 2); }, "args=[1, 2]"},
        {"broken directive", [] { QZ_LOG_FN(g_KPStdLogger, ERROR, "a=%1", 1); }, "format=\"a=%1\""},
        {"fmt at run time", [] { QZ_LOG_FMT_RT(g_KPStdLogger, ERROR, std::string("a={0"), 1); },
         "format=\"a={0\""},
        {"fmt argument missing", [] { QZ_LOG_FMT_RT(g_KPStdLogger, ERROR, "{0} {1}", 1); }, "format=\"{0} {1}\""},
    };
    for (const FormatErrorCase& c : cases) {
        // A fresh capture per case, so that the count of one line refers to this case alone.
        qztest::LogCapture capture;
        EXPECT_NO_THROW(c.log()) << c.name;
        const std::vector<std::string> messages = capture.messages(qztest::kError);
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_THAT(messages[0], HasSubstr("[LOG FORMAT ERROR: ")) << c.name;
        EXPECT_THAT(messages[0], HasSubstr(c.expectedPiece)) << c.name << ": " << messages[0];
    }
}

// The exception comes from evaluating the argument, before there is a value to format, so the
// macro's protection has to enclose the argument expressions too. The line keeps its level, but
// the message is replaced as a whole, without prefix or format text.
TEST(LogFormatErrors, ThrowingArgumentGivesAFailureLine)
{
    qztest::LogCapture capture;
    auto explode = []() -> std::string { throw std::runtime_error("boom"); };
    EXPECT_NO_THROW(QZ_LOG_FN(g_KPStdLogger, WARN, "value %1%", explode()));
    EXPECT_NO_THROW(QZ_LOG_FMT(g_KPStdLogger, WARN, "value {}", explode()));
    const std::vector<std::string> messages = capture.messages(qztest::kWarn);
    ASSERT_EQ(messages.size(), 2u);
    for (const std::string& m : messages)
        EXPECT_EQ(m, "[LOG FAILURE] exception while building a log line: boom");
}

// ---- asynchronous form ---------------------------------------------------------------------

class LogFormatAsync : public ::testing::Test {
protected:
    // The old offset is saved before it is overwritten, and TearDown puts it back. Eight hours
    // make the printed times independent of the machine's zone.
    void SetUp() override
    {
        m_offset = utils::timeZoneOffsetSeconds();
        utils::setTimeZoneOffsetSeconds(8 * 3600);
        utils::setThreadName("async-tester");
        utils::CLogCenter::setAsyncLog(true);
    }
    void TearDown() override
    {
        // Flushing comes first, so that lines still queued are written before the clock, zone and
        // thread name change.
        utils::CLogCenter::flushAsyncLog();
        utils::resetClock();
        utils::setTimeZoneOffsetSeconds(m_offset);
        utils::setThreadName("");
    }
    int m_offset = 0;
};

TEST_F(LogFormatAsync, LinesGetThreadNameAndMillisecondsInFront)
{
    // The fixed clock gives all four lines the same head. Eight hours on top of 00:59:01.123 make
    // 08:59:01.123, and a double of this size still resolves well below a millisecond.
    utils::setClockForTesting([] { return 1798678741.123; }); // 2026-12-31 00:59:01.123 UTC
    qztest::LogCapture capture;
    Orv::COndrelProbe probe;
    Orv::parsePriceProbe("p");
    probe.subscribeNeeq("SZ000001");
    QZ_LOG_FMT(utils::quoterFileLogger(), WARN, "{} | delay | {}| {}", "SZ", 20, "t");
    utils::CLogCenter::setFileLogEnabled(57, true);
    QZ_LOG_DBG(57, "CQuoteRequest destruct, sub_id = %1%", 3);
    // Without the flush the writer thread might not have delivered every line when the capture is
    // read.
    utils::CLogCenter::flushAsyncLog();

    const std::string head = "[async-tester] [2026-12-31 08:59:01.123] ";
    std::vector<std::string> messages;
    for (const qztest::LogLine& line : capture.lines())
        messages.push_back(line.message);
    EXPECT_THAT(messages, ElementsAre(head + "[Orv::parsePriceProbe] price data : p",
                                      head + "[" + addressText(&probe) +
                                          "] [Orv::COndrelProbe::subscribeNeeq] subscribe code=SZ000001",
                                      head + "SZ | delay | 20| t",
                                      head + "[dbg_id=57] CQuoteRequest destruct, sub_id = 3"));
    for (const qztest::LogLine& line : capture.lines())
        EXPECT_NE(line.thread, "") << "written by the writer thread";
}

TEST_F(LogFormatAsync, RealClockLineHasTheDocumentedShape)
{
    qztest::LogCapture capture;
    QZ_LOG_FN(g_KPStdLogger, INFO, "shape %1%", 1);
    // The writer runs on its own thread, so the test waits up to ten seconds for the line and
    // stops if it does not come.
    ASSERT_TRUE(capture.waitForMessage(qztest::kInfo, "shape 1", std::chrono::seconds(10)));
    // The function part is the class name that the TEST_F macro builds from fixture and test name.
    // Renaming either one means changing this pattern.
    const std::string shape = std::string(R"(\[async-tester\] \[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )"
                           R"(\[LogFormatAsync_RealClockLineHasTheDocumentedShape_Test::TestBody\] shape 1)");
    const std::vector<std::string> messages = capture.messages(qztest::kInfo);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(qztest::matchesRegex(messages[0], shape)) << messages[0];
}
