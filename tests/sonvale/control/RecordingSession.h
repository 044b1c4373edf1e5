// A session object that records the commands handed to it and refuses or
// ignores everything else; for tests of what a writer sends.
#pragma once

#include "MmClientSession.h"

#include <cstdint>
#include <vector>

// Keeps a command as plain values, so a test can check what was sent after the call has returned.
// SendCommand appends one entry per call to a public list the test reads directly, while the other
// session calls return -1 and leave that list unchanged.
struct SentCommand {
    uint32_t sessionId;
    uint32_t commandType;
    uint32_t flags;
    std::vector<uint8_t> bytes;
};

class RecordingSession : public IMmClientSession
{
public:
    // In call order; nothing here empties it, so entries add up until the test clears them.
    std::vector<SentCommand> sent;

    int32_t SendCommand(uint32_t sessionId, uint32_t commandType, uint32_t length, const uint8_t* data,
                        uint32_t flags) override
    {
        // The bytes are copied, so the entry outlives the caller's buffer. The braces fill
        // SentCommand by position: flags comes before the bytes, unlike in the parameter list.
        sent.push_back({sessionId, commandType, flags, std::vector<uint8_t>(data, data + length)});
        return 0;
    }

    int32_t JoinSession(const char*, uint16_t, uint8_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                        const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) override { return -1; }
    int32_t JoinBoSession(const char*, uint16_t, uint8_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                          uint32_t, uint16_t, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return -1;
    }
    int32_t LeaveSession(uint32_t, uint32_t) override { return -1; }
    int32_t JoinChannel(uint32_t, uint32_t, uint32_t) override { return -1; }
    int32_t LeaveChannel(uint32_t, uint32_t, uint32_t) override { return -1; }
    int32_t SendData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t,
                     uint8_t) override { return -1; }
    int32_t SubscribeChannel(uint32_t, uint32_t) override { return -1; }
    // The output value is left unwritten, so a caller must check the result before reading it.
    int32_t GetSessionStatus(uint32_t, uint32_t*) override { return -1; }
    int32_t ModifyUserRole(uint32_t, uint32_t) override { return -1; }
    int32_t SetOption(uint32_t, const void*) override { return -1; }
    int32_t GetOption(uint32_t, void*) override { return -1; }
};
