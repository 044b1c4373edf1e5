// The cache tables' growth, shrinking, release order and compaction.
#include "CoreTestSupport.h"
#include "CorbelTestHooks.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A brush table of the given capacity holding entries with these use counts;
// each entry's key byte 0 is its position, so order can be checked.
class CacheTableTest : public ::testing::Test
{
protected:
    void TearDown() override { Clear(); }
    // The table owns its brushes, so a test must not delete one that is still listed. Resetting
    // the table lets Fill run several times in one test.
    void Clear()
    {
        if (m_table.entries) {
            for (int32_t i = 0; i < m_table.count; ++i)
                DeleteObject(CacheEntries(&m_table)[i].object);
            BMKillHandle(m_table.entries);
        }
        m_table = GdiCacheTable{};
    }
    // Builds the table directly instead of adding entries one by one, so a test can start from any
    // mix of use counts. The capacity must be at least the number of counts given.
    void Fill(int32_t capacity, const std::vector<int32_t>& useCounts)
    {
        Clear();
        m_table.entrySize = sizeof(GdiCacheEntry);
        m_table.capacity = capacity;
        m_table.entries = BMAllocateHandle(sizeof(GdiCacheEntry) * capacity, kBMZeroFill);
        for (int32_t i = 0; i < static_cast<int32_t>(useCounts.size()); ++i) {
            GdiCacheEntry& e = CacheEntries(&m_table)[i];
            e.object = CreateSolidBrush(RGB(i, 0, 0));
            e.useCount = useCounts[i];
            e.key[0] = static_cast<uint8_t>(i);
        }
        m_table.count = static_cast<int32_t>(useCounts.size());
    }
    std::vector<int> Order()
    {
        std::vector<int> order;
        for (int32_t i = 0; i < m_table.count; ++i)
            order.push_back(CacheEntries(&m_table)[i].key[0]);
        return order;
    }

    GdiCacheTable m_table{};
};

TEST_F(CacheTableTest, ResizeGrowsOrShrinksByOneStep)
{
    // The step is 20 entries. A full table grows by one step (20 of 20 becomes 40), 16 of 40
    // shrinks while 17 of 40 stays, and 20 is the smallest size. With 30 of 80 the table goes to
    // 60, not straight to 40.
    const struct {
        int32_t capacity, count, expected;
    } cases[] = {{80, 30, 60}, {20, 20, 40}, {20, 19, 20}, {20, 0, 20}, {40, 16, 20}, {40, 17, 40}, {60, 59, 60},
                 {60, 60, 80}};
    for (const auto& c : cases) {
        // The table itself is empty; the count under test is passed as an argument.
        Fill(c.capacity, {});
        EXPECT_TRUE(ResizeCacheTable(&m_table, c.capacity, c.count));
        EXPECT_EQ(c.expected, m_table.capacity) << c.capacity << "/" << c.count;
        EXPECT_EQ(sizeof(GdiCacheEntry) * c.expected, BMGetHandleSize(m_table.entries));
    }
}

TEST_F(CacheTableTest, AFailedGrowthKeepsTheOldTable)
{
    // A full table of 20 would normally grow to 40, so the resize has to allocate and meets the
    // forced failure.
    Fill(20, std::vector<int32_t>(20, 1));
    CorbelFailAllocation(1);
    EXPECT_FALSE(ResizeCacheTable(&m_table, 20, 20));
    CorbelFailAllocation(0);
    EXPECT_EQ(20, m_table.capacity);
    EXPECT_EQ(sizeof(GdiCacheEntry) * 20, BMGetHandleSize(m_table.entries));
}

TEST_F(CacheTableTest, ReleasingTheLastUseMovesTheEntryToTheFront)
{
    Fill(20, {1, 1, 2, 1, 1});
    // Entry 3 goes to the front and entries 0 to 2 move back one place, so the held index 1
    // becomes 2. Entry 4 lies behind the gap and stays.
    int32_t follow = 1;
    EXPECT_FALSE(ReleaseCacheEntry(&m_table, 3, &follow));
    EXPECT_EQ((std::vector<int>{3, 0, 1, 2, 4}), Order());
    EXPECT_EQ(2, follow) << "a held index follows its entry";
    EXPECT_EQ(0, CacheEntries(&m_table)[0].useCount);

    // Position 3 now holds entry 2, whose count drops from 2 to 1, so nothing moves.
    EXPECT_FALSE(ReleaseCacheEntry(&m_table, 3, &follow)); // entry 2 still has a use
    EXPECT_EQ((std::vector<int>{3, 0, 1, 2, 4}), Order());
    EXPECT_EQ(1, CacheEntries(&m_table)[3].useCount);

    // When the held index is the released entry itself, it becomes 0.
    follow = 4;
    EXPECT_FALSE(ReleaseCacheEntry(&m_table, 4, &follow));
    EXPECT_EQ(0, follow);
    EXPECT_EQ((std::vector<int>{4, 3, 0, 1, 2}), Order());
}

TEST_F(CacheTableTest, ReleaseAsksForCompactionOnlyInLargeTables)
{
    // Three entries are used both times and only the capacity differs: 80 asks for compaction, 60
    // does not.
    Fill(80, {1, 1, 1});
    EXPECT_TRUE(ReleaseCacheEntry(&m_table, 2, nullptr));
    Fill(60, {1, 1, 1});
    EXPECT_FALSE(ReleaseCacheEntry(&m_table, 2, nullptr));
}

TEST_F(CacheTableTest, CompactionDropsUnusedEntriesAfterTheFirstTwo)
{
    // Positions 0, 1, 2, 3 and 6 are unused. The first two stay for reuse, 2, 3 and 6 are dropped,
    // and the used entries keep their order.
    Fill(80, {0, 0, 0, 0, 1, 2, 0, 1, 1});
    // The handles are saved first because compaction removes the entries that hold them.
    std::vector<HGDIOBJ> objects;
    for (int32_t i = 0; i < m_table.count; ++i)
        objects.push_back(CacheEntries(&m_table)[i].object);
    CompactCacheTable(&m_table);
    EXPECT_EQ((std::vector<int>{0, 1, 4, 5, 7, 8}), Order());
    EXPECT_EQ(0u, GetObjectType(objects[2]));
    EXPECT_EQ(0u, GetObjectType(objects[3]));
    EXPECT_EQ(0u, GetObjectType(objects[6]));
    EXPECT_NE(0u, GetObjectType(objects[0]));
    // Six entries would fit in 20, but each resize takes a single step, from 80 to 60.
    EXPECT_EQ(60, m_table.capacity) << "the table shrinks after compaction";
}

TEST_F(CacheTableTest, AddReplacesTheLastUnusedEntryOfAFullTable)
{
    Fill(20, std::vector<int32_t>(20, 1));
    // Two candidates are free. A release moves an entry to the front, so the unused one nearest
    // the end is the one released earlier, and position 9 is taken instead of 5.
    CacheEntries(&m_table)[5].useCount = 0;
    CacheEntries(&m_table)[9].useCount = 0;
    HGDIOBJ replaced = CacheEntries(&m_table)[9].object;
    GdiCacheEntry fresh{CreateSolidBrush(RGB(9, 9, 9)), 1, {99}};
    ASSERT_TRUE(AddCacheEntry(&m_table, fresh));
    EXPECT_EQ(20, m_table.count);
    EXPECT_EQ(99, CacheEntries(&m_table)[9].key[0]);
    // The table deletes the brush it replaces and takes over the new one, which Clear deletes
    // later.
    EXPECT_EQ(0u, GetObjectType(replaced));

    // With no unused entry left, the table must grow from 20 to 40, and the new entry goes to the
    // end, at index 20.
    CacheEntries(&m_table)[5].useCount = 1;
    GdiCacheEntry another{CreateSolidBrush(RGB(8, 8, 8)), 1, {98}};
    ASSERT_TRUE(AddCacheEntry(&m_table, another));
    EXPECT_EQ(21, m_table.count);
    EXPECT_EQ(40, m_table.capacity);
    EXPECT_EQ(98, CacheEntries(&m_table)[20].key[0]);
}

TEST(GdiCachesTest, CreateAndDeleteLeaveNoBlocksBehind)
{
    long before = CorbelLiveBlocks();
    ASSERT_TRUE(CreateGdiCaches());
    EXPECT_EQ(20, BrushCache->capacity);
    EXPECT_EQ(nullptr, PenCache);
    EXPECT_EQ(before + 4, CorbelLiveBlocks()) << "two tables, each a record and its entries";
    // A use count of 0 does not matter here: deleting the caches must delete each listed brush as
    // well as the blocks.
    GdiCacheEntry entry{CreateSolidBrush(RGB(1, 2, 3)), 0, {}};
    AddCacheEntry(BrushCache, entry);
    DeleteGdiCaches();
    EXPECT_EQ(nullptr, BrushCache);
    EXPECT_EQ(0u, GetObjectType(entry.object));
    EXPECT_EQ(before, CorbelLiveBlocks());

    // When creation fails, BrushCache must stay null and no half-built table may remain. The
    // deletion that follows has nothing to free and must leave the block count unchanged.
    CorbelFailAllAllocations(TRUE);
    EXPECT_FALSE(CreateGdiCaches());
    CorbelFailAllAllocations(FALSE);
    EXPECT_EQ(nullptr, BrushCache);
    DeleteGdiCaches();
    EXPECT_EQ(before, CorbelLiveBlocks());
}

} // namespace
