#pragma once

#include <atomic>

namespace Orv {

// A link in a CReadyQueue; an object is in at most one queue at a time.
struct TReadyNode {
    std::atomic<TReadyNode*> readyNext{nullptr};
};

// The lanes that wait for one delivery thread, oldest first: an intrusive
// queue in which any number of threads push without a lock and without
// waiting (one atomic exchange), while pops are serialised by the caller
// (the thread's own pops and those of threads that take work from it).
// Publishers therefore never wait for the delivery thread or for one
// another, even when one of them loses its processor half-way.
class CReadyQueue {
public:
    CReadyQueue() : m_tail(&m_stub), m_head(&m_stub) {}
    CReadyQueue(const CReadyQueue&) = delete;
    CReadyQueue& operator=(const CReadyQueue&) = delete;

    // Any thread. Sequentially consistent: a thread that looks (nonEmpty)
    // after deciding to sleep sees the node, or the pusher sees it asleep.
    void push(TReadyNode* node)
    {
        node->readyNext.store(nullptr, std::memory_order_relaxed);
        TReadyNode* previous = m_tail.exchange(node);
        previous->readyNext.store(node, std::memory_order_release);
    }

    // Any thread: true when a node is queued (or is being pushed). The tail
    // alone does not tell: the stub that pop() queues behind the last node
    // may land behind a node pushed meanwhile, and the head then still
    // points at a node (a stale head does too: pop() queues the stub only
    // while the head is a real node).
    bool nonEmpty() const
    {
        return m_tail.load() != &m_stub || m_head.load(std::memory_order_relaxed) != &m_stub;
    }

    // The oldest node, or null when none is queued or the only one is still
    // being pushed (nonEmpty() holds then; try again). Callers serialise.
    TReadyNode* pop()
    {
        TReadyNode* head = m_head.load(std::memory_order_relaxed);
        TReadyNode* next = head->readyNext.load(std::memory_order_acquire);
        if (head == &m_stub) {
            if (!next)
                return nullptr;
            m_head.store(next, std::memory_order_relaxed);
            head = next;
            next = next->readyNext.load(std::memory_order_acquire);
        }
        if (next) {
            m_head.store(next, std::memory_order_relaxed);
            return head;
        }
        if (head != m_tail.load(std::memory_order_acquire))
            return nullptr; // a push is half-way
        // head is the last node: queue the stub behind it to take it out.
        push(&m_stub);
        next = head->readyNext.load(std::memory_order_acquire);
        if (!next)
            return nullptr; // a push came in between and is half-way
        m_head.store(next, std::memory_order_relaxed);
        return head;
    }

private:
    alignas(64) std::atomic<TReadyNode*> m_tail; // written by every pusher
    // Written under the caller's pop lock; read by nonEmpty() from anywhere.
    alignas(64) std::atomic<TReadyNode*> m_head;
    // Its link is written by the push that follows it, away from the head.
    alignas(64) TReadyNode m_stub;
};

} // namespace Orv
