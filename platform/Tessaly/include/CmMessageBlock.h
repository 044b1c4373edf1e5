// Message blocks: the framework's buffers that carry every PDU.
//
// A CCmDataBlock holds the bytes and a reference count; one or more
// CCmMessageBlock views share it, each with its own read and write position,
// and views chain through m_pNext. A block and its data are used by one
// thread at a time; only the reference count is changed atomically.
#pragma once

#include "CmError.h"
#include "TessalyDefs.h"

#include <cstdint>

class CM_VALUE_API CCmDataBlock
{
public:
    // A block of size bytes owned by the data block, or null when they
    // cannot be allocated. The reference count starts at 0.
    TESSALY_API static CCmDataBlock* Create(uint32_t size);
    // A block over bytes the caller keeps; they must outlive every view.
    TESSALY_API static CCmDataBlock* Wrap(const void* data, uint32_t size);

    TESSALY_API virtual long AddReference();
    // Drops one reference; at 0 the data block destroys itself.
    TESSALY_API virtual long ReleaseReference();

    uint32_t GetLength() const;
    uint32_t GetCapacity() const;
    char* GetBasePtr() const;

protected:
    CCmDataBlock(char* base, uint32_t length, bool owned);
    virtual ~CCmDataBlock();

private:
    CCmDataBlock(const CCmDataBlock&) = delete;
    CCmDataBlock& operator=(const CCmDataBlock&) = delete;

    long m_lReference;
    uint32_t m_dwLength;
    char* m_pBasePtr;
    bool m_bOwned;
};

// A data block's bytes kept by the caller (no allocation): the base
// pointer and the length.
class CM_VALUE_API CCmDataBlockNoMalloc
{
public:
    TESSALY_API CCmDataBlockNoMalloc(char* data, uint32_t length);
    CCmDataBlockNoMalloc& operator=(const CCmDataBlockNoMalloc& other);

    char* GetBasePtr() const { return m_pBasePtr; }
    uint32_t GetLength() const { return m_dwLength; }

private:
    char* m_pBasePtr;
    uint32_t m_dwLength;
};

class CM_VALUE_API CCmMessageBlock
{
public:
    enum MFlag : uint32_t {
        DONT_DELETE = 0x0001,     // wrap the caller's bytes instead of copying them
        READ_LOCKED = 0x0100,
        WRITE_LOCKED = 0x0200,
    };

    // A block of size bytes. With data and DONT_DELETE the block wraps the
    // caller's bytes; with data alone it copies them. The write position is
    // then advanced by advanceWrite (the bytes already there).
    TESSALY_API explicit CCmMessageBlock(uint32_t size, const char* data = nullptr, uint32_t flags = 0,
                                         uint32_t advanceWrite = 0);
    ~CCmMessageBlock();

    // Copies count bytes from the read position(s) of the chain; with
    // advance the read positions move past them. Fails with
    // CM_ERROR_PARTIAL_DATA, copying nothing, when fewer bytes are there.
    TESSALY_API CmResult Read(void* buffer, uint32_t count, bool advance = true);
    // Copies count bytes to the write position(s) of the chain. Fails with
    // CM_ERROR_PARTIAL_DATA, writing nothing, when the space is too small.
    TESSALY_API CmResult Write(const void* data, uint32_t count);

    TESSALY_API uint32_t GetChainedLength() const;
    TESSALY_API uint32_t GetChainedSpace() const;
    // Appends a chain at the end of this one; this chain then owns it.
    TESSALY_API void Append(CCmMessageBlock* chain);
    // A new chain of views sharing this chain's data blocks, with the same
    // positions; null when it cannot be allocated. Free with DestroyChained.
    TESSALY_API CCmMessageBlock* DuplicateChained() const;
    // Deletes this block and every block after it.
    TESSALY_API void DestroyChained();

    CCmMessageBlock* GetNext() const;
    char* GetTopLevelReadPtr() const;
    char* GetTopLevelWritePtr() const;
    uint32_t GetTopLevelLength() const;
    uint32_t GetTopLevelSpace() const;
    // Move the write (read) position by step within the block; otherwise
    // trace the framework's assert line and fail with CM_ERROR_PARTIAL_DATA.
    CmResult AdvanceTopLevelWritePtr(uint32_t step);
    CmResult AdvanceTopLevelReadPtr(uint32_t step);
    void LockReading();
    void LockWriting();
    uint32_t GetFlags() const { return m_Flag; }

protected:
    // Takes a reference on the data block (dropping the old one) and sets
    // every position to its start.
    void Reset_i(CCmDataBlock* dataBlock);

private:
    CCmMessageBlock(const CCmMessageBlock&) = delete;
    CCmMessageBlock& operator=(const CCmMessageBlock&) = delete;
    CCmMessageBlock() = default;

    TESSALY_API static void TraceAssert(const char* text);

    CCmMessageBlock* m_pNext = nullptr;
    CCmDataBlock* m_pDataBlock = nullptr;
    char* m_pReadPtr = nullptr;
    char* m_pWritePtr = nullptr;
    char* m_pBeginPtr = nullptr;
    char* m_pEndPtr = nullptr;
    uint32_t m_Flag = 0;
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE CCmDataBlockNoMalloc& CCmDataBlockNoMalloc::operator=(const CCmDataBlockNoMalloc& other) = default;

CM_VALUE_INLINE uint32_t CCmDataBlock::GetLength() const { return m_dwLength; }
CM_VALUE_INLINE uint32_t CCmDataBlock::GetCapacity() const { return m_dwLength; }
CM_VALUE_INLINE char* CCmDataBlock::GetBasePtr() const { return m_pBasePtr; }

CM_VALUE_INLINE CCmMessageBlock::~CCmMessageBlock()
{
    if (m_pDataBlock)
        m_pDataBlock->ReleaseReference();
}

CM_VALUE_INLINE CCmMessageBlock* CCmMessageBlock::GetNext() const { return m_pNext; }
CM_VALUE_INLINE char* CCmMessageBlock::GetTopLevelReadPtr() const { return m_pReadPtr; }
CM_VALUE_INLINE char* CCmMessageBlock::GetTopLevelWritePtr() const { return m_pWritePtr; }

CM_VALUE_INLINE uint32_t CCmMessageBlock::GetTopLevelLength() const
{
    return static_cast<uint32_t>(m_pWritePtr - m_pReadPtr);
}

CM_VALUE_INLINE uint32_t CCmMessageBlock::GetTopLevelSpace() const
{
    return static_cast<uint32_t>(m_pEndPtr - m_pWritePtr);
}

CM_VALUE_INLINE CmResult CCmMessageBlock::AdvanceTopLevelWritePtr(uint32_t step)
{
    // Compared as a distance: a pointer sum could wrap past the end.
    if (step <= GetTopLevelSpace()) {
        m_pWritePtr += step;
        return CM_OK;
    }
    TraceAssert("..\\..\\..\\..\\platform\\src\\h\\CmMessageBlock:282 Assert failed: m_pWritePtr + aStep <= m_pEndPtr");
    return CM_ERROR_PARTIAL_DATA;
}

CM_VALUE_INLINE CmResult CCmMessageBlock::AdvanceTopLevelReadPtr(uint32_t step)
{
    if (step <= GetTopLevelLength()) {
        m_pReadPtr += step;
        return CM_OK;
    }
    TraceAssert("..\\..\\..\\..\\platform\\src\\h\\CmMessageBlock:290 Assert failed: m_pWritePtr >= m_pReadPtr + aStep");
    return CM_ERROR_PARTIAL_DATA;
}

CM_VALUE_INLINE void CCmMessageBlock::LockReading() { m_Flag |= READ_LOCKED; }
CM_VALUE_INLINE void CCmMessageBlock::LockWriting() { m_Flag |= WRITE_LOCKED; }

CM_VALUE_INLINE void CCmMessageBlock::Reset_i(CCmDataBlock* dataBlock)
{
    if (dataBlock != m_pDataBlock) {
        if (dataBlock)
            dataBlock->AddReference();
        if (m_pDataBlock)
            m_pDataBlock->ReleaseReference();
        m_pDataBlock = dataBlock;
    }
    char* base = m_pDataBlock ? m_pDataBlock->GetBasePtr() : nullptr;
    m_pBeginPtr = m_pReadPtr = m_pWritePtr = base;
    m_pEndPtr = m_pDataBlock ? base + m_pDataBlock->GetLength() : nullptr;
}

#endif
