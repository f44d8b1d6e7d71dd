#include "quotedata/TRequestItemTable.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>
#include <gmock/gmock.h>

namespace {

using Orv::RequestBlockItemPtr;
using Orv::RequestItemPtr;
using Orv::RequestNeeqItemPtr;

// Items are built without a stock list: the table never looks inside them.
template <class ItemPtr>
ItemPtr newItem(const QString& code);
template <>
RequestItemPtr newItem<RequestItemPtr>(const QString& code)
{
    return boost::make_shared<Orv::TRequestItem>(code, false);
}
template <>
RequestNeeqItemPtr newItem<RequestNeeqItemPtr>(const QString& code)
{
    return boost::make_shared<Orv::TRequestNeeqItem>(code);
}
template <>
RequestBlockItemPtr newItem<RequestBlockItemPtr>(const QString& code)
{
    return boost::make_shared<Orv::TRequestBlockItem>(code);
}

template <class ItemPtr>
class RequestItemTableTest : public ::testing::Test {
protected:
    ItemPtr item(const char* code) { return newItem<ItemPtr>(QString::fromLatin1(code)); }
    Orv::TRequestItemTable<ItemPtr> m_table;
};

typedef ::testing::Types<RequestItemPtr, RequestNeeqItemPtr, RequestBlockItemPtr> ItemPtrKinds;
TYPED_TEST_SUITE(RequestItemTableTest, ItemPtrKinds);

TYPED_TEST(RequestItemTableTest, AbsentKeysAndIdsGiveNeutralAnswers)
{
    auto& table = this->m_table;
    EXPECT_FALSE(table.getItem(QStringLiteral("SH600000")));
    QString code = QStringLiteral("untouched");
    EXPECT_FALSE(table.getCode(1, code));
    EXPECT_EQ(code, QStringLiteral("untouched"));
    EXPECT_TRUE(table.getItems().isEmpty());
    table.removeCode(1);
    EXPECT_FALSE(table.getCode(1, code));
}

TYPED_TEST(RequestItemTableTest, ItemIsTheSameObjectAndASecondSetItemReplacesIt)
{
    auto& table = this->m_table;
    const TypeParam first = this->item("SH600000");
    const TypeParam second = this->item("SH600000");
    table.setItem(QStringLiteral("SH600000"), first);
    EXPECT_EQ(table.getItem(QStringLiteral("SH600000")), first);
    EXPECT_FALSE(table.getItem(QStringLiteral("SH600001")));
    EXPECT_FALSE(table.getItem(QStringLiteral("sh600000"))); // keys are exact

    table.setItem(QStringLiteral("SH600000"), second);
    EXPECT_EQ(table.getItem(QStringLiteral("SH600000")), second);
    EXPECT_EQ(table.getItems().size(), 1);
}

TYPED_TEST(RequestItemTableTest, ASecondSetCodeReplacesTheKeyOfTheId)
{
    auto& table = this->m_table;
    table.setCode(7, QStringLiteral("SH600000"));
    table.setCode(7, QStringLiteral("SZ000001"));
    table.setCode(8, QStringLiteral("SH600000"));
    QString code;
    ASSERT_TRUE(table.getCode(7, code));
    EXPECT_EQ(code, QStringLiteral("SZ000001"));
    ASSERT_TRUE(table.getCode(8, code));
    EXPECT_EQ(code, QStringLiteral("SH600000"));
}

TYPED_TEST(RequestItemTableTest, RemoveCodeDropsOnlyTheIdAndNeverTheItem)
{
    auto& table = this->m_table;
    const TypeParam item = this->item("SH600000");
    table.setItem(QStringLiteral("SH600000"), item);
    table.setCode(1, QStringLiteral("SH600000"));
    table.setCode(2, QStringLiteral("SH600000"));

    table.removeCode(3); // absent: nothing changes
    QString code;
    EXPECT_TRUE(table.getCode(1, code));
    EXPECT_TRUE(table.getCode(2, code));

    table.removeCode(1);
    code = QStringLiteral("before");
    EXPECT_FALSE(table.getCode(1, code));
    EXPECT_EQ(code, QStringLiteral("before"));
    EXPECT_TRUE(table.getCode(2, code));
    EXPECT_EQ(code, QStringLiteral("SH600000"));
    EXPECT_EQ(table.getItem(QStringLiteral("SH600000")), item);
    table.removeCode(1);
    EXPECT_EQ(table.getItems().size(), 1);
}

TYPED_TEST(RequestItemTableTest, NegativeIdsAreKeptAsTheSameNegativeKey)
{
    auto& table = this->m_table;
    const int32_t ids[] = {-1, -7, std::numeric_limits<int32_t>::min(),
                           std::numeric_limits<int32_t>::max(), 0};
    for (int32_t id : ids)
        table.setCode(id, QStringLiteral("K%1").arg(id));
    for (int32_t id : ids) {
        QString code;
        ASSERT_TRUE(table.getCode(id, code)) << id;
        EXPECT_EQ(code, QStringLiteral("K%1").arg(id));
    }
    table.removeCode(-7);
    QString code;
    EXPECT_FALSE(table.getCode(-7, code));
    EXPECT_TRUE(table.getCode(-1, code));
    EXPECT_TRUE(table.getCode(std::numeric_limits<int32_t>::min(), code));
}

TYPED_TEST(RequestItemTableTest, GetItemsIsASnapshotSharingTheItems)
{
    auto& table = this->m_table;
    const TypeParam a = this->item("SZ000001");
    const TypeParam b = this->item("SH600000");
    table.setItem(QStringLiteral("SZ000001"), a);
    table.setItem(QStringLiteral("SH600000"), b);

    const auto before = table.getItems();
    table.setItem(QStringLiteral("SH600001"), this->item("SH600001"));
    table.setItem(QStringLiteral("SH600000"), this->item("SH600000"));

    EXPECT_THAT(before.keys(), ::testing::ElementsAre(QStringLiteral("SH600000"), QStringLiteral("SZ000001")));
    EXPECT_EQ(before.value(QStringLiteral("SH600000")), b);
    EXPECT_FALSE(before.contains(QStringLiteral("SH600001")));
    EXPECT_EQ(table.getItems().size(), 3);

    // What a walker does to an item is seen through the table.
    before.value(QStringLiteral("SZ000001"))->addCallback(5, typename TypeParam::element_type::CallbackType());
    EXPECT_TRUE(table.getItem(QStringLiteral("SZ000001"))->hasCallback(5));
}

TYPED_TEST(RequestItemTableTest, GetOrInsertItemKeepsTheFirstItemOfAKey)
{
    auto& table = this->m_table;
    const TypeParam first = this->item("SH600000");
    const TypeParam later = this->item("SH600000");
    EXPECT_EQ(table.getOrInsertItem(QStringLiteral("SH600000"), first), first);
    EXPECT_EQ(table.getItem(QStringLiteral("SH600000")), first);
    EXPECT_EQ(table.getOrInsertItem(QStringLiteral("SH600000"), later), first);
    EXPECT_EQ(table.getItem(QStringLiteral("SH600000")), first);
    EXPECT_EQ(table.getItems().size(), 1);
}

// A reader that remembers what a key gave may keep the answer for as long
// as the generation stays; so every change of the items must raise it.
TYPED_TEST(RequestItemTableTest, GenerationRisesWithEveryChangeOfTheItemsAndOnlyThen)
{
    auto& table = this->m_table;
    const QString key = QStringLiteral("SH600000");
    const TypeParam first = this->item("SH600000");
    uint64_t seen = 99;
    EXPECT_FALSE(table.getItem(key, seen));
    EXPECT_EQ(seen, table.generation());

    const auto expectRaised = [&table](uint64_t& before, bool raised) {
        const uint64_t now = table.generation();
        EXPECT_EQ(now > before, raised) << "generation " << before << " -> " << now;
        EXPECT_GE(now, before);
        before = now;
    };
    uint64_t generation = table.generation();
    table.getOrInsertItem(key, first);
    expectRaised(generation, true);
    table.getOrInsertItem(key, this->item("SH600000"));
    expectRaised(generation, false);
    table.setItem(key, this->item("SH600000"));
    expectRaised(generation, true);
    table.setItem(QStringLiteral("SZ000001"), this->item("SZ000001"));
    expectRaised(generation, true);
    table.setCode(1, key);
    table.removeCode(1);
    table.getItems();
    expectRaised(generation, false);

    EXPECT_TRUE(table.getItem(key, seen));
    EXPECT_EQ(seen, generation);
}

// --- concurrency ------------------------------------------------------------

TEST(RequestItemTableConcurrency, FirstSubscribersOfAKeyOnManyThreadsShareOneItem)
{
    constexpr int kThreads = 8;
    constexpr int kKeys = 200;
    Orv::TRequestPriceTable table;
    std::atomic<bool> go{false};
    std::vector<std::vector<RequestItemPtr>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::vector<RequestItemPtr> mine;
            for (int k = 0; k < kKeys; ++k)
                mine.push_back(newItem<RequestItemPtr>(QStringLiteral("SH%1").arg(k)));
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            for (int k = 0; k < kKeys; ++k)
                got[t].push_back(table.getOrInsertItem(QStringLiteral("SH%1").arg(k), mine[k]));
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();

    for (int k = 0; k < kKeys; ++k) {
        const RequestItemPtr stored = table.getItem(QStringLiteral("SH%1").arg(k));
        ASSERT_TRUE(stored);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_EQ(got[t][k], stored) << "thread " << t << " key " << k;
    }
}

TEST(RequestItemTableConcurrency, OperationsFromManyThreadsAtOnce)
{
    constexpr int kRounds = 2000;
    constexpr int kKeys = 16;
    Orv::TRequestPriceTable table;
    std::vector<RequestItemPtr> items;
    for (int k = 0; k < kKeys; ++k)
        items.push_back(newItem<RequestItemPtr>(QStringLiteral("SZ%1").arg(k)));

    std::atomic<bool> go{false};
    std::atomic<int> failures{0};
    auto gate = [&go] {
        while (!go.load(std::memory_order_acquire))
            std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    // Subscribers: take an id, find or file the item, cancel.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            gate();
            for (int i = 0; i < kRounds; ++i) {
                const int32_t id = (t + 1) * 100000 + i;
                const QString key = items[i % kKeys]->m_code;
                table.setCode(id, key);
                if (!table.getItem(key))
                    table.setItem(key, items[i % kKeys]);
                QString found;
                if (!table.getCode(id, found) || found != key)
                    failures.fetch_add(1);
                if (table.getItem(found) != items[i % kKeys])
                    failures.fetch_add(1);
                table.removeCode(id);
                if (table.getCode(id, found))
                    failures.fetch_add(1);
            }
        });
    }
    // The stock-list walk and the reply path.
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            gate();
            for (int i = 0; i < kRounds; ++i) {
                const auto all = table.getItems();
                for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
                    if (!it.value() || it.value()->m_code != it.key())
                        failures.fetch_add(1);
                    (void)it.value()->isEmpty();
                }
                (void)table.getItem(items[i % kKeys]->m_code);
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures.load(), 0);
    const auto all = table.getItems();
    ASSERT_EQ(all.size(), kKeys);
    for (const RequestItemPtr& item : items)
        EXPECT_EQ(all.value(item->m_code), item);
    QString code;
    EXPECT_FALSE(table.getCode(100000, code));
}

} // namespace
