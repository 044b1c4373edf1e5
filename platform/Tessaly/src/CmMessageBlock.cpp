// Data blocks and the chain operations of message blocks. Reads and writes
// check the whole chain before they copy a byte, so a failed step leaves
// every position where it was.
#include "CmMessageBlock.h"
#include "CmT120Trace.h"

#include <cstring>
#include <new>

// The count starts at 0, so whoever creates a block holds no reference until AddReference makes it
// 1.
CCmDataBlock::CCmDataBlock(char* base, uint32_t length, bool owned)
    : m_lReference(0), m_dwLength(length), m_pBasePtr(base), m_bOwned(owned)
{
}

CCmDataBlock::~CCmDataBlock()
{
    if (m_bOwned)
        delete[] m_pBasePtr;
}

CCmDataBlock* CCmDataBlock::Create(uint32_t size)
{
    // Size 0 gives a valid block with a null base; a null result means that memory ran out.
    char* bytes = size ? new (std::nothrow) char[size] : nullptr;
    if (size && !bytes)
        return nullptr;
    CCmDataBlock* block = new (std::nothrow) CCmDataBlock(bytes, size, true);
    if (!block)
        delete[] bytes;
    return block;
}

CCmDataBlock* CCmDataBlock::Wrap(const void* data, uint32_t size)
{
    // The bytes stay the caller's and must outlive the block, since the destructor frees only
    // owned ones.
    return new (std::nothrow) CCmDataBlock(static_cast<char*>(const_cast<void*>(data)), size, false);
}

long CCmDataBlock::AddReference()
{
    return __atomic_add_fetch(&m_lReference, 1, __ATOMIC_ACQ_REL);
}

long CCmDataBlock::ReleaseReference()
{
    // The decision uses the value the atomic step returned: exactly one thread sees 0, and the
    // member may not be read again once the object is gone.
    long left = __atomic_sub_fetch(&m_lReference, 1, __ATOMIC_ACQ_REL);
    if (left == 0)
        delete this;
    return left;
}

CCmMessageBlock::CCmMessageBlock(uint32_t size, const char* data, uint32_t flags, uint32_t advanceWrite)
{
    m_Flag = flags;
    CCmDataBlock* dataBlock = nullptr;
    // DONT_DELETE with data uses the caller's memory in place; otherwise the block gets its own
    // storage, into which any data is copied.
    if (data && (flags & DONT_DELETE))
        dataBlock = CCmDataBlock::Wrap(data, size);
    else if (size)
        dataBlock = CCmDataBlock::Create(size);
    if (dataBlock && data && !(flags & DONT_DELETE))
        std::memcpy(dataBlock->GetBasePtr(), data, size);
    Reset_i(dataBlock);
    if (advanceWrite)
        AdvanceTopLevelWritePtr(advanceWrite);
}

void CCmMessageBlock::TraceAssert(const char* text)
{
    CCmT120Trace::instance()->trace_string(0, text);
}

uint32_t CCmMessageBlock::GetChainedLength() const
{
    uint32_t total = 0;
    for (const CCmMessageBlock* block = this; block; block = block->m_pNext)
        total += block->GetTopLevelLength();
    return total;
}

uint32_t CCmMessageBlock::GetChainedSpace() const
{
    uint32_t total = 0;
    for (const CCmMessageBlock* block = this; block; block = block->m_pNext)
        total += block->GetTopLevelSpace();
    return total;
}

CmResult CCmMessageBlock::Read(void* buffer, uint32_t count, bool advance)
{
    // With 3 and 5 readable bytes chained, a count of 6 takes 3 and 3 and leaves 2 if advancing; a
    // count of 9 fails here.
    if (count > GetChainedLength())
        return CM_ERROR_PARTIAL_DATA;
    char* target = static_cast<char*>(buffer);
    for (CCmMessageBlock* block = this; block && count; block = block->m_pNext) {
        uint32_t take = block->GetTopLevelLength();
        if (take > count)
            take = count;
        if (take == 0)
            continue;
        std::memcpy(target, block->m_pReadPtr, take);
        if (advance)
            block->m_pReadPtr += take;
        target += take;
        count -= take;
    }
    return CM_OK;
}

CmResult CCmMessageBlock::Write(const void* data, uint32_t count)
{
    if (count > GetChainedSpace())
        return CM_ERROR_PARTIAL_DATA;
    const char* source = static_cast<const char*>(data);
    // Filling starts at the head, so free space there is used before that of blocks appended
    // later.
    for (CCmMessageBlock* block = this; block && count; block = block->m_pNext) {
        uint32_t put = block->GetTopLevelSpace();
        if (put > count)
            put = count;
        if (put == 0)
            continue;
        std::memcpy(block->m_pWritePtr, source, put);
        block->m_pWritePtr += put;
        source += put;
        count -= put;
    }
    return CM_OK;
}

// Links the chain without copying it, so DestroyChained on this head deletes it too. A chain that
// already contains this block would form an endless loop.
void CCmMessageBlock::Append(CCmMessageBlock* chain)
{
    CCmMessageBlock* last = this;
    while (last->m_pNext)
        last = last->m_pNext;
    last->m_pNext = chain;
}

CCmMessageBlock* CCmMessageBlock::DuplicateChained() const
{
    CCmMessageBlock* head = nullptr;
    // Points at the pointer the next copy goes into, head first, so the first copy needs no
    // special case.
    CCmMessageBlock** link = &head;
    for (const CCmMessageBlock* block = this; block; block = block->m_pNext) {
        CCmMessageBlock* copy = new (std::nothrow) CCmMessageBlock();
        if (!copy) {
            if (head)
                head->DestroyChained();
            return nullptr;
        }
        // Original and copy point into the same bytes: a byte changed through one shows in the
        // other, while each moves its own positions.
        copy->Reset_i(block->m_pDataBlock);
        copy->m_pReadPtr = block->m_pReadPtr;
        copy->m_pWritePtr = block->m_pWritePtr;
        copy->m_pBeginPtr = block->m_pBeginPtr;
        copy->m_pEndPtr = block->m_pEndPtr;
        copy->m_Flag = block->m_Flag & ~DONT_DELETE;
        *link = copy;
        link = &copy->m_pNext;
    }
    return head;
}

// Deletes this block as well, so every block in the chain must come from new.
void CCmMessageBlock::DestroyChained()
{
    CCmMessageBlock* block = this;
    while (block) {
        // Fetched first, because the block's link is gone after the delete.
        CCmMessageBlock* next = block->m_pNext;
        delete block;
        block = next;
    }
}
