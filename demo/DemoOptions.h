#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>

namespace demo {

// What the demo's command line asks for.
struct TDemoOptions {
    int seconds = 10;              // how long the feed runs
    double rate = 2.0;             // snapshots per second of each instrument
    uint64_t seed = 0;             // walk seed; chosen from the time when not given
    bool seedGiven = false;
    QString logDir;                // empty: a fresh folder run/<timestamp>/
    QString sourceDir;             // folder holding data/ and config/
    bool plain = false;            // plain lines even on a terminal
};

// Parses the arguments (arguments[0] is the program). On --help prints the
// usage to stdout and sets exitCode 0; on a bad argument prints the error and
// the usage to stderr and sets exitCode 2. Returns true when the demo is to
// run.
bool parseDemoOptions(const QStringList& arguments, TDemoOptions& options, int& exitCode);

} // namespace demo
