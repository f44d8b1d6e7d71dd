#pragma once

#include <string>
#include <vector>

#include "QuoteBoard.h"

namespace demo {

// Text forms of the board: a table for a terminal, redrawn in place, and a
// plain line for a pipe or a file.

// The whole screen: cursor home, header lines, the table (rows in changed
// drawn in bold), footer lines, each line cleared to its end, and the rest of
// the screen cleared. colour adds ANSI colours: red for a rise, green for a
// fall, as Chinese terminals show them. firstDraw clears the screen first.
std::string renderScreen(const CQuoteBoard& board, const std::vector<int>& changed,
                         const std::vector<std::string>& header,
                         const std::vector<std::string>& footer, bool colour, bool firstDraw);

// The rows of the table alone, without escape codes (also the summary the
// demo prints at its end).
std::vector<std::string> renderTable(const CQuoteBoard& board);

// One line for the rows in changed (last price and change rate):
// "[  1.5s] SH 600000 7.13 +0.14% | SZ 000001 10.86 -0.09% | ...".
std::string renderLine(const CQuoteBoard& board, const std::vector<int>& changed,
                       double elapsedSeconds);

} // namespace demo
