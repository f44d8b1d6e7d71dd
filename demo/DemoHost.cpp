/*
 * Runs the quote demo from set-up to summary: it prepares the log folder, loads the stock list,
 * starts a simulated feed and a quote client, and subscribes a fixed set of instruments. Prices
 * arrive in callbacks on other threads and go into a shared board; a timer on the host's own
 * thread refreshes that board and prints it as a screen or as plain lines. The stock list, client
 * and manager live in process-wide holders, so they must be set up before the subscriptions and
 * released in a fixed order at the end. A signal or the end of the run time makes the tick ask the
 * application to quit.
 */
#include "DemoHost.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <fmt/format.h>
#include <log4cxx/fileappender.h>

#include "BoardView.h"
#include "QuoteBoard.h"
#include "TextCells.h"
#include "client/COndrel.h"
#include "host/env/Config.h"
#include "host/env/QuotersConfig.h"
#include "host/exchange/ExchangeClient.h"
#include "host/feed/PriceWalk.h"
#include "host/feed/SimulatedFeed.h"
#include "host/formula/FormulaManager.h"
#include "host/utils/LogCenter.h"
#include "host/utils/Singleton.h"
#include "host/utils/StockKey.h"

namespace demo {

namespace {

using ExchangeHolder = utils::CManualSingletonT<Orv::CExchangeClient>;
using ClientHolder = utils::CManualSingletonT<Orv::COndrel>;
using ManagerHolder = utils::CSingletonT<Orv::CFormulaManager>;

// What the demo subscribes: one or two of each kind of market.
struct TWanted {
    const char* market;
    const char* code;
    bool goldDelivery;
};
const TWanted kWanted[] = {
    {"SH", "600000", false},   {"SH", "600519", false},  {"SZ", "000001", false},
    {"SZ", "300750", false},   {"SF", "cu2409", false},  {"IF", "IF2409", false},
    {"SHGE", "Au99.99", false}, {"SHGE", "Au(T+D)", true}, {"HK", "00700", false},
    {"HGT", "00941", false},   {"WP", "CL2410", false},
};

constexpr int kTableTickMs = 250;  // four redraws a second
constexpr int kLineEveryTicks = 2; // plain lines at most twice a second

// The only link between the signal handler and the rest. Very little may be done inside a signal
// handler, so it just sets this flag; onTick polls it, which delays the stop by about one tick,
// 250 ms.
std::atomic<bool> g_interrupted{false};

extern "C" void onInterrupt(int)
{
    g_interrupted.store(true);
}

void installInterruptHandler()
{
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void print(FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    // Output to a pipe or a file is normally buffered in blocks; without the flush, lines would
    // show up late and in bursts.
    std::fflush(stream);
}

void printLine(const std::string& text)
{
    print(stdout, text + "\n");
}

void printError(const std::string& text)
{
    print(stderr, "quote_demo: " + text + "\n");
}

// A path as the user typed it would be: relative to the working folder
// when below it.
std::string shownPath(const QString& path)
{
    const QString relative = QDir::current().relativeFilePath(path);
    return (relative.startsWith("..") ? QDir::cleanPath(path) : relative).toStdString();
}

int decimalsOf(const kpservice::CInstrumentDetail& instrument)
{
    const double tick =
        Orv::CPriceWalk::tickSize(instrument, Orv::CPriceWalk::referencePrice(instrument));
    // The decimals are the rounded negative base-10 logarithm of the tick: 0.01 gives 2, 0.2 gives
    // 0.699 and so 1, and 10 gives -1, which max raises to 0. The tick must be above zero, as the
    // logarithm has no finite value there.
    return std::max(0, static_cast<int>(std::lround(-std::log10(tick))));
}

int64_t countLines(const std::string& path)
{
    std::ifstream in(path);
    // -1 keeps a file that cannot be opened apart from an empty one, which gives 0; printEndText
    // shows it as missing.
    if (!in)
        return -1;
    int64_t lines = 0;
    std::string line;
    while (std::getline(in, line))
        ++lines;
    return lines;
}

// The lines of the last report of the market monitor (after its last line
// of asterisks), message part only.
std::vector<std::string> lastMonitorReport(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> report;
    std::string line;
    while (std::getline(in, line)) {
        // The message starts after the first " - " of a log line; a line without one is kept
        // whole.
        const size_t dash = line.find(" - ");
        const std::string message = dash == std::string::npos ? line : line.substr(dash + 3);
        // Each line of asterisks drops what was gathered so far, so one pass leaves just the lines
        // after the last of them. The result is empty if the file cannot be read or ends with such
        // a line.
        if (message.rfind("*****", 0) == 0)
            report.clear();
        else
            report.push_back(message);
    }
    return report;
}

} // namespace

CDemoHost::CDemoHost(const TDemoOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_board(std::make_shared<CQuoteBoard>())
{
    const char* term = std::getenv("TERM");
    const bool dumbTerminal = term != nullptr && std::string(term) == "dumb";
    // The redrawn table needs a terminal that understands escape codes; a pipe, a file, a dumb
    // terminal or the plain option gets lines instead. Colour needs the table too, and NO_COLOR
    // switches it off by being set, whatever its value.
    m_table = !options.plain && isatty(fileno(stdout)) == 1 && !dumbTerminal;
    m_colour = m_table && std::getenv("NO_COLOR") == nullptr;
    connect(&m_tick, &QTimer::timeout, this, &CDemoHost::onTick);
}

CDemoHost::~CDemoHost()
{
    // A start that failed has already released what it set up and left m_started false. After an
    // explicit shutdown the second call returns at once.
    if (m_started)
        shutdown();
}

bool CDemoHost::prepareLogFolder()
{
    QString folder = m_options.logDir;
    if (folder.isEmpty()) {
        const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
        folder = QDir::current().absoluteFilePath("run/" + stamp);
        // Two runs within the same second get different folders: the second takes the suffix -2,
        // the next -3. A folder given in the options is used as it is, even if it exists.
        for (int n = 2; QFileInfo::exists(folder); ++n)
            folder = QDir::current().absoluteFilePath(QString("run/%1-%2").arg(stamp).arg(n));
    }
    folder = QDir(folder).absolutePath();
    if (!QDir().mkpath(folder)) {
        printError("cannot create the log folder " + folder.toStdString());
        return false;
    }
    m_logDir = folder;
    // Read by the log4cxx configuration as ${QZ_LOG_DIR}.
    setenv("QZ_LOG_DIR", folder.toLocal8Bit().constData(), 1);
    const QString properties = m_options.sourceDir + "/config/log4cxx.properties";
    if (!utils::configureLogging(properties.toStdString()))
        printError("no usable " + properties.toStdString() + ": logging to the console");
    // Has to follow configureLogging, which attaches the appenders that are looked up here. A
    // failed configuration does not stop the demo.
    findLogFiles();
    return true;
}

// Where the log4cxx configuration sends the client's and the monitor's lines.
void CDemoHost::findLogFiles()
{
    struct TLogger {
        log4cxx::LoggerPtr logger;
        const char* what;
        bool monitor;
    };
    const TLogger loggers[] = {
        {g_KPStdLogger, "client log (standard logger)", false},
        {utils::quoterFileLogger(), "market monitor report (KPQuoterFile)", true},
    };
    for (const TLogger& entry : loggers) {
        if (!entry.logger)
            continue;
        // Only appenders attached to the logger itself are listed, not those it inherits. The cast
        // leaves out the ones that do not write to a file, so m_logFiles may stay empty.
        for (const log4cxx::AppenderPtr& appender : entry.logger->getAllAppenders()) {
            const auto file = std::dynamic_pointer_cast<log4cxx::FileAppender>(appender);
            if (file)
                m_logFiles.push_back({shownPath(QString::fromStdString(file->getFile())),
                                      entry.what, entry.monitor});
        }
    }
}

// Only the stock list is essential, since the subscriptions are looked up in it. Missing servers
// or settings are reported and the demo goes on.
bool CDemoHost::loadTerminalData()
{
    const QString data = m_options.sourceDir + "/data/";
    auto* list = new Orv::CExchangeClient;
    if (!list->loadFromFile(data + "stocklist.json") || list->count() == 0) {
        printError("cannot load the stock list " + (data + "stocklist.json").toStdString() +
                   " (see the client log)");
        // No holder has taken the list yet, so it must be deleted here; from initInstance on, the
        // holder hands it out and releaseHost releases it.
        delete list;
        return false;
    }
    ExchangeHolder::initInstance(list);
    m_instrumentCount = list->count();
    if (!Orv::getQuotersConfig()->load(data + "servers.json"))
        printError("no quote servers from " + (data + "servers.json").toStdString() +
                   "; going on without connections");
    if (!Orv::getConfig()->load(data + "terminal.json"))
        printError("no terminal settings from " + (data + "terminal.json").toStdString());
    return true;
}

void CDemoHost::subscribeInstruments()
{
    Orv::COndrel* client = ClientHolder::instance();
    const Orv::CExchangeClient* list = ExchangeHolder::instance();
    for (const TWanted& wanted : kWanted) {
        const kpservice::CInstrumentDetailPtr instrument =
            list->getInstrument(wanted.market, wanted.code);
        if (!instrument) {
            printError(fmt::format("{}{} is not in the stock list: not shown", wanted.market,
                                   wanted.code));
            continue;
        }
        TBoardRow row;
        row.market = instrument->market;
        row.code = instrument->code;
        row.name = instrument->name;
        row.decimals = decimalsOf(*instrument);
        row.goldDelivery = wanted.goldDelivery;
        // The row is added before the subscription because a price may arrive on another thread as
        // soon as subscribe is called, and the callback needs a valid index.
        const int index = m_board->addRow(row);

        // Runs on the quoter manager's threads: hand the values over and go.
        std::shared_ptr<CQuoteBoard> board = m_board;
        // The callback holds its own shared pointer to the board and not the host, so a late call
        // still finds the board alive.
        const Orv::PriceCallback callback = [board, index](Orv::CPriceDataPtr price) {
            board->record(index, price);
        };
        TSubscription subscription;
        subscription.id = client->subscribe(row.market, row.code, callback, false);
        subscription.goldDelivery = wanted.goldDelivery;
        // Delivery data hangs on the id of the price subscription, so this comes after subscribe;
        // shutdown undoes the two in reverse order.
        if (wanted.goldDelivery)
            client->subscribeGoldDelivery(
                subscription.id, QString::fromStdString(utils::qzStockKey(row.market, row.code)));
        m_subscriptions.push_back(subscription);
    }
}

bool CDemoHost::start()
{
    // A host runs once: neither a second start nor one after shutdown is accepted.
    if (m_started || m_shutDown)
        return false;
    if (!prepareLogFolder())
        return false;
    if (!loadTerminalData()) {
        releaseHost();
        return false;
    }
    installInterruptHandler();

    // The quoter manager comes first: the client connects to its status
    // signal when constructed. The feed then fills its cache, as the quote
    // servers would.
    ManagerHolder::instance();
    Orv::CSimulatedFeed::TOptions feedOptions;
    feedOptions.ratePerInstrument = m_options.rate;
    feedOptions.seed = m_options.seed;
    m_feed = std::make_unique<Orv::CSimulatedFeed>(feedOptions);
    m_feed->start();

    // The client lives on this thread, whose event loop drives its timer and
    // slots.
    auto* client = new Orv::COndrel();
    if (!ClientHolder::initInstance(client)) {
        printError("another quote client is registered already");
        // The holder refused the client, so it is still ours to delete. m_clientCreated stays
        // false, which keeps releaseHost from releasing the client that someone else registered.
        delete client;
        releaseHost();
        return false;
    }
    m_clientCreated = true;
    client->init(false);
    subscribeInstruments();

    m_started = true;
    m_elapsed.start();
    printStartText();
    // The clock and the timer start before the first onTick: it reads the elapsed time, and if the
    // run is over already, its stop must find the timer running. The direct call also shows the
    // board without waiting 250 ms.
    m_tick.start(kTableTickMs);
    onTick();
    return true;
}

std::vector<std::string> CDemoHost::headerLines() const
{
    std::vector<std::string> lines;
    // Kept under 80 columns like the table.
    lines.push_back(fmt::format("Quote demo: simulated feed of {} instruments, {:g} snapshots/s "
                                "each, seed {}",
                                m_instrumentCount, m_options.rate, m_options.seed));
    lines.push_back(fmt::format(
        "{:.1f} s of {} s   quote connections up: {}   price records: {}   {}",
        std::min(m_ranSeconds, static_cast<double>(m_options.seconds)), m_options.seconds,
        m_connectionsUp, m_board->shownUpdates(), m_shutDown ? "stopped" : "Ctrl-C stops"));
    for (const TLogFile& file : m_logFiles)
        lines.push_back("Log: " + file.path);
    return lines;
}

std::vector<std::string> CDemoHost::footerLines() const
{
    return {m_colour ? "Quote times in UTC+8, the terminal's zone; red rises, green falls."
                     : "Quote times in UTC+8, the terminal's zone."};
}

void CDemoHost::printStartText() const
{
    if (m_table)
        return; // the screen's header says it all
    const std::vector<std::string> header = headerLines();
    // Relies on headerLines putting the feed description first; its second line holds running
    // counts.
    printLine(header[0]);
    for (const TLogFile& file : m_logFiles)
        printLine(fmt::format("Log: {}  {}", file.path, file.what));
    printLine(fmt::format("Showing {} instruments: a line whenever prices change.",
                          m_board->rowCount()));
}

void CDemoHost::onTick()
{
    m_ranSeconds = static_cast<double>(m_elapsed.elapsed()) / 1000.0;
    // Kept in a member because shutdown draws the header once more after the manager has been
    // released.
    m_connectionsUp = ManagerHolder::instance()->getQuoterConnectedNum();
    const std::vector<int> changed = m_board->refresh();
    if (m_table) {
        print(stdout,
              renderScreen(*m_board, changed, headerLines(), footerLines(), m_colour, m_firstDraw));
        // The counter goes up on each plain tick. After a printed line, the next tick makes it 1
        // and only stores its rows; the one after makes it 2 and prints both ticks together.
        m_firstDraw = false;
    } else if (++m_ticksSinceLine >= kLineEveryTicks || m_firstDraw) {
        // Plain lines gather two ticks, so a pipe gets at most two a second.
        m_ticksSinceLine = 0;
        m_firstDraw = false;
        m_pendingRows.insert(m_pendingRows.end(), changed.begin(), changed.end());
        // unique removes only equal neighbours, hence the sort: rows 3, 1 from one tick and 1, 4
        // from the next become 1, 1, 3, 4 and then 1, 3, 4.
        std::sort(m_pendingRows.begin(), m_pendingRows.end());
        m_pendingRows.erase(std::unique(m_pendingRows.begin(), m_pendingRows.end()),
                            m_pendingRows.end());
        if (!m_pendingRows.empty())
            printLine(renderLine(*m_board, m_pendingRows, m_ranSeconds));
        m_pendingRows.clear();
    } else {
        m_pendingRows.insert(m_pendingRows.end(), changed.begin(), changed.end());
    }

    if (g_interrupted.load() || m_elapsed.elapsed() >= m_options.seconds * 1000LL) {
        // Without the stop, later ticks would keep printing and ask to quit again until the loop
        // ends.
        m_tick.stop();
        // Queued, so that it also ends a loop that has not started yet.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }
}

// Shared by shutdown and the failing paths of start, so it checks for the feed and the client
// before touching them. On the way from shutdown the feed is stopped a second time, which stop has
// to allow.
void CDemoHost::releaseHost()
{
    if (m_feed)
        m_feed->stop();
    if (m_clientCreated) {
        ClientHolder::release();
        m_clientCreated = false;
    }
    ExchangeHolder::release();
    // Last: the client and the feed used it up to here.
    ManagerHolder::release();
    utils::CLogCenter::shutdownAsyncLog();
}

void CDemoHost::shutdown()
{
    if (m_shutDown || !m_started)
        return;
    // Set before the last header is built, which then says "stopped" instead of offering Ctrl-C.
    m_shutDown = true;
    m_tick.stop();
    m_ranSeconds = static_cast<double>(m_elapsed.elapsed()) / 1000.0;

    Orv::COndrel* client = ClientHolder::instance();
    for (const TSubscription& subscription : m_subscriptions) {
        if (subscription.goldDelivery)
            client->unsubscribeGoldDelivery(subscription.id);
        client->unsubscribe(subscription.id, false);
    }
    m_subscriptions.clear();
    m_feed->stop();
    // Read after the stop, so that the total covers the whole run.
    const uint64_t published = m_feed->snapshotCount();
    // Takes in what was recorded since the last tick, so that the final table and the record count
    // include it.
    m_board->refresh();
    releaseHost();

    if (m_table)
        print(stdout,
              renderScreen(*m_board, {}, headerLines(), footerLines(), m_colour, m_firstDraw));
    else
        for (const std::string& line : renderTable(*m_board))
            printLine(line);
    printLine(fmt::format("Stopped after {:.1f} s{}: {} price records for {} subscriptions,",
                          m_ranSeconds, g_interrupted.load() ? " (interrupted)" : "",
                          m_board->shownUpdates(), m_board->rowCount()));
    printLine(fmt::format("from the {} snapshots that the feed published.", published));
    printEndText();
}

void CDemoHost::printEndText() const
{
    printLine("Log files of this run:");
    for (const TLogFile& file : m_logFiles) {
        // The asynchronous log was shut down in releaseHost before this point. The stored paths
        // may be relative, so they hold only while the working folder stays the same.
        const int64_t lines = countLines(file.path);
        printLine(fmt::format("  {}  {}, {} lines", file.path, file.what,
                              lines < 0 ? std::string("missing") : formatCount(lines)));
    }
    const auto monitorFile = std::find_if(m_logFiles.begin(), m_logFiles.end(),
                                          [](const TLogFile& file) { return file.monitor; });
    if (monitorFile == m_logFiles.end())
        return;
    const std::vector<std::string> report = lastMonitorReport(monitorFile->path);
    // An empty report is normal, for instance after a short run, so the reader gets an explanation
    // instead of a bare heading.
    if (report.empty()) {
        printLine("  The market monitor reports every 3 s on markets in trading hours.");
        return;
    }
    printLine("  Last report of the market monitor (markets in trading hours, UTC+8):");
    for (const std::string& line : report)
        printLine("    " + line);
}

} // namespace demo
