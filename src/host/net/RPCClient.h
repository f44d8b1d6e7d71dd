#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bson/BSONObj.h"
#include "host/utils/HostExport.h"

namespace net {

// The RPC client of one proxy kind (shared; see se::getProxyClient).
//
// Requests. emitSubscribe records the request and returns a new sequence
// (1, 2, 3 ... per client). The callback of any method but "unsubscribe" is
// kept, with what is bound into it, until an "unsubscribe" request whose
// document's "seq" (a number) names that sequence; the callback of an
// "unsubscribe" itself is dropped at once (its replies are not delivered).
//
// Replies run on the client's own thread, one at a time, in the order they
// were queued. Once the "unsubscribe" call returns, the ended callback is
// never called again and has been released, even when its reply was
// running on the client's thread at that moment: the call waits for it,
// unless it is made on the client's thread itself (from inside a reply
// callback), where the callback is released as soon as it returns. So do
// not send the "unsubscribe" while holding a lock that the reply callback
// takes.
//
// This stand-in has no transport: the host or a test plays the proxy with
// setConnected and deliverReply. All members are thread-safe.
class QZ_HOST_API RPCClient {
public:
    using ReplyCallback =
        std::function<void(const bson::BSONObj& result, const bson::BSONObj& error, bool flag)>;

    // One request as the client sent it.
    struct TRequest {
        int64_t seq = 0;
        std::string method;
        bson::BSONObj params;
        bool whileConnected = false; // isConnected() when it was sent
    };

    explicit RPCClient(int proxyType = 0, bool connected = true);
    // Joins the client's thread; replies not yet run are dropped.
    ~RPCClient();
    RPCClient(const RPCClient&) = delete;
    RPCClient& operator=(const RPCClient&) = delete;

    int proxyType() const;
    // True when the client can send now.
    bool isConnected() const;

    int64_t emitSubscribe(const std::string& method, const bson::BSONObj& params,
                          ReplyCallback callback);

    // --- Host and test entries ---------------------------------------------

    void setConnected(bool connected);
    // Every request seen, in sending order.
    std::vector<TRequest> requests() const;
    void clearRequests();
    // Waits up to bound for a request (already sent or sent meanwhile) that
    // match accepts; copies it to *found when given.
    bool waitForRequest(const std::function<bool(const TRequest&)>& match,
                        std::chrono::milliseconds bound, TRequest* found = nullptr);
    // Queues one reply of sequence seq for the client's thread. False (and
    // nothing queued) when seq is not live; a reply queued before its
    // sequence ended is dropped, not delivered.
    bool deliverReply(int64_t seq, const bson::BSONObj& result,
                      const bson::BSONObj& error = bson::BSONObj(), bool flag = false);
    // Blocks until every queued reply has run. Returns at once on the
    // client's own thread.
    void waitIdle();
    // Sequences whose callbacks are kept, ascending.
    std::vector<int64_t> liveSubscriptions() const;

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace net
