#pragma once

// Internal to the fuzz entries: the loaders read files, so each input is
// written to a file of its own name in one temporary folder of the process
// (removed at exit).

#include <cstddef>
#include <cstdint>

#include <QString>

namespace qzfuzz {

// Writes the bytes to the scratch file `name` (replacing it) and returns
// its path; an empty path when the file cannot be written.
QString writeScratchFile(const char* name, const std::uint8_t* data, std::size_t size);

} // namespace qzfuzz
