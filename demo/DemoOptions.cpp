/*
 * Turns the command line into TDemoOptions and decides whether the demo runs. The arguments are
 * split first, then help is answered, stray arguments are refused, and only then is each value
 * converted and range-checked, so the first problem met is the one reported. The fields are filled
 * one by one as this goes on, so the options are complete only when the result is true.
 */
#include "DemoOptions.h"

#include <cstdio>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDateTime>

namespace demo {

namespace {

constexpr int kMaxSeconds = 24 * 3600;
constexpr double kMaxRate = 1000.0;

void printTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool parseDemoOptions(const QStringList& arguments, TDemoOptions& options, int& exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Runs the quote client against a simulated quote feed and shows the latest prices\n"
        "of a few instruments (stocks, futures, gold, Hong Kong, Stock Connect, a foreign\n"
        "future) as they arrive. Nothing connects outside this machine.");
    const QCommandLineOption help({"h", "help"}, "Shows this help.");
    // The default is text that takes the same conversion and range check as a typed value, so it
    // must itself be valid.
    const QCommandLineOption seconds("seconds", "Runs for N seconds (default 10).", "N", "10");
    const QCommandLineOption rate(
        "rate", "Snapshots per second of each instrument (default 2).", "N", "2");
    const QCommandLineOption seed("seed", "Seed of the simulated prices (default: from the time).",
                                  "N");
    const QCommandLineOption logDir(
        "log-dir", "Folder of the log files (default: a fresh run/<timestamp>/).", "DIR");
    const QCommandLineOption dataDir(
        "data-dir",
        "Folder holding data/ (stock list, servers) and config/ (log4cxx.properties) "
        "(default: the source tree the demo was built from).",
        "DIR");
    const QCommandLineOption plain("plain", "Plain lines instead of a table, also on a terminal.");
    parser.addOption(help);
    parser.addOption(seconds);
    parser.addOption(rate);
    parser.addOption(seed);
    parser.addOption(logDir);
    parser.addOption(dataDir);
    parser.addOption(plain);

    auto fail = [&](const QString& error) {
        printTo(stderr, "quote_demo: " + error + "\n\n" + parser.helpText());
        exitCode = 2;
        return false;
    };

    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Tested before the values are looked at: --help --seconds 0 prints the help and exits with 0.
    // An unknown option next to --help has already failed in parse().
    if (parser.isSet(help)) {
        printTo(stdout, parser.helpText());
        exitCode = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail("unexpected argument " + parser.positionalArguments().first());

    bool ok = false;
    options.seconds = parser.value(seconds).toInt(&ok);
    if (!ok || options.seconds < 1 || options.seconds > kMaxSeconds)
        return fail(QString("--seconds takes a whole number from 1 to %1").arg(kMaxSeconds));
    options.rate = parser.value(rate).toDouble(&ok);
    // Written as !(rate > 0.0) so that a NaN, for which every comparison is false, is refused too.
    if (!ok || !(options.rate > 0.0) || options.rate > kMaxRate)
        return fail(QString("--rate takes a number above 0 and up to %1").arg(kMaxRate));
    // Without --seed the last five digits of the millisecond clock are taken: 1700000123456 gives
    // 23456. seedGiven then keeps its default.
    if (parser.isSet(seed)) {
        options.seed = parser.value(seed).toULongLong(&ok);
        if (!ok)
            return fail("--seed takes a whole number");
        options.seedGiven = true;
    } else {
        // Short enough to type again with --seed.
        options.seed = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch() % 100000);
    }
    options.logDir = parser.value(logDir);
    // The option declares no default, so isSet() has to choose the folder fixed at build time. An
    // absent --log-dir instead stays empty.
    options.sourceDir = parser.isSet(dataDir) ? parser.value(dataDir) : QString(QZ_SOURCE_DIR);
    options.plain = parser.isSet(plain);
    return true;
}

} // namespace demo
