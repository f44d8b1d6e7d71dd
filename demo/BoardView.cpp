/*
 * Turns the rows of a quote board into text in three forms: a terminal screen with escape codes, a
 * plain table and a single line of changes. Screen and table build a row the same way: its values
 * become cell strings, each is padded to its column, and only then are colours put around it. The
 * functions keep no state between calls and print nothing; they read the board and return strings
 * for the caller to write.
 */
#include "BoardView.h"

#include <algorithm>

#include <fmt/format.h>

#include "TextCells.h"
#include "host/utils/ThreadName.h"

namespace demo {

namespace {

const char* const kReset = "\x1b[0m";
const char* const kBold = "\x1b[1m";
const char* const kRed = "\x1b[31m";
const char* const kGreen = "\x1b[32m";
const char* const kDim = "\x1b[2m";
const char* const kClearToEnd = "\x1b[K";

// The position in kColumns ties the parts together: cellsOf returns its strings in this order,
// kPriceColumns names columns 2 to 4, and rowLine makes column 2 bold. Moving or adding a column
// means changing all of these.
struct TColumn {
    const char* title;
    int width;
    bool right; // aligned right
};

// 79 columns in all, so that a table row fits an 80-column terminal.
const TColumn kColumns[] = {
    {"Instrument", 13, false}, {"Name", 16, false}, {"Last", 9, true},
    {"Change", 9, true},       {"Change%", 8, true}, {"Volume", 10, true},
    {"Time", 9, true},         {"Upd", 5, true},
};
constexpr int kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);
constexpr int kPriceColumns[] = {2, 3, 4}; // coloured by the direction of the change

std::string instrumentText(const TBoardRow& row)
{
    return row.market + " " + row.code;
}

std::string timeText(const TRowValues& values)
{
    if (values.updateSecond <= 0 || values.updateSecond == kpservice::kNoInt)
        return "-";
    const double when = values.updateSecond + values.updateMillisecond / 1000.0;
    const std::string stamp = utils::formatLocalMilliseconds(when); // "yyyy-mm-dd hh:mm:ss.mmm"
    const size_t blank = stamp.find(' ');
    // With the blank at index 10, the eight characters from index 11 are the clock time; the
    // milliseconds added above are cut off here.
    return blank == std::string::npos ? stamp : stamp.substr(blank + 1, 8); // "hh:mm:ss"
}

std::vector<std::string> cellsOf(const TBoardRow& row, const TRowValues& values)
{
    // Both lists need exactly eight strings, one for each entry of kColumns, since rowLine indexes
    // the cells up to kColumnCount - 1. The update count is shown even without a price.
    if (!values.hasPrice)
        return {instrumentText(row), row.name, "-", "-", "-", "-", "-",
                std::to_string(values.updates)};
    return {instrumentText(row),
            row.name,
            formatPrice(values.lastPrice, row.decimals),
            formatChange(values.upDown, row.decimals),
            formatRate(values.upDownRate),
            formatCount(values.volume),
            timeText(values),
            std::to_string(values.updates)};
}

std::string deliveryText(const TRowValues& values)
{
    if (!values.hasDelivery)
        return "  gold delivery applications: waiting";
    return fmt::format("  gold delivery applications: take {}, make {}",
                       formatCount(values.deliveryTake), formatCount(values.deliveryMake));
}

std::string cellText(const std::string& text, int column)
{
    const TColumn& c = kColumns[column];
    return c.right ? padLeft(text, c.width) : padRight(text, c.width);
}

std::string headerLine()
{
    std::string line;
    for (int c = 0; c < kColumnCount; ++c)
        line += cellText(kColumns[c].title, c);
    return line;
}

// One table row; with colour, the price cells take the colour of the change
// and a row that just changed is bold.
std::string rowLine(const TBoardRow& row, const TRowValues& values, bool colour, bool changed)
{
    const std::vector<std::string> cells = cellsOf(row, values);
    // Stays null when the change is zero, the row has no price or colour is off; the price cells
    // then get no tint.
    const char* tint = nullptr;
    if (colour && values.hasPrice && values.upDown > 0.0)
        tint = kRed;
    else if (colour && values.hasPrice && values.upDown < 0.0)
        tint = kGreen;
    std::string line;
    for (int c = 0; c < kColumnCount; ++c) {
        // Pad first, add escape codes afterwards: the codes take no room on the screen, so they
        // must not be part of the text that is measured.
        const std::string text = cellText(cells[static_cast<size_t>(c)], c);
        const bool isPrice = std::find(std::begin(kPriceColumns), std::end(kPriceColumns), c) !=
                             std::end(kPriceColumns);
        // In a changed row only the Last cell turns bold, even when the change is zero and there
        // is no tint.
        const bool bold = colour && changed && c == 2;
        if ((isPrice && tint != nullptr) || bold) {
            line += (bold ? kBold : "");
            line += (isPrice && tint != nullptr ? tint : "");
            line += text;
            line += kReset;
        } else {
            line += text;
        }
    }
    return line;
}

} // namespace

std::vector<std::string> renderTable(const CQuoteBoard& board)
{
    std::vector<std::string> lines{headerLine()};
    for (int i = 0; i < board.rowCount(); ++i) {
        lines.push_back(rowLine(board.row(i), board.shown(i), false, false));
        if (board.row(i).goldDelivery)
            lines.push_back(deliveryText(board.shown(i)));
    }
    return lines;
}

std::string renderScreen(const CQuoteBoard& board, const std::vector<int>& changed,
                         const std::vector<std::string>& header,
                         const std::vector<std::string>& footer, bool colour, bool firstDraw)
{
    // Later draws move the cursor home and write over the old text. That is why put clears the
    // rest of each line: a shorter line would otherwise leave the tail of the former one.
    std::string out = firstDraw ? "\x1b[2J\x1b[H" : "\x1b[H";
    auto put = [&out](const std::string& line) {
        out += line;
        out += kClearToEnd;
        out += '\n';
    };
    for (const std::string& line : header)
        put(line);
    put("");
    put(colour ? std::string(kDim) + headerLine() + kReset : headerLine());
    for (int i = 0; i < board.rowCount(); ++i) {
        // The binary search needs changed in ascending order; in an unsorted list it could miss
        // rows.
        const bool isChanged = std::binary_search(changed.begin(), changed.end(), i);
        put(rowLine(board.row(i), board.shown(i), colour, isChanged));
        if (board.row(i).goldDelivery)
            put(colour ? std::string(kDim) + deliveryText(board.shown(i)) + kReset
                       : deliveryText(board.shown(i)));
    }
    put("");
    for (const std::string& line : footer)
        put(line);
    out += "\x1b[J"; // whatever an earlier, longer screen left below
    return out;
}

std::string renderLine(const CQuoteBoard& board, const std::vector<int>& changed,
                       double elapsedSeconds)
{
    std::string line = fmt::format("[{:5.1f}s]", elapsedSeconds);
    // The first item follows the time after a blank, later ones after a bar; an empty changed
    // gives the time alone.
    const char* separator = " ";
    for (int i : changed) {
        const TBoardRow& row = board.row(i);
        const TRowValues& values = board.shown(i);
        line += separator;
        separator = " | ";
        line += instrumentText(row) + " ";
        // A changed row without a price gets a dash and nothing more, not even its delivery
        // counts.
        if (!values.hasPrice) {
            line += "-";
            continue;
        }
        line += formatPrice(values.lastPrice, row.decimals) + " " + formatRate(values.upDownRate);
        if (row.goldDelivery && values.hasDelivery)
            line += fmt::format(" (delivery {}/{})", formatCount(values.deliveryTake),
                                formatCount(values.deliveryMake));
    }
    return line;
}

} // namespace demo
