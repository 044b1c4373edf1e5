// A transport that keeps each sent packet's payload (the bytes after the
// 12-byte RTP header), for tests that decode what the send path encoded.
#pragma once

#include "GipsVoiceEngine.h"

#include <cstdint>
#include <vector>

class PayloadTransport : public GIPS_transport
{
public:
    int SendPacket(int, const void* data, int length) override
    {
        auto bytes = static_cast<const uint8_t*>(data);
        payloads.emplace_back(bytes + 12, bytes + length);
        return 0;
    }
    int SendRTCPPacket(int, const void*, int) override { return 0; }
    std::vector<std::vector<uint8_t>> payloads;
};
