/* Writes the wizard's sample sound: 8 kHz 16-bit mono PCM (raw, little
 * endian) coded as GSM 06.10 frames of 33 bytes, in a RIFF file of form
 * "VLMR" with one "data" chunk. A build-time tool, compiled for the build
 * machine with the libgsm sources the deps step fetched.
 *   GsmSampleWriter <input.raw> <Audio.gsm> */
#include <gsm.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kSamples = 160, kFrameBytes = 33 };

static void put32(unsigned char* at, unsigned long value)
{
    at[0] = (unsigned char)(value & 0xFF);
    at[1] = (unsigned char)((value >> 8) & 0xFF);
    at[2] = (unsigned char)((value >> 16) & 0xFF);
    at[3] = (unsigned char)((value >> 24) & 0xFF);
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s input.raw output.gsm\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    FILE* out = fopen(argv[2], "wb");
    gsm coder = gsm_create();
    if (!in || !out || !coder) {
        fprintf(stderr, "GsmSampleWriter: cannot open %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    unsigned char header[20];
    memset(header, 0, sizeof header);
    fwrite(header, 1, sizeof header, out); /* filled in at the end */
    unsigned long frames = 0;
    unsigned char pcm[kSamples * 2];
    size_t got;
    while ((got = fread(pcm, 1, sizeof pcm, in)) > 0) {
        gsm_signal samples[kSamples];
        memset(pcm + got, 0, sizeof pcm - got);
        for (int i = 0; i < kSamples; ++i)
            samples[i] = (gsm_signal)(short)(pcm[2 * i] | (pcm[2 * i + 1] << 8));
        gsm_byte frame[kFrameBytes];
        gsm_encode(coder, samples, frame);
        fwrite(frame, 1, kFrameBytes, out);
        ++frames;
    }
    const unsigned long dataBytes = frames * kFrameBytes;
    memcpy(header, "RIFF", 4);
    put32(header + 4, 4 + 8 + dataBytes + (dataBytes & 1));
    memcpy(header + 8, "VLMR", 4);
    memcpy(header + 12, "data", 4);
    put32(header + 16, dataBytes);
    if (dataBytes & 1)
        fputc(0, out);
    fseek(out, 0, SEEK_SET);
    fwrite(header, 1, sizeof header, out);
    gsm_destroy(coder);
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
