/*
 * Loads one input file into two configuration objects, the second filled with marker values first,
 * and reports a finding when the load results or either compared setting differ.
 */
#include <string>

#include "FuzzEntries.h"
#include "ScratchFile.h"
#include "host/env/Config.h"

namespace qzfuzz {

Finding terminalEntry(const std::uint8_t* data, std::size_t size)
{
    const QString path = writeScratchFile("terminal.json", data, size);
    if (path.isEmpty())
        return "cannot write the scratch file";
    Orv::CConfig first;
    const bool firstLoaded = first.load(path);
    Orv::CConfig second;
    // If a load left a setting untouched, "stale" would survive in this object and show up in the
    // comparison below.
    second.setDefaultStockListAddress("stale");
    second.setVersionSource("stale");
    const bool secondLoaded = second.load(path);
    // A load depends on the file alone, never on what the object held.
    if (firstLoaded != secondLoaded ||
        first.getDefaultStockListAddress() != second.getDefaultStockListAddress() ||
        first.getVersionSource() != second.getVersionSource())
        return "two loads of one file give different settings";
    return {};
}

} // namespace qzfuzz
