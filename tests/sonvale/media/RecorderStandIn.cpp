// Stands in for the outside recorder: opens the shared recording block by name
// and, command by command in the order given, writes the header words the
// recorder owns, reads header words, consumes entries and waits for the sync
// event. Each command prints one line (consume one per entry and a count).
//
//   record N | device N | status N    header word 1, 6 or 8 := N
//   word K                            prints "word K = V"
//   consume C                         takes channel C's full entries from its read index on
//   wait MS                           prints "signalled" or "timeout"
//
// Exit code 0; 1 when the block does not exist; 2 for a command it does not
// know or a word or channel outside the header.
#include "RecordingBlockBytes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace recording_bytes;

namespace {

void Consume(BlockView& block, unsigned channel)
{
    unsigned taken = 0;
    uint32_t index = block.Word(kReadIndex0 + channel);
    while (index < kEntries && block.Entry(channel, index)[kFull] == 1) {
        const uint8_t* entry = block.Entry(channel, index);
        uint16_t length = GetU16(entry + kLength);
        std::printf("%u/%u value=%u type=%u length=%u payload=", channel, index, GetU32(entry + kValue),
                    GetU32(entry + kType), length);
        for (size_t i = 0; i < length && i < kPayloadBytes; ++i)
            std::printf("%02x", entry[kPayload + i]);
        std::printf("\n");
        block.Entry(channel, index)[kFull] = 0;
        index = (index + 1) % kEntries;
        block.SetWord(kReadIndex0 + channel, index);
        ++taken;
    }
    std::printf("consumed %u\n", taken);
}

bool Wait(unsigned milliseconds)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kEventName);
    bool signalled = event && WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
    if (event)
        CloseHandle(event);
    return signalled;
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<BlockView> block;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* command = argv[i];
        unsigned long number = std::strtoul(argv[i + 1], nullptr, 0);
        if (std::strcmp(command, "wait") == 0) {
            std::printf("%s\n", Wait(number) ? "signalled" : "timeout");
            std::fflush(stdout);
            continue;
        }
        if (!block)
            block.reset(new BlockView);
        if (!block->Mapped())
            return 1;
        if (std::strcmp(command, "record") == 0)
            block->SetWord(kRecorderRecording, number);
        else if (std::strcmp(command, "device") == 0)
            block->SetWord(kRecorderDevice, number);
        else if (std::strcmp(command, "status") == 0)
            block->SetWord(kRecorderStatus, number);
        else if (std::strcmp(command, "word") == 0 && number < kReadIndex0 + kChannels)
            std::printf("word %lu = %u\n", number, block->Word(number));
        else if (std::strcmp(command, "consume") == 0 && number < kChannels)
            Consume(*block, number);
        else
            return 2;
        std::fflush(stdout);
    }
    return 0;
}
