// Tables of shared GDI objects: the brush cache keyed by pattern bytes, and a
// spare table of 16-byte entries that lives from QuadrelInit to QuadrelExit.
// Released entries gather at the front so the most recent survive compaction.
#include "QuadrelPrivate.h"

#include <algorithm>

// Keeps GDI objects for reuse and counts how many selections hold each one. An entry whose count
// falls to zero stays findable until AddCacheEntry needs its slot or CompactCacheTable deletes it.
// Releasing, compacting and resizing move entries, so an index or entry pointer must not be kept
// across those calls.
GdiCacheTable* BrushCache = nullptr;
GdiCacheTable* PenCache = nullptr;

namespace {

GdiCacheTable* g_SpareCache = nullptr;
constexpr int32_t kSpareEntrySize = 16;

GdiCacheTable* NewCacheTable(int32_t entrySize)
{
    // The zero fill also sets the count to 0.
    auto* table = static_cast<GdiCacheTable*>(BMAllocatePtr(sizeof(GdiCacheTable), kBMZeroFill));
    if (!table || BMError() != kBMNoError)
        return nullptr;
    table->entries = BMAllocateHandle(static_cast<size_t>(entrySize) * kCacheStep, kBMZeroFill);
    if (!table->entries || BMError() != kBMNoError) {
        BMKillPtr(table);
        return nullptr;
    }
    table->entrySize = entrySize;
    table->capacity = kCacheStep;
    return table;
}

void DeleteCacheTable(GdiCacheTable*& table)
{
    if (!table)
        return;
    // Entries may be read as GdiCacheEntry only when the sizes agree; other tables just lose their
    // memory.
    if (table->entrySize == sizeof(GdiCacheEntry))
        for (int32_t i = 0; i < table->count; ++i)
            DeleteObject(CacheEntries(table)[i].object);
    BMKillHandle(table->entries);
    BMKillPtr(table);
    // Clears the caller's global through the reference, so lookups find no table and a second
    // delete does nothing.
    table = nullptr;
}

} // namespace

GdiCacheEntry* CacheEntries(GdiCacheTable* table)
{
    return reinterpret_cast<GdiCacheEntry*>(*table->entries);
}

bool CreateGdiCaches()
{
    if (!g_SpareCache)
        g_SpareCache = NewCacheTable(kSpareEntrySize);
    if (!BrushCache)
        BrushCache = NewCacheTable(sizeof(GdiCacheEntry));
    return BrushCache != nullptr;
}

void DeleteGdiCaches()
{
    DeleteCacheTable(BrushCache);
    DeleteCacheTable(PenCache);
    DeleteCacheTable(g_SpareCache);
}

bool ResizeCacheTable(GdiCacheTable* table, int32_t capacity, int32_t count)
{
    int32_t wanted = capacity;
    // Changes by one step at most. Shrinking leaves at least four free slots, so the next
    // additions do not grow it again: with a step of 10, capacity 30 drops to 20 at 16 entries or
    // fewer.
    if (count + 1 > capacity)
        wanted = capacity + kCacheStep;
    else if (capacity > kCacheStep && count < capacity - kCacheStep - 3)
        wanted = capacity - kCacheStep;
    if (wanted == table->capacity)
        return true;
    if (BMReallocHandle(table->entries, static_cast<size_t>(table->entrySize) * wanted) != kBMNoError)
        return false;
    table->capacity = wanted;
    return true;
}

bool ReleaseCacheEntry(GdiCacheTable* table, int32_t index, int32_t* follow)
{
    if (!table || index < 0 || index >= table->count)
        return false;
    GdiCacheEntry* entries = CacheEntries(table);
    if (--entries[index].useCount > 0 || index == 0)
        return false;
    GdiCacheEntry released = entries[index];
    // Moves the released entry to the front: A B C D with index 3 becomes D A B C. A followed
    // index 3 turns into 0, and 1 into 2.
    BNMoveMemory(entries, entries + 1, sizeof(GdiCacheEntry) * index);
    entries[0] = released;
    if (follow && *follow >= 0 && *follow <= index)
        *follow = *follow == index ? 0 : *follow + 1;
    // True asks the caller to compact; nothing is deleted here.
    return table->capacity > 3 * kCacheStep;
}

bool AddCacheEntry(GdiCacheTable* table, const GdiCacheEntry& entry)
{
    if (!table)
        return false;
    if (table->count >= table->capacity) {
        // Searches from the back, since recently released entries sit at the front.
        for (int32_t i = table->count - 1; i >= 0; --i) {
            GdiCacheEntry& unused = CacheEntries(table)[i];
            if (unused.useCount == 0) {
                DeleteObject(unused.object);
                unused = entry;
                return true;
            }
        }
        if (!ResizeCacheTable(table, table->capacity, table->count))
            return false;
    }
    // Fetched anew, because resizing may have moved the block.
    CacheEntries(table)[table->count++] = entry;
    return true;
}

void CompactCacheTable(GdiCacheTable* table)
{
    if (!table)
        return;
    GdiCacheEntry* entries = CacheEntries(table);
    // The first two entries stay even when unused. Use counts 0 0 0 2 0 1 leave 0 0 2 1.
    int32_t kept = std::min<int32_t>(2, table->count);
    for (int32_t i = kept; i < table->count; ++i) {
        if (entries[i].useCount == 0)
            DeleteObject(entries[i].object);
        else
            entries[kept++] = entries[i];
    }
    table->count = kept;
    ResizeCacheTable(table, table->capacity, table->count);
}

int32_t FindCacheObject(GdiCacheTable* table, HGDIOBJ object)
{
    if (!table || !object)
        return -1;
    for (int32_t i = 0; i < table->count; ++i)
        if (CacheEntries(table)[i].object == object)
            return i;
    return -1;
}
