#pragma once

// The RPC side shared by the client's NEEQ share-data and block-trade
// subscriptions: the gate their reply handlers pass to reach the client,
// the state of one "subscribeByCount" request, and sending or cancelling a
// request of an item. Internal to the library.

#include <atomic>
#include <cstdint>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "bson/bson.h"
#include "host/net/RPCClient.h"
#include "quotedata/CallGate.h"
#include "quotedata/TRequestItem.h"
#include "quotedata/quoteBson.h"

namespace Orv {

// Reply handlers reach the client through a gate (CallGate.h) that the
// client closes while it goes: closing waits for a running handler, and no
// handler starts afterwards.
template <class Work>
void runIfOpen(CCallGate& gate, const Work& work)
{
    CCallGate::TPass pass(gate);
    if (pass)
        work();
}

// One "subscribeByCount" request of an item, shared with its reply handler.
// A failing reply may come before emitSubscribe has returned the sequence;
// whichever of the sender and the reply comes second lets the item's
// sequence go, and only if it is still this request's. Thread-safe.
struct TRpcRequest {
    // Until emitSubscribe has returned the sequence.
    static constexpr int64_t kPending = -200;
    // A failing reply came before emitSubscribe returned.
    static constexpr int64_t kFailedEarly = -300;

    std::atomic<int64_t> seq{kPending};
    // What emitSubscribe returned, once it has (0 before), and the proxy
    // kind of the RPC client it went through.
    std::atomic<int64_t> sentSeq{0};
    int proxyType = 0; // set before the request is sent
    // Raised by a failing reply: later replies are not delivered (a resend
    // of the item brings a new request).
    std::atomic<bool> ended{false};

    // emitSubscribe returned `sent` and the item holds it now.
    void markSent(int64_t sent, std::atomic<int64_t>& itemSeq)
    {
        sentSeq.store(sent);
        int64_t pending = kPending;
        if (!seq.compare_exchange_strong(pending, sent)) {
            // A failing reply beat the sender here: the request is over already.
            int64_t live = sent;
            itemSeq.compare_exchange_strong(live, kNoSubscription);
        }
    }

    // A failing reply of this request.
    void markFailed(std::atomic<int64_t>& itemSeq)
    {
        ended.store(true);
        int64_t known = kPending;
        if (seq.compare_exchange_strong(known, kFailedEarly))
            return; // the sender lets the item go once it knows the sequence
        // Only this request ends: a newer request of the item stays live.
        itemSeq.compare_exchange_strong(known, kNoSubscription);
    }
};

typedef boost::shared_ptr<TRpcRequest> RpcRequestPtr;

// Sends "subscribeByCount" with params; every reply runs
// handle(request, result, error, flag) while the gate is open. The item's
// sequence becomes the request's. What handle binds (the item) lives as long
// as the RPC client keeps the request.
template <class Handle>
void sendRpcSubscribe(net::RPCClient& client, const bson::BSONObj& params,
                      std::atomic<int64_t>& itemSeq, const boost::shared_ptr<CCallGate>& gate,
                      Handle handle)
{
    const RpcRequestPtr request = boost::make_shared<TRpcRequest>();
    request->proxyType = client.proxyType();
    const int64_t seq = client.emitSubscribe(
        "subscribeByCount", params,
        [gate, request, handle](const bson::BSONObj& result, const bson::BSONObj& error, bool flag) {
            runIfOpen(*gate, [&] { handle(request, result, error, flag); });
        });
    itemSeq.store(seq);
    request->markSent(seq, itemSeq);
}

// Sends "unsubscribe" for the item's live request, if any (its replies go to
// onReply while the gate is open); the item's sequence becomes -100.
template <class OnReply>
void cancelRpcSubscribe(net::RPCClient& client, std::atomic<int64_t>& itemSeq,
                        const boost::shared_ptr<CCallGate>& gate, OnReply onReply)
{
    const int64_t seq = itemSeq.load();
    if (seq == kNoSubscription)
        return;
    client.emitSubscribe(
        "unsubscribe", genUnsubscribeParam(seq),
        [gate, onReply](const bson::BSONObj& result, const bson::BSONObj& error, bool flag) {
            runIfOpen(*gate, [&] { onReply(result, error, flag); });
        });
    itemSeq.store(kNoSubscription);
}

}  // namespace Orv
