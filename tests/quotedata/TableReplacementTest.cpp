// An item replaced in a request table is destroyed, with everything its
// callbacks hold, only once the table is unlocked: the table's other users
// never wait behind a slow destructor.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "quotedata/TRequestItemTable.h"
#include "support/Latch.h"
#include "support/Wait.h"

namespace {

using qztest::JoiningThread;
using qztest::Latch;
using Orv::RequestBlockItemPtr;
using Orv::TRequestBlockItem;

constexpr std::chrono::seconds kBound(10);
// Far longer than any table operation takes when it does not wait.
constexpr std::chrono::seconds kOperationBound(2);

// State bound into a callback whose destructor blocks until released.
class SlowToDestroy {
public:
    SlowToDestroy(Latch& entered, Latch& release) : m_entered(entered), m_release(release) {}
    ~SlowToDestroy()
    {
        m_entered.open();
        m_release.wait(kBound);
    }

private:
    Latch& m_entered;
    Latch& m_release;
};

TEST(TableReplacementTest, ReplacedItemGoesWithTheTableUnlocked)
{
    Orv::TRequestBlockTable table;
    Latch entered;
    Latch release;
    {
        const RequestBlockItemPtr replaced = boost::make_shared<TRequestBlockItem>("SH");
        const auto state = std::make_shared<SlowToDestroy>(entered, release);
        replaced->addCallback(1, [state](kpservice::CBlockTradeDataPtr, const std::string&) {});
        table.setItem("SH", replaced);
        table.setItem("SZ", boost::make_shared<TRequestBlockItem>("SZ"));
        table.setCode(1, "SZ");
    }

    JoiningThread replacer([&table] {
        table.setItem("SH", boost::make_shared<TRequestBlockItem>("SH"));
    });
    ASSERT_TRUE(entered.wait(kBound));

    // While the replaced item's destructor is blocked, each other operation
    // of the table, on a thread of its own.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"getItem", [&table] { EXPECT_TRUE(table.getItem("SZ")); }},
        {"getCode", [&table] {
             QString code;
             EXPECT_TRUE(table.getCode(1, code));
         }},
        // "BJ" may have come meanwhile, from the getOrInsertItem below.
        {"getItems", [&table] { EXPECT_GE(table.getItems().size(), 2); }},
        {"getOrInsertItem",
         [&table] { table.getOrInsertItem("BJ", boost::make_shared<TRequestBlockItem>("BJ")); }},
        {"setCode", [&table] { table.setCode(2, "SZ"); }},
        {"removeCode", [&table] { table.removeCode(3); }},
    };
    std::vector<std::unique_ptr<Latch>> done;
    std::vector<JoiningThread> threads;
    for (const auto& operation : operations) {
        done.push_back(std::make_unique<Latch>());
        Latch* finished = done.back().get();
        const std::function<void()> work = operation.second;
        threads.emplace_back([work, finished] {
            work();
            finished->open();
        });
    }
    qztest::waitUntil(
        [&done] {
            for (const std::unique_ptr<Latch>& finished : done)
                if (!finished->isOpen())
                    return false;
            return true;
        },
        kOperationBound);
    for (std::size_t i = 0; i < operations.size(); ++i)
        EXPECT_TRUE(done[i]->isOpen())
            << operations[i].first << " waited behind the replaced item's destructor";

    release.open();
    replacer.join();
    for (JoiningThread& thread : threads)
        thread.join();
    EXPECT_TRUE(table.getItem("SH"));
}

}  // namespace
