#pragma once

// The fuzz entries: one function per fuzz target, each taking one input of
// bytes from outside the process through one reader of the system and
// checking what must hold for any input. The libFuzzer targets
// (fuzz/FuzzTarget.cpp) and the replay test of the kept inputs
// (tests/fuzz/FuzzRegressionsTest.cpp) call the same functions, so an input
// that once broke a property is tried the same way in every build.
//
// A crash, a sanitizer report or a leak shows by itself; a broken property
// comes back as a Finding. Entries keep no state between calls beyond
// scratch files; they are not meant to be called from several threads.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzfuzz {

// Empty when every property held; otherwise what broke, for a log line.
using Finding = std::string;
using Entry = Finding (*)(const std::uint8_t* data, std::size_t size);

// Reply bytes, through both untrusted entries of the BSON layer: every
// element and its text form, then parsePrice, parseNeeqData and
// parseBlockData on fresh records, and each record's own BSON form back.
Finding replyEntry(const std::uint8_t* data, std::size_t size);
// JSON text through bson::fromjson; what it accepts is walked as above.
Finding jsonEntry(const std::uint8_t* data, std::size_t size);
// A quote-server configuration file: load, save, load again; the second
// configuration equals the first.
Finding serversEntry(const std::uint8_t* data, std::size_t size);
// A terminal.json file: loaded twice, the same settings both times.
Finding terminalEntry(const std::uint8_t* data, std::size_t size);
// A stock list: loaded, then every instrument it holds is found by its
// stock key, and a few fixed keys are looked up.
Finding stockListEntry(const std::uint8_t* data, std::size_t size);

struct Target {
    const char* name; // folder name under fuzz/corpus and fuzz/regressions
    Entry entry;
};
// Every target, in the order make fuzz runs them.
const std::vector<Target>& targets();
// The target of that name, null when there is none.
const Target* findTarget(const std::string& name);

// For the fuzz targets: log4cxx configured so that every line of every
// level is formatted and then dropped (the text forms in log lines are part
// of what is fuzzed), without reading a configuration file.
void installDiscardingLogging();

} // namespace qzfuzz
