// CKzMapFile: the shared recording block and its sync event, through which the
// controllers hand the conference audio to the outside recorder process.
//
// A controller owns one for its session; short-lived readers make one to read a
// header word. No lock of its own: the controller's critical section serialises
// the entry writers. The recorder writes its header words and frees entries at
// any time, so everything read from the block is checked before it is used.
#pragma once

#include "AudioFrameMarkers.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

constexpr char RECORDING_BLOCK_NAME[] = "Velmar Voip&Recording Share buffer";
constexpr char RECORDING_EVENT_NAME[] = "Velmar Voip&Recording Sync Event";

constexpr uint32_t RECORDING_CHANNELS = 6;
constexpr uint32_t RECORDING_CHANNEL_ENTRIES = 300;
constexpr uint32_t RECORDING_PAYLOAD_BYTES = 480;

// The block's bytes are the contract with the recorder: little-endian (every
// Windows target is), no padding, the same on 32 and 64 bits.
#pragma pack(push, 1)
struct RecordingEntry {
    uint8_t full;     // 1: written and not yet consumed; the recorder clears it
    uint32_t value;   // level 0..9 scaled to 0..16384
    uint32_t type;    // codec id of the payload (1 G.723.1, 11 iLBC)
    uint16_t length;  // payload length the writer gave
    uint8_t payload[RECORDING_PAYLOAD_BYTES];
};
#pragma pack(pop)

struct RecordingBlockHeader {
    uint32_t sessionFlag;                          // word 0, client
    uint32_t recorderRecording;                    // word 1, recorder: non-zero while it records
    uint32_t mapValue;                             // word 2, client: given when it mapped the block
    uint32_t clientState;                          // word 3, client: 2 configured, 0 ended
    uint32_t clientValue;                          // word 4, client
    uint32_t extraValue;                           // word 5, client
    uint32_t recorderDevice;                       // word 6, recorder
    uint32_t clientConfigured;                     // word 7, client
    uint32_t recorderStatus;                       // word 8, recorder
    uint32_t channelCleared[RECORDING_CHANNELS];   // words 9-14, client: 1 = entries all zero
    uint32_t writeIndex[RECORDING_CHANNELS];       // words 15-20, client: 0 to 299
    uint32_t readIndex[RECORDING_CHANNELS];        // words 21-26, recorder (the client only resets them)
};

struct RecordingBlock {
    RecordingBlockHeader header;
    RecordingEntry entries[RECORDING_CHANNELS][RECORDING_CHANNEL_ENTRIES];
};

static_assert(sizeof(RecordingEntry) == 491, "recording entry");
static_assert(offsetof(RecordingEntry, value) == 1 && offsetof(RecordingEntry, type) == 5 &&
                  offsetof(RecordingEntry, length) == 9 && offsetof(RecordingEntry, payload) == 11,
              "recording entry fields");
static_assert(offsetof(RecordingBlockHeader, recorderRecording) == 4 && offsetof(RecordingBlockHeader, mapValue) == 8 &&
                  offsetof(RecordingBlockHeader, clientState) == 12 && offsetof(RecordingBlockHeader, clientValue) == 16 &&
                  offsetof(RecordingBlockHeader, extraValue) == 20 && offsetof(RecordingBlockHeader, recorderDevice) == 24 &&
                  offsetof(RecordingBlockHeader, clientConfigured) == 28 &&
                  offsetof(RecordingBlockHeader, recorderStatus) == 32 &&
                  offsetof(RecordingBlockHeader, channelCleared) == 36 &&
                  offsetof(RecordingBlockHeader, writeIndex) == 60 && offsetof(RecordingBlockHeader, readIndex) == 84,
              "recording block header words");
static_assert(sizeof(RecordingBlockHeader) == 108, "recording block header");
static_assert(offsetof(RecordingBlock, entries) == 108, "entries follow the header");
static_assert(sizeof(RecordingBlock::entries[0]) == 147300, "one channel's entries");
static_assert(sizeof(RecordingBlock) == 883908, "recording block");

// WriteChannelEntry results.
enum RecordingWriteResult {
    RECORDING_ENTRY_WRITTEN = 0,
    RECORDING_ENTRY_NOT_WRITTEN = 1,  // no block, recorder not recording, or refused
    RECORDING_ENTRY_SLOT_FULL = 2,    // the recorder has not consumed the slot yet
};

class CKzMapFile
{
public:
    // Makes (or opens, when another process made it) the sync event.
    CKzMapFile();
    // Closes the event; a mapping still held is released without signalling.
    ~CKzMapFile();
    CKzMapFile(const CKzMapFile&) = delete;
    CKzMapFile& operator=(const CKzMapFile&) = delete;

    // Creates the block in the paging file (or gets the one that exists) under
    // the Everyone security attributes; the mapping handle, or null. Create
    // and the Opens first let go of a block this object still holds.
    HANDLE Create();
    // Opens an existing block for reading and writing; the handle, or null.
    HANDLE Open();
    // Opens an existing block for reading only: MapView then writes nothing
    // and every writer does nothing. The handle, or null.
    HANDLE OpenForReading();

    // Maps the whole block (a view mapped before is released); the block, or
    // null when it cannot be mapped or is not the recording block's size.
    // initMode non-zero also clears every entry, marks every channel cleared
    // and stores initMode as the client state; a non-zero value goes into
    // header word 2.
    RecordingBlock* MapView(unsigned initMode, unsigned value);
    // Signals the event and releases the view and the mapping; returns 1.
    int Close();

    // A new non-zero flag first clears every channel; mode 1 also stores extra.
    void SetSessionFlag(int mode, unsigned flag, unsigned extra);
    // Stores states below 3 (signed), ignores the others.
    void SetClientState(int state);
    void SetClientValue(unsigned value);
    void SetClientConfigured(unsigned configured);

    // The recorder's words; 0 without a block.
    unsigned IsRecorderRecording() const;
    unsigned GetRecorderDevice() const;
    unsigned GetRecorderStatus() const;

    // Channel 0 entry, and the event signalled once it is written: 0 written,
    // 1 not written (also when the slot is still full).
    int WriteShareEntry(const void* payload, unsigned value, unsigned type, unsigned length);
    // A RecordingWriteResult. Never signals the event.
    int WriteChannelEntry(const void* payload, unsigned value, unsigned channel, unsigned type, unsigned length);

private:
    HANDLE OpenWith(DWORD access);
    RecordingBlock* Writable() const { return m_bReadOnly ? nullptr : m_pBlock; }
    void Release();
    void ReleaseView();
    void ClearChannel(RecordingBlock* block, unsigned channel);
    void ClearAllChannels(RecordingBlock* block);
    // Traces a refused write, thinned: the writers run once per frame.
    void TraceRefusal(const wchar_t* format, unsigned a, unsigned b);

    char m_szMapName[128];
    char m_szEventName[128];
    HANDLE m_hFile;
    HANDLE m_hMapping;
    void* m_pView;
    RecordingBlock* m_pBlock;
    bool m_bReadOnly;
    HANDLE m_hEvent;
    unsigned m_refusedWrites;
};
