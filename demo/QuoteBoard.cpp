/*
 * Passes the latest values of each row from the recording threads to the thread that shows them.
 * Records are merged into m_latest under the mutex and flagged; refresh() copies the flagged rows
 * to m_shown, which the owner then reads without a lock. Only the newest state is kept, so records
 * between two refreshes collapse into one change.
 */
#include "QuoteBoard.h"

#include <cfloat>
#include <cmath>

namespace demo {

namespace {

// The client marks a value that is not there with the largest double.
bool hasValue(double value)
{
    // Neighbouring doubles near DBL_MAX are about 2e292 apart, so the tolerance matches DBL_MAX
    // alone; isfinite() removes NaN and the infinities.
    return std::isfinite(value) && std::fabs(DBL_MAX - value) > 1e-5;
}

double valueOr0(double value)
{
    return hasValue(value) ? value : 0.0;
}

bool isGoldDeliveryRecord(const Orv::CPriceData& price)
{
    return price.market == "SHGE" && price.dataKind == 11.0;
}

} // namespace

// All four vectors grow together, so one index fits each of them. The last two need the lock
// because growing may move elements that record() is writing.
int CQuoteBoard::addRow(const TBoardRow& row)
{
    m_rows.push_back(row);
    m_shown.emplace_back();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latest.emplace_back();
    m_changed.push_back(false);
    return static_cast<int>(m_rows.size()) - 1;
}

void CQuoteBoard::record(int index, const Orv::CPriceDataPtr& price)
{
    if (!price || index < 0)
        return;
    // Copy out first, so the lock is never held while the record is read.
    const Orv::CPriceData& p = *price;
    const bool delivery = isGoldDeliveryRecord(p);
    TRowValues in;
    in.hasPrice = hasValue(p.lastPrice);
    in.lastPrice = valueOr0(p.lastPrice);
    in.upDown = valueOr0(p.upDown);
    in.upDownRate = valueOr0(p.upDownRate);
    in.volume = p.volume == kpservice::kNoInt ? 0 : p.volume;
    in.updateSecond = p.updateSecond;
    in.updateMillisecond = p.updateMillisecond;
    in.deliveryTake = p.levels[0].sideBVolume;
    in.deliveryMake = p.levels[0].sideAVolume;

    std::lock_guard<std::mutex> lock(m_mutex);
    // Checked under the lock, since addRow() may be growing the vector.
    if (static_cast<size_t>(index) >= m_latest.size())
        return;
    TRowValues& row = m_latest[static_cast<size_t>(index)];
    if (delivery) {
        row.hasDelivery = true;
        row.deliveryTake = in.deliveryTake;
        row.deliveryMake = in.deliveryMake;
    } else {
        // Assigning the whole row would wipe what a price record does not carry, so the count and
        // delivery values are saved and put back: 7 updates with a take of 120 become 8 with 120.
        // Delivery records leave the count alone.
        const uint64_t updates = row.updates + 1;
        const bool hadDelivery = row.hasDelivery;
        const int64_t take = row.deliveryTake;
        const int64_t make = row.deliveryMake;
        row = in;
        row.updates = updates;
        row.hasDelivery = hadDelivery;
        row.deliveryTake = take;
        row.deliveryMake = make;
    }
    m_changed[static_cast<size_t>(index)] = true;
}

std::vector<int> CQuoteBoard::refresh()
{
    std::vector<int> changed;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_latest.size(); ++i) {
        if (!m_changed[i])
            continue;
        m_changed[i] = false;
        m_shown[i] = m_latest[i];
        changed.push_back(static_cast<int>(i));
    }
    return changed;
}

uint64_t CQuoteBoard::shownUpdates() const
{
    uint64_t total = 0;
    for (const TRowValues& values : m_shown)
        total += values.updates;
    return total;
}

} // namespace demo
