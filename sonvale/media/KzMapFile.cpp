/*
 * Creates or opens a named shared-memory block and queues coded audio frames in it, one ring of
 * slots per channel, for another process to drain. Create or one of the Opens gets the mapping,
 * and MapView must then succeed before anything else has an effect: without a block the writers do
 * nothing and the getters return 0. The writers reach the block through Writable(), which also
 * turns them off for a read-only mapping. A slot's full byte is the handover between the two
 * processes: it is set last here and cleared by the other side.
 */
#include "KzMapFile.h"
#include "AudioTrace.h"
#include "EveryoneSecurityAttributes.h"

#include <atomic>
#include <cstring>

namespace {

constexpr DWORD kBlockBytes = sizeof(RecordingBlock);
constexpr size_t kEntryBytes = sizeof(RecordingBlock::entries);
// A refused write is traced the first time and then once per this many.
constexpr unsigned kRefusalTraceEvery = 300;

// Header words are shared with another process: each is read once and stored
// whole, never cached by the compiler.
uint32_t Load(const uint32_t& word)
{
    return *static_cast<const volatile uint32_t*>(&word);
}

void Store(uint32_t& word, uint32_t value)
{
    *static_cast<volatile uint32_t*>(&word) = value;
}

bool IsFull(const RecordingEntry& entry)
{
    return *static_cast<const volatile uint8_t*>(&entry.full) != 0;
}

// The recorder reads an entry only once its full byte is 1, so every other
// byte must be in place before that store.
void Publish(RecordingEntry& entry)
{
    std::atomic_thread_fence(std::memory_order_release);
    *static_cast<volatile uint8_t*>(&entry.full) = 1;
}

bool StartsWithSilenceMarker(const void* payload, unsigned length)
{
    // The length is tested before the copy, so a payload shorter than the marker is never read
    // past its end.
    if (!payload || length < sizeof(SilenceFrameMarker))
        return false;
    uint32_t first;
    // Copied rather than read through a cast pointer, since the payload need not be aligned for a
    // 32-bit read.
    std::memcpy(&first, payload, sizeof first);
    return first == SilenceFrameMarker;
}

// The bytes of the view as the system maps them: the section's size rounded
// up to whole pages.
SIZE_T ViewBytes(const void* view)
{
    MEMORY_BASIC_INFORMATION info = {};
    // A failed query gives 0, which no rounded block size equals, so MapView refuses the view.
    if (VirtualQuery(view, &info, sizeof info) != sizeof info)
        return 0;
    return info.RegionSize;
}

SIZE_T PageRounded(SIZE_T bytes)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    SIZE_T page = system.dwPageSize;
    // With 4096-byte pages the 883908-byte block rounds up to 216 pages, 884736 bytes. Sizes are
    // thus compared in whole pages, not in bytes.
    return (bytes + page - 1) / page * page;
}

} // namespace

CKzMapFile::CKzMapFile()
    : m_szMapName{}, m_szEventName{}, m_hFile(INVALID_HANDLE_VALUE), m_hMapping(nullptr), m_pView(nullptr),
      m_pBlock(nullptr), m_bReadOnly(false), m_hEvent(nullptr), m_refusedWrites(0)
{
    // sizeof counts the terminating zero, so the copies below always leave terminated names.
    static_assert(sizeof RECORDING_BLOCK_NAME <= sizeof m_szMapName, "mapping name");
    static_assert(sizeof RECORDING_EVENT_NAME <= sizeof m_szEventName, "event name");
    std::memcpy(m_szMapName, RECORDING_BLOCK_NAME, sizeof RECORDING_BLOCK_NAME);
    std::memcpy(m_szEventName, RECORDING_EVENT_NAME, sizeof RECORDING_EVENT_NAME);
    // Auto-reset and initially unsignalled: one signal releases one waiter. If the event already
    // exists, these two settings are ignored and the existing ones hold.
    m_hEvent = CreateEventA(nullptr, FALSE, FALSE, m_szEventName);
}

CKzMapFile::~CKzMapFile()
{
    Release();
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

// A block held from an earlier Create or Open is let go first.
HANDLE CKzMapFile::Create()
{
    Release();
    // An earlier OpenForReading may have left this set, which would keep every writer off the new
    // block.
    m_bReadOnly = false;
    // INVALID_HANDLE_VALUE as the file asks for memory backed by the paging file. If the name
    // exists already, the handle is to that block with its own size, which is why MapView checks
    // the size.
    m_hMapping = CreateFileMappingA(m_hFile, g_everyoneSecurityAttributes.Get(), PAGE_READWRITE, 0, kBlockBytes,
                                    m_szMapName);
    return m_hMapping;
}

HANDLE CKzMapFile::Open()
{
    return OpenWith(FILE_MAP_READ | FILE_MAP_WRITE);
}

HANDLE CKzMapFile::OpenForReading()
{
    return OpenWith(FILE_MAP_READ);
}

HANDLE CKzMapFile::OpenWith(DWORD access)
{
    Release();
    // Set before the open because both MapView's access and Writable() follow it; the read-write
    // mask does not equal FILE_MAP_READ.
    m_bReadOnly = access == FILE_MAP_READ;
    m_hMapping = OpenFileMappingA(access, TRUE, m_szMapName);
    return m_hMapping;
}

// The block may have been made by the recorder or another client: one of any
// other size is not the recording block and is never read or written.
RecordingBlock* CKzMapFile::MapView(unsigned initMode, unsigned value)
{
    if (!m_hMapping)
        return nullptr;
    // Pointers returned by an earlier MapView are invalid from here on.
    ReleaseView();
    // Length 0 maps the section to its end, so the size measured next is the section's own and not
    // one asked for here.
    m_pView = MapViewOfFile(m_hMapping, m_bReadOnly ? FILE_MAP_READ : FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!m_pView)
        return nullptr;
    SIZE_T bytes = ViewBytes(m_pView);
    if (bytes != PageRounded(kBlockBytes)) {
        AudioTrace(0, L"CKzMapFile::MapView refused a shared block of %lu bytes", static_cast<unsigned long>(bytes));
        UnmapViewOfFile(m_pView);
        m_pView = nullptr;
        return nullptr;
    }
    m_pBlock = static_cast<RecordingBlock*>(m_pView);

    // A read-only view ends here: initMode and value are ignored, but the caller still gets the
    // block.
    RecordingBlock* block = Writable();
    if (!block)
        return m_pBlock;
    if (initMode != 0) {
        // Only the entries are zeroed; the write and read indexes keep their values.
        std::memset(block->entries, 0, kEntryBytes);
        for (uint32_t& cleared : block->header.channelCleared)
            Store(cleared, 1);
        Store(block->header.clientState, initMode);
    }
    if (value != 0)
        Store(block->header.mapValue, value);
    return m_pBlock;
}

int CKzMapFile::Close()
{
    // The event handle itself stays open after Close, until the destructor.
    if (m_hEvent)
        SetEvent(m_hEvent);
    Release();
    m_hFile = nullptr;
    return 1;
}

void CKzMapFile::Release()
{
    // Both handles are nulled once let go, so a repeated release, or one on an empty object, does
    // nothing.
    ReleaseView();
    if (m_hMapping)
        CloseHandle(m_hMapping);
    m_hMapping = nullptr;
}

void CKzMapFile::ReleaseView()
{
    if (m_pView)
        UnmapViewOfFile(m_pView);
    m_pView = nullptr;
    m_pBlock = nullptr;
}

// Both indexes return to 0 so that the two sides start again at the same slot. The caller must
// have checked that channel is below RECORDING_CHANNELS.
void CKzMapFile::ClearChannel(RecordingBlock* block, unsigned channel)
{
    Store(block->header.writeIndex[channel], 0);
    Store(block->header.readIndex[channel], 0);
    std::memset(block->entries[channel], 0, sizeof block->entries[channel]);
    Store(block->header.channelCleared[channel], 1);
}

void CKzMapFile::ClearAllChannels(RecordingBlock* block)
{
    for (unsigned channel = 0; channel < RECORDING_CHANNELS; ++channel)
        ClearChannel(block, channel);
}

void CKzMapFile::SetSessionFlag(int mode, unsigned flag, unsigned extra)
{
    RecordingBlock* block = Writable();
    if (!block)
        return;
    // With 7 stored, passing 7 again clears nothing, passing 9 clears all channels, and passing 0
    // only stores 0. A later 7 then clears again, since it differs from 0.
    if (flag != 0 && flag != Load(block->header.sessionFlag))
        ClearAllChannels(block);
    if (flag != 0 && mode == 1)
        Store(block->header.extraValue, extra);
    Store(block->header.sessionFlag, flag);
}

void CKzMapFile::SetClientState(int state)
{
    RecordingBlock* block = Writable();
    // The comparison is signed, so a negative state passes too: -1 is stored as 0xFFFFFFFF.
    if (block && state < 3)
        Store(block->header.clientState, static_cast<uint32_t>(state));
}

void CKzMapFile::SetClientValue(unsigned value)
{
    if (RecordingBlock* block = Writable())
        Store(block->header.clientValue, value);
}

void CKzMapFile::SetClientConfigured(unsigned configured)
{
    if (RecordingBlock* block = Writable())
        Store(block->header.clientConfigured, configured);
}

unsigned CKzMapFile::IsRecorderRecording() const
{
    // Uses m_pBlock and not Writable(), so the getters also work on a read-only mapping.
    return m_pBlock ? Load(m_pBlock->header.recorderRecording) : 0;
}

unsigned CKzMapFile::GetRecorderDevice() const
{
    return m_pBlock ? Load(m_pBlock->header.recorderDevice) : 0;
}

unsigned CKzMapFile::GetRecorderStatus() const
{
    return m_pBlock ? Load(m_pBlock->header.recorderStatus) : 0;
}

int CKzMapFile::WriteShareEntry(const void* payload, unsigned value, unsigned type, unsigned length)
{
    if (WriteChannelEntry(payload, value, 0, type, length) != RECORDING_ENTRY_WRITTEN)
        return RECORDING_ENTRY_NOT_WRITTEN;
    // Signalled only after the entry is published, so a woken reader finds it there.
    SetEvent(m_hEvent);
    return RECORDING_ENTRY_WRITTEN;
}

// While the recorder pauses, the channel is emptied once, so it starts afresh
// when recording resumes.
int CKzMapFile::WriteChannelEntry(const void* payload, unsigned value, unsigned channel, unsigned type,
                                  unsigned length)
{
    RecordingBlock* block = Writable();
    if (!block)
        return RECORDING_ENTRY_NOT_WRITTEN;
    if (channel >= RECORDING_CHANNELS) {
        TraceRefusal(L"CKzMapFile::WriteChannelEntry refused channel %u (length %u)", channel, length);
        return RECORDING_ENTRY_NOT_WRITTEN;
    }
    if (Load(block->header.recorderRecording) == 0) {
        // The flag is 0 only after a write since the last clearing, so later frames in the same
        // pause skip the large memset.
        if (Load(block->header.channelCleared[channel]) == 0)
            ClearChannel(block, channel);
        return RECORDING_ENTRY_NOT_WRITTEN;
    }

    // Taken into a local once, so the value that passes the range check is the very one that
    // indexes the array.
    uint32_t index = Load(block->header.writeIndex[channel]);
    if (index >= RECORDING_CHANNEL_ENTRIES) {
        TraceRefusal(L"CKzMapFile::WriteChannelEntry channel %u has write index %u; refused", channel, index);
        return RECORDING_ENTRY_NOT_WRITTEN;
    }
    RecordingEntry& entry = block->entries[channel][index];
    // The frame is dropped and the index stays, so the next frame tries this same slot again.
    if (IsFull(entry))
        return RECORDING_ENTRY_SLOT_FULL;
    // For a silence frame only the marker is copied, yet entry.length still records the length
    // given. The payload bytes behind the marker keep what the slot held before.
    unsigned copied = StartsWithSilenceMarker(payload, length) ? sizeof(SilenceFrameMarker) : length;
    // The limit applies to the bytes copied, not to length. A null payload of length 0 is accepted
    // and makes an entry without payload.
    if (copied > RECORDING_PAYLOAD_BYTES || (copied != 0 && !payload)) {
        TraceRefusal(L"CKzMapFile::WriteChannelEntry refused a payload of %u bytes for channel %u", length, channel);
        return RECORDING_ENTRY_NOT_WRITTEN;
    }

    entry.value = value;
    entry.type = type;
    entry.length = static_cast<uint16_t>(length);
    if (copied != 0)
        std::memcpy(entry.payload, payload, copied);
    Publish(entry);
    // Wraps within the ring: 298 goes to 299, and 299 goes back to 0.
    Store(block->header.writeIndex[channel], (index + 1) % RECORDING_CHANNEL_ENTRIES);
    // Marks the channel as used, so the next pause empties it.
    Store(block->header.channelCleared[channel], 0);
    return RECORDING_ENTRY_WRITTEN;
}

void CKzMapFile::TraceRefusal(const wchar_t* format, unsigned a, unsigned b)
{
    // Refusals 1, 301, 601 and so on are traced. The count is shared by all channels and reasons,
    // so a new kind of refusal may go untraced.
    if (m_refusedWrites++ % kRefusalTraceEvery == 0)
        AudioTrace(0, format, a, b);
}
