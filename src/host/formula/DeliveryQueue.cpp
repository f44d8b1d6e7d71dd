#include "host/formula/DeliveryQueue.h"

#include <iterator>
#include <utility>

namespace Orv {

size_t CDeliveryQueue::push(TDeliveryItem&& item, std::vector<TDeliveryItem>& merged)
{
    size_t mergedCount = 0;
    if (m_bound > 0 && m_items.size() >= m_bound) {
        // Each snapshot is a full image: the newest alone says all that the
        // queued ones said.
        mergedCount = m_items.size();
        merged.insert(merged.end(), std::make_move_iterator(m_items.begin()),
                      std::make_move_iterator(m_items.end()));
        m_items.clear();
    }
    m_items.push_back(std::move(item));
    return mergedCount;
}

} // namespace Orv
