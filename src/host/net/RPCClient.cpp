/*
 * Keeps a client's subscriptions and hands their replies to the callbacks on a thread of its own.
 * emitSubscribe() records each request and, unless it is an unsubscribe, keeps the callback under
 * a new sequence number; deliverReply() queues a reply for such a number, and run() takes the
 * replies in order and calls the callback. One mutex guards requests, subscriptions and queue, but
 * it is not held while a callback runs, so a callback may subscribe or unsubscribe itself.
 */
#include "host/net/RPCClient.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "bson/BSONElement.h"
#include "host/utils/LogFormat.h"

namespace net {

namespace {

const char kUnsubscribeMethod[] = "unsubscribe";

} // namespace

class RPCClient::Impl {
public:
    // The kept callback of one live (or just ended) sequence.
    struct Pending {
        ReplyCallback callback;       // touched only as described at run()
        bool active = true;           // GUARDED_BY(mutex)
        bool releaseOnReturn = false; // GUARDED_BY(mutex): ended from inside its own reply
    };

    // Shares ownership of the Pending, so a reply still queued when its sequence is ended keeps a
    // valid object; run() finds it inactive and drops it.
    struct Reply {
        std::shared_ptr<Pending> pending;
        bson::BSONObj result;
        bson::BSONObj error;
        bool flag = false;
    };

    Impl(int kind, bool connected) : proxyType(kind), connected(connected)
    {
        thread = std::thread([this] { run(); });
        threadId = thread.get_id();
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            wake.notify_all();
        }
        if (!thread.joinable())
            return;
        if (std::this_thread::get_id() == threadId)
            thread.detach(); // destroyed from one of its own replies
        else
            thread.join();
    }

    // A callback is called only by this thread, after it set running to its
    // Pending while active; it is released by whoever sees it inactive and
    // not running (an unsubscribe from another thread waits for that).
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !replies.empty(); });
            if (stopping) {
                replies.clear();
                idle.notify_all();
                return;
            }
            Reply reply = std::move(replies.front());
            replies.pop_front();
            // Ended after the reply was queued. This check and the setting of running happen under
            // one hold of the lock, so an unsubscribe either stops the call here or sees it
            // running and waits.
            if (!reply.pending->active) {
                if (replies.empty())
                    idle.notify_all();
                continue;
            }
            running = reply.pending.get();
            lock.unlock();
            try {
                if (reply.pending->callback)
                    reply.pending->callback(reply.result, reply.error, reply.flag);
            } catch (const std::exception& e) {
                // One failing subscriber must not end the client's thread.
                QZ_LOG_FMT(g_KPStdLogger, WARN, "[net] reply callback threw: {0}", e.what());
            } catch (...) {
                QZ_LOG_FMT(g_KPStdLogger, WARN, "[net] reply callback threw");
            }
            // Filled under the lock but destroyed with it free, since destroying what is bound
            // into the callback may call back into this client.
            ReplyCallback released;
            lock.lock();
            running = nullptr;
            if (reply.pending->releaseOnReturn)
                released.swap(reply.pending->callback);
            runEnded.notify_all();
            if (replies.empty())
                idle.notify_all();
            if (released) {
                lock.unlock();
                released = nullptr;
                lock.lock();
            }
        }
    }

    const int proxyType;
    std::atomic<bool> connected;

    mutable std::mutex mutex;
    std::condition_variable wake;         // replies queued or stopping
    std::condition_variable runEnded;     // a callback returned
    std::condition_variable idle;         // the reply queue ran empty
    std::condition_variable requestAdded; // a request was recorded
    int64_t nextSeq = 0;                                  // GUARDED_BY(mutex)
    std::vector<TRequest> sent;                           // GUARDED_BY(mutex)
    std::map<int64_t, std::shared_ptr<Pending>> live;     // GUARDED_BY(mutex)
    std::deque<Reply> replies;                            // GUARDED_BY(mutex)
    // Compared by address only; run() keeps the object alive through the reply it holds.
    const Pending* running = nullptr;                     // GUARDED_BY(mutex)
    bool stopping = false;                                // GUARDED_BY(mutex)
    std::thread thread;
    std::thread::id threadId; // written before the client is handed out
};

RPCClient::RPCClient(int proxyType, bool connected)
    : m_impl(std::make_unique<Impl>(proxyType, connected))
{
}

RPCClient::~RPCClient() { m_impl->stop(); }

int RPCClient::proxyType() const { return m_impl->proxyType; }

bool RPCClient::isConnected() const { return m_impl->connected.load(std::memory_order_acquire); }

void RPCClient::setConnected(bool connected)
{
    m_impl->connected.store(connected, std::memory_order_release);
}

// Numbers come from one counter, unsubscribes included: a first subscribe returns 1, and an
// unsubscribe with seq 1 that follows returns 2 and removes entry 1. An unsubscribe's own callback
// is not kept, and one with an unknown seq is still recorded and numbered.
int64_t RPCClient::emitSubscribe(const std::string& method, const bson::BSONObj& params,
                                 ReplyCallback callback)
{
    Impl& d = *m_impl;
    const bool isUnsubscribe = method == kUnsubscribeMethod;
    // Matches no entry, as numbers start at 1, so an unsubscribe without a numeric seq ends
    // nothing.
    int64_t ended = -1;
    if (isUnsubscribe) {
        const bson::BSONElement seq = params["seq"];
        if (seq.isNumber())
            ended = seq.numberLong();
        else
            QZ_LOG_FMT(g_KPStdLogger, WARN, "[net] unsubscribe without a numeric seq: {0}",
                       params.toString());
    }

    ReplyCallback released; // destroyed after the lock, with `callback`
    std::unique_lock<std::mutex> lock(d.mutex);
    const int64_t seq = ++d.nextSeq;
    // The request is recorded whether or not the client is connected, with the state of that
    // moment. isConnected() reads an atomic and takes no lock, so it can be called with the mutex
    // held.
    d.sent.push_back(TRequest{seq, method, params, isConnected()});
    d.requestAdded.notify_all();
    if (!isUnsubscribe) {
        auto pending = std::make_shared<Impl::Pending>();
        pending->callback = std::move(callback);
        d.live.emplace(seq, std::move(pending));
        return seq;
    }

    auto it = d.live.find(ended);
    if (it == d.live.end())
        return seq;
    std::shared_ptr<Impl::Pending> pending = std::move(it->second);
    d.live.erase(it);
    // Set before the wait, which frees the mutex: run() then cannot start another queued reply of
    // this sequence.
    pending->active = false;
    // The client's own thread must not wait: if this callback is the one running, it could not
    // return and the wait would never end.
    if (std::this_thread::get_id() != d.threadId)
        d.runEnded.wait(lock, [&] { return d.running != pending.get(); });
    if (d.running == pending.get())
        pending->releaseOnReturn = true; // we are inside that very callback
    else
        released.swap(pending->callback);
    lock.unlock();
    return seq;
}

std::vector<RPCClient::TRequest> RPCClient::requests() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->sent;
}

void RPCClient::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->sent.clear();
}

// match runs with the mutex held, so it must not call back into this client. Requests already
// recorded are checked before the first wait, so even a zero bound finds one that is there.
bool RPCClient::waitForRequest(const std::function<bool(const TRequest&)>& match,
                               std::chrono::milliseconds bound, TRequest* found)
{
    Impl& d = *m_impl;
    std::unique_lock<std::mutex> lock(d.mutex);
    size_t checked = 0;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (d.sent.size() < checked) // cleared meanwhile
            checked = 0;
        for (; checked < d.sent.size(); ++checked) {
            if (match(d.sent[checked])) {
                if (found)
                    *found = d.sent[checked];
                return true;
            }
        }
        // A request recorded right at the deadline leaves checked short of the size; the loop then
        // goes round once more to test it.
        if (d.requestAdded.wait_until(lock, deadline) == std::cv_status::timeout &&
            checked == d.sent.size())
            return false;
    }
}

// True means queued, not delivered: an unsubscribe before the reply's turn still drops it.
bool RPCClient::deliverReply(int64_t seq, const bson::BSONObj& result, const bson::BSONObj& error,
                             bool flag)
{
    Impl& d = *m_impl;
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.live.find(seq);
    if (it == d.live.end() || d.stopping)
        return false;
    d.replies.push_back(Impl::Reply{it->second, result, error, flag});
    d.wake.notify_one();
    return true;
}

void RPCClient::waitIdle()
{
    Impl& d = *m_impl;
    // During a callback running stays set until it returns, so waiting here would block for ever.
    if (std::this_thread::get_id() == d.threadId)
        return;
    std::unique_lock<std::mutex> lock(d.mutex);
    d.idle.wait(lock, [&] { return d.stopping || (d.replies.empty() && d.running == nullptr); });
}

std::vector<int64_t> RPCClient::liveSubscriptions() const
{
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    std::vector<int64_t> result;
    result.reserve(m_impl->live.size());
    // The map is ordered by sequence number, so the result is ascending, oldest subscription
    // first.
    for (const auto& entry : m_impl->live)
        result.push_back(entry.first);
    return result;
}

} // namespace net
