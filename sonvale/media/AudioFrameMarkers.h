// The 4-byte frames that stand in for a coded frame, read as a little-endian
// 32-bit word: shared by the codecs, the recording block and the voice path.
#pragma once

#include <cstdint>

// The sender is silent.
constexpr uint32_t SilenceFrameMarker = 0xCF892777;
// The last frame is held.
constexpr uint32_t HoldFrameMarker = 0xD0892777;
