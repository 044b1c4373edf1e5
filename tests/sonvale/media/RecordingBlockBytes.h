// The shared recording block as the outside recorder sees it: plain byte
// offsets and little-endian words, written out independently of the library's
// structures. The tests and the recorder stand-in read and write the block
// only through this.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace recording_bytes {

constexpr char kBlockName[] = "Velmar Voip&Recording Share buffer";
constexpr char kEventName[] = "Velmar Voip&Recording Sync Event";
constexpr DWORD kBlockBytes = 883908;
constexpr unsigned kChannels = 6;
constexpr unsigned kEntries = 300;
constexpr size_t kEntryBytes = 491;
constexpr size_t kPayloadBytes = 480;
constexpr size_t kEntriesOffset = 108;
constexpr size_t kChannelBytes = kEntries * kEntryBytes;

// Header words by number.
enum Word : unsigned {
    kSessionFlag = 0,
    kRecorderRecording = 1,
    kMapValue = 2,
    kClientState = 3,
    kClientValue = 4,
    kExtraValue = 5,
    kRecorderDevice = 6,
    kClientConfigured = 7,
    kRecorderStatus = 8,
    kClearedFlag0 = 9,
    kWriteIndex0 = 15,
    kReadIndex0 = 21,
};

// Entry fields by offset.
constexpr size_t kFull = 0;
constexpr size_t kValue = 1;
constexpr size_t kType = 5;
constexpr size_t kLength = 9;
constexpr size_t kPayload = 11;

inline uint32_t GetU32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void PutU32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t GetU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// A read-write view of the block that exists under the name; Mapped() is
// false when there is none.
class BlockView
{
public:
    BlockView() : m_mapping(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kBlockName))
    {
        m_bytes = m_mapping ? static_cast<uint8_t*>(MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    }
    ~BlockView()
    {
        if (m_bytes)
            UnmapViewOfFile(m_bytes);
        if (m_mapping)
            CloseHandle(m_mapping);
    }
    BlockView(const BlockView&) = delete;
    BlockView& operator=(const BlockView&) = delete;

    bool Mapped() const { return m_bytes != nullptr; }
    uint8_t* Bytes() const { return m_bytes; }
    uint32_t Word(unsigned index) const { return GetU32(m_bytes + 4 * index); }
    void SetWord(unsigned index, uint32_t value) { PutU32(m_bytes + 4 * index, value); }
    uint8_t* Channel(unsigned channel) const { return m_bytes + kEntriesOffset + channel * kChannelBytes; }
    uint8_t* Entry(unsigned channel, unsigned index) const { return Channel(channel) + index * kEntryBytes; }

private:
    HANDLE m_mapping;
    uint8_t* m_bytes;
};

} // namespace recording_bytes
