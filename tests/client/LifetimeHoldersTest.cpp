// A handle or a quota manager that outlives the client which issued its ids
// cancels nothing when it goes, not even in a later client, whose ids start
// at 1 again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/CGgtQuotaManager.h"
#include "client/LifetimeTestSupport.h"

namespace {

using namespace lifetimetest;

// What a holder of the first client holds; release() lets it go.
struct THolder {
    // Copies of this function share the one held object, so calling any of them releases it, and a
    // second call finds nothing left to release.
    std::function<void()> release;
};

class LifetimeHoldersTest : public LifetimeTest {
protected:
    THolder holdPriceHandle()
    {
        // The handle sits in a shared slot that the closure captures. After this method returns,
        // only that slot keeps it here, so emptying the slot gives up this holder's reference.
        auto handle = std::make_shared<Orv::CQuoteRequestPtr>(Orv::CQuoteRequest::makeRequest(
            kPriceMarket, kPriceCode, Orv::PriceCallback(), false, Orv::eSubscribeTypeDefault));
        // The whole test rests on this id: the later client hands out 1 again, so a cancel by
        // number alone would hit the wrong subscription.
        EXPECT_EQ((*handle)->subId(), 1);
        return {[handle] { handle->reset(); }};
    }

    THolder holdNeeqHandle()
    {
        auto handle = std::make_shared<Orv::CQuoteRequestPtr>(
            Orv::CQuoteRequest::makeNeeqRequest(kNeeqKey, Orv::NeeqCallback()));
        EXPECT_EQ((*handle)->subId(), 1);
        return {[handle] { handle->reset(); }};
    }

    THolder holdBlockHandle()
    {
        auto handle = std::make_shared<Orv::CQuoteRequestPtr>(
            Orv::CQuoteRequest::makeBlockRequest(kBlockKey, Orv::BlockCallback()));
        EXPECT_EQ((*handle)->subId(), 1);
        return {[handle] { handle->reset(); }};
    }

    THolder holdQuotaManager()
    {
        // std::function needs a closure that can be copied and a unique_ptr cannot be, hence the
        // shared_ptr around it. Resetting the inner pointer destroys the quota manager.
        auto quota = std::make_shared<std::unique_ptr<Orv::CGgtQuotaManager>>(
            new Orv::CGgtQuotaManager());
        (*quota)->initSub(); // ids 1 to 5, with force
        return {[quota] { quota->reset(); }};
    }

    // The later client's subscription that took id 1, and whether it is
    // still live.
    struct TLater {
        // Asks the quoter manager or the RPC client rather than the Orv client, so it shows what
        // is really still subscribed there.
        std::function<bool()> live;
        std::function<void()> cancel;
    };

    TLater laterPrice(bool force)
    {
        Orv::COndrel* client = m_client;
        const int64_t id = client->subscribe("SZ", "000001", Orv::PriceCallback(), force);
        EXPECT_EQ(id, 1);
        // The price handle is on SH 600000, so a count of 1 for SZ 000001 comes from this
        // subscription. The cancel passes the same force as the subscribe did.
        return {[] { return manager()->liveSubscriptionCount("SZ", "000001") == 1; },
                [client, id, force] { client->unsubscribe(id, force); }};
    }

    TLater laterNeeq()
    {
        Orv::COndrel* client = m_client;
        const int64_t id = client->subscribeNeeq(kOtherNeeqKey, Orv::NeeqCallback());
        EXPECT_EQ(id, 1);
        // liveRequest() takes the last request sent, so it has to be called right after the
        // subscribe, before anything else goes to this proxy.
        return {liveRequest(m_neeqRpc), [client, id] { client->unsubscribeNeeq(id); }};
    }

    TLater laterBlock()
    {
        Orv::COndrel* client = m_client;
        const int64_t id = client->subscribeBlock(QStringLiteral("SZ000001"), Orv::BlockCallback());
        EXPECT_EQ(id, 1);
        return {liveRequest(m_blockRpc), [client, id] { client->unsubscribeBlock(id); }};
    }

    // Whether the request the proxy was sent last is still live.
    static std::function<bool()> liveRequest(const boost::shared_ptr<net::RPCClient>& rpc)
    {
        const std::vector<net::RPCClient::TRequest> sent = rpc->requests();
        // The seq is fixed now, so requests sent later do not change which one is watched; -1
        // marks that none was sent.
        const int64_t seq = sent.empty() ? -1 : sent.back().seq;
        return [rpc, seq] {
            for (int64_t live : rpc->liveSubscriptions())
                if (live == seq)
                    return true;
            return false;
        };
    }
};

TEST_F(LifetimeHoldersTest, HolderOutlivingItsClientLeavesTheNextClientsSubscriptionsAlone)
{
    struct Row {
        const char* name;
        std::function<THolder()> hold;
        std::function<TLater()> later;
    };
    const std::function<THolder()> priceHandle = [this] { return holdPriceHandle(); };
    const std::function<TLater()> neeq = [this] { return laterNeeq(); };
    const std::function<TLater()> block = [this] { return laterBlock(); };
    // The rows pair a holder with a later subscription of the same or another family, because a
    // stale id 1 could also match an entry of a different family.
    const Row rows[] = {
        {"price handle, later price", priceHandle, [this] { return laterPrice(false); }},
        {"price handle, later NEEQ", priceHandle, neeq},
        {"price handle, later block", priceHandle, block},
        {"NEEQ handle, later NEEQ", [this] { return holdNeeqHandle(); }, neeq},
        {"block handle, later block", [this] { return holdBlockHandle(); }, block},
        {"quota manager, later forced price", [this] { return holdQuotaManager(); },
         [this] { return laterPrice(true); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the client left by SetUp or by the row before, so that the holder's ids start at 1
        // in a fresh one.
        releaseClient();
        registerClient(); // ids start at 1 in every client
        THolder holder = row.hold();
        releaseClient();
        registerClient();
        const TLater later = row.later();
        // Checked before the release as well; otherwise a subscription that never became live
        // would be blamed on the holder.
        ASSERT_TRUE(later.live());

        holder.release();
        manager()->waitIdle();
        EXPECT_TRUE(later.live()) << "the holder cancelled a subscription of a later client";

        // Ends this row's subscription while its client still lives, so the next row does not
        // start with it on the shared key.
        later.cancel();
    }
}

}  // namespace
