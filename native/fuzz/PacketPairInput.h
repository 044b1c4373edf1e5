// What the VoIP package fuzz targets share: a check that libFuzzer reports
// as a crash, and the cut of an input into two engine packets for a writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct PacketPairInput {
    const uint8_t* first = nullptr;
    size_t firstLength = 0;
    const uint8_t* second = nullptr;
    size_t secondLength = 0;
};

// Byte 0 picks where the rest of the input is cut: the first packet before
// the cut, the second after it. False for an input too short to cut.
inline bool CutIntoPackets(const uint8_t* data, size_t size, PacketPairInput* pair)
{
    if (size < 2)
        return false;
    size_t available = size - 1;
    pair->first = data + 1;
    pair->firstLength = data[0] % size;
    if (pair->firstLength > available)
        pair->firstLength = available;
    pair->second = pair->first + pair->firstLength;
    pair->secondLength = available - pair->firstLength;
    return true;
}
