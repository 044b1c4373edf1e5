// The voice engine stand-in's codec records, by name, for the benchmarks
// that encode or decode with them.
#pragma once

#include "VoiceCodec.h"

#include <cstring>

// The record named name ("iLBC", "G723"); an empty record when none is.
inline GIPS_CodecInst BenchCodec(const char* name)
{
    GIPS_CodecInst codec = {};
    for (int i = 0; voe::CodecAt(i, &codec); i++)
        if (std::strcmp(codec.plname, name) == 0)
            return codec;
    return GIPS_CodecInst{};
}
