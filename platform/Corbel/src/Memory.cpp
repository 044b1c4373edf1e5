// Handles, pointer blocks, memory operations and C-style allocation.
// Callers are single-threaded (Quadrel runs on its host's UI thread), so the
// counters and the last error are plain globals.
#include "Corbel.h"
#include "CorbelTestHooks.h"

#include <cstdlib>
#include <cstring>

namespace {

// A handle points at m_data of its master record, so the record is found again
// from the handle; the magic word catches pointers that are not our handles.
struct MasterRecord {
    // Must stay the first member: the address of this field is the handle itself, and RecordOf
    // casts it straight back to the record.
    char* m_data;
    // The size the caller asked for, so it can be 0 although one byte is really allocated.
    size_t m_size;
    uint32_t m_magic;
};
constexpr uint32_t kHandleMagic = 0x48444C43; // "CLDH"
static_assert(offsetof(MasterRecord, m_data) == 0, "a handle is the address of its master pointer");

int16_t g_lastError = kBMNoError;
long g_liveBlocks = 0;
// Allocations left until the one that fails; 0 means none is due.
long g_failCountdown = 0;
bool g_failAll = false;

// Counts down one step per call. With g_failCountdown at 2, the first call leaves 1 and passes,
// the second reaches 0 and is refused, and later calls pass because 0 no longer counts. While
// g_failAll is set, the countdown stands still.
bool AllocationRefused()
{
    if (g_failAll)
        return true;
    if (g_failCountdown > 0 && --g_failCountdown == 0)
        return true;
    return false;
}

MasterRecord* RecordOf(Handle handle)
{
    auto* record = reinterpret_cast<MasterRecord*>(handle);
    return record && record->m_magic == kHandleMagic ? record : nullptr;
}

void* RawAllocate(size_t size, bool zero)
{
    if (AllocationRefused())
        return nullptr;
    // malloc(0) may return null, which callers would take for a failure, so an empty block still
    // gets one byte.
    void* block = std::malloc(size ? size : 1);
    if (block && zero)
        std::memset(block, 0, size);
    return block;
}

} // namespace

CORBELAPI Handle BMAllocateHandle(size_t size, uint32_t flags)
{
    auto* record = static_cast<MasterRecord*>(std::malloc(sizeof(MasterRecord)));
    // Only the data goes through RawAllocate, so a handle counts as one allocation for the failure
    // hooks although it takes two mallocs.
    char* data = record ? static_cast<char*>(RawAllocate(size, flags & kBMZeroFill)) : nullptr;
    if (!data) {
        std::free(record);
        g_lastError = kBMMemFull;
        return nullptr;
    }
    *record = {data, size, kHandleMagic};
    ++g_liveBlocks;
    g_lastError = kBMNoError;
    // The caller gets the address inside the record, not the data. The data can therefore move in
    // BMReallocHandle while the handle stays valid.
    return &record->m_data;
}

CORBELAPI int16_t BMReallocHandle(Handle handle, size_t size)
{
    MasterRecord* record = RecordOf(handle);
    if (!record)
        return g_lastError = kBMBadHandle;
    // Only growth can be refused by the hooks; shrinking or keeping the size does not use up a
    // countdown step.
    if (size > record->m_size && AllocationRefused())
        return g_lastError = kBMMemFull;
    // The result is held apart from the record: when realloc fails, the old block is still alive
    // and the handle keeps its data and size. Size 0 becomes 1 because realloc to 0 may free the
    // block and return null.
    auto* data = static_cast<char*>(std::realloc(record->m_data, size ? size : 1));
    if (!data)
        return g_lastError = kBMMemFull;
    // Growing from 10 to 16 bytes clears bytes 10 to 15. This needs the old m_size, so it comes
    // before the update below.
    if (size > record->m_size)
        std::memset(data + record->m_size, 0, size - record->m_size);
    record->m_data = data;
    record->m_size = size;
    return g_lastError = kBMNoError;
}

CORBELAPI size_t BMGetHandleSize(Handle handle)
{
    MasterRecord* record = RecordOf(handle);
    return record ? record->m_size : 0;
}

CORBELAPI void BMKillHandle(Handle handle)
{
    MasterRecord* record = RecordOf(handle);
    if (!record)
        return;
    record->m_magic = 0;
    std::free(record->m_data);
    std::free(record);
    --g_liveBlocks;
}

CORBELAPI void* BMAllocatePtr(size_t size, uint32_t flags)
{
    void* block = RawAllocate(size, flags & kBMZeroFill);
    g_lastError = block ? kBMNoError : kBMMemFull;
    if (block)
        ++g_liveBlocks;
    return block;
}

CORBELAPI void BMKillPtr(void* block)
{
    // Null returns early to keep the live count right, since free would accept it but the
    // decrement would still run.
    if (!block)
        return;
    std::free(block);
    --g_liveBlocks;
}

CORBELAPI int16_t BMError()
{
    return g_lastError;
}

CORBELAPI void BNFillMemory(void* destination, size_t size, uint8_t value)
{
    if (destination && size)
        std::memset(destination, value, size);
}

CORBELAPI void BNCopyMemory(const void* source, void* destination, size_t size)
{
    if (source && destination && size)
        std::memcpy(destination, source, size);
}

CORBELAPI void BNMoveMemory(const void* source, void* destination, size_t size)
{
    if (source && destination && size)
        std::memmove(destination, source, size);
}

CORBELAPI int BNCompareMemory(const void* a, const void* b, size_t size)
{
    // With size 0 the pointers are not looked at and the blocks count as equal.
    return size ? std::memcmp(a, b, size) : 0;
}

CORBELAPI void* Qx_malloc(size_t size)
{
    // Shares the pointer-block path, so it also sets BMError, counts as a live block and obeys the
    // failure hooks.
    return BMAllocatePtr(size, 0);
}

CORBELAPI void Qx_free(void* block)
{
    BMKillPtr(block);
}

CORBELAPI long CorbelLiveBlocks()
{
    return g_liveBlocks;
}

CORBELAPI void CorbelFailAllocation(long nth)
{
    g_failCountdown = nth > 0 ? nth : 0;
}

CORBELAPI void CorbelFailAllAllocations(BOOL fail)
{
    g_failAll = fail != FALSE;
}
