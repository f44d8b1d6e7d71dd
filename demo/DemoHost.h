#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include "DemoOptions.h"

namespace Orv {
class CSimulatedFeed;
}

namespace demo {

class CQuoteBoard;

// The host program around the quote client, as the terminal would be: it
// configures logging, loads the stock list and the server configuration,
// starts the simulated feed, creates, registers and initialises the client
// on this (the Qt) thread, subscribes a few instruments and shows their
// prices until the time is up or the user presses Ctrl-C; then it
// unsubscribes and takes everything down in order.
//
// Lives on the application's thread, which runs the Qt event loop.
class CDemoHost : public QObject {
    Q_OBJECT

public:
    explicit CDemoHost(const TDemoOptions& options, QObject* parent = nullptr);
    // Shuts down when start() succeeded and shutdown() was not called.
    ~CDemoHost() override;

    // Sets everything up and starts showing prices; the event loop then
    // runs until the demo quits it. False (with a message on stderr) when
    // the demo cannot run; what was set up is taken down again.
    bool start();

    // Unsubscribes, stops the feed, releases the client, the stock list and
    // the quoter manager, and prints where the logs are. Once.
    void shutdown();

private Q_SLOTS:
    void onTick();

private:
    struct TSubscription {
        int64_t id = 0;
        bool goldDelivery = false;
    };
    struct TLogFile {
        std::string path;
        std::string what;
        bool monitor = false; // the market monitor's report
    };

    bool prepareLogFolder();
    bool loadTerminalData();
    void subscribeInstruments();
    void findLogFiles();
    // Reads members only: valid also after releaseHost().
    std::vector<std::string> headerLines() const;
    std::vector<std::string> footerLines() const;
    void printStartText() const;
    void printEndText() const;
    void releaseHost();

    TDemoOptions m_options;
    bool m_table = false;  // redraw a table in place (a terminal)
    bool m_colour = false;
    QString m_logDir;      // absolute
    std::vector<TLogFile> m_logFiles;
    // Shown in the header, also after the host objects are gone.
    int m_instrumentCount = 0;
    int m_connectionsUp = 0;

    std::unique_ptr<Orv::CSimulatedFeed> m_feed;
    std::shared_ptr<CQuoteBoard> m_board; // shared with the client's callbacks
    std::vector<TSubscription> m_subscriptions;
    bool m_clientCreated = false;

    QTimer m_tick;
    QElapsedTimer m_elapsed;
    double m_ranSeconds = 0.0;
    bool m_firstDraw = true;
    int m_ticksSinceLine = 0;
    std::vector<int> m_pendingRows; // changed since the last plain line
    bool m_started = false;
    bool m_shutDown = false;
};

} // namespace demo
