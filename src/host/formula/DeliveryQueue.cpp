#include "host/formula/DeliveryQueue.h"

#include <iterator>
#include <utility>

namespace Orv {

size_t CDeliveryQueue::push(TDeliveryItem&& item, std::vector<TDeliveryItem>& merged)
{
    size_t mergedCount = 0;
    if (m_bound > 0 && size() >= m_bound) {
        // Each snapshot is a full image: the newest alone says all that the
        // queued ones said.
        mergedCount = size();
        merged.insert(merged.end(),
                      std::make_move_iterator(m_items.begin() + static_cast<std::ptrdiff_t>(m_head)),
                      std::make_move_iterator(m_items.end()));
        m_items.clear();
        m_head = 0;
    }
    m_items.push_back(std::move(item));
    return mergedCount;
}

void CDeliveryQueue::take(std::vector<TDeliveryItem>& out, size_t max)
{
    if (m_head == 0 && m_items.size() <= max) {
        m_items.swap(out); // all of them: the queue keeps out's storage
        return;
    }
    const size_t count = size() < max ? size() : max;
    const auto first = m_items.begin() + static_cast<std::ptrdiff_t>(m_head);
    out.insert(out.end(), std::make_move_iterator(first),
               std::make_move_iterator(first + static_cast<std::ptrdiff_t>(count)));
    m_head += count;
    if (m_head == m_items.size()) {
        m_items.clear();
        m_head = 0;
    } else if (m_head >= size()) {
        // More taken than left: drop the taken front, at most as many moves
        // as items were taken since the last time.
        m_items.erase(m_items.begin(), m_items.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
}

} // namespace Orv
