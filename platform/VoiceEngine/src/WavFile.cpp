/*
 * Reads a whole WAV file into samples, and writes one block by block. ReadWav loads the file,
 * walks its chunks and takes the data only after a format chunk with the values UpdateHeader
 * writes. CWavWriter puts a header down in Open, appends in WriteAt and rewrites the header in
 * place as the data grows. Fields are packed and unpacked byte by byte, low byte first, so neither
 * alignment nor the host's byte order matters.
 */
#include "WavFile.h"

#include <cstring>

namespace voe {

namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kFormatBytes = 16;
constexpr uint16_t kPcm = 1;
constexpr uint32_t kMaxFileBytes = 64u * 1024 * 1024;   // an hour of 8 kHz audio is 57 MB
constexpr int kBlocksPerHeaderUpdate = 50;

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t U32(const uint8_t* p)
{
    // Each byte is widened before its shift; p[3] << 24 as a plain int could run into the sign
    // bit. The bytes 40 1F 00 00 give 0x1F40, which is 8000.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void Put16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void Put32(uint8_t* p, uint32_t value)
{
    Put16(p, static_cast<uint16_t>(value));
    Put16(p + 2, static_cast<uint16_t>(value >> 16));
}

bool ReadWhole(const std::wstring& path, std::vector<uint8_t>* bytes)
{
    // FILE_SHARE_WRITE is needed to open a file that a CWavWriter still has open for writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size = {};
    // Checked before the buffer is sized, so a huge file costs no memory and the length fits the
    // DWORD that ReadFile takes.
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= kMaxFileBytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = bytes->empty() || (ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) &&
                                read == bytes->size());
    }
    CloseHandle(file);
    return ok;
}

bool FormatIsOurs(const uint8_t* chunk, uint32_t length)
{
    // The length test comes first, since the reads after it reach byte 15 of the chunk. Longer
    // format chunks pass; their extra bytes are ignored.
    return length >= kFormatBytes && U16(chunk) == kPcm && U16(chunk + 2) == 1 && U32(chunk + 4) == kRate &&
           U16(chunk + 14) == 16;
}

} // namespace

bool ReadWav(const std::wstring& path, std::vector<int16_t>* samples)
{
    samples->clear();
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, &bytes) || bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    bool formatSeen = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = bytes.data() + at;
        uint32_t length = U32(chunk + 4);
        size_t available = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length > available || !FormatIsOurs(chunk + 8, length))
                return false;
            formatSeen = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatSeen)
                return false;
            // A writer that died before fixing its header leaves a longer file than it says.
            size_t usable = length < available ? length : available;
            // An odd last byte is dropped: 161 usable bytes give 80 samples.
            samples->resize(usable / 2);
            for (size_t i = 0; i < samples->size(); i++)
                (*samples)[i] = static_cast<int16_t>(U16(chunk + 8 + 2 * i));
            return true;
        }
        if (length > available)
            return false;
        // Chunks are padded to an even size: a length of 5 moves on by 14. The test above bounds
        // length by the file size, so this sum cannot wrap.
        at += 8 + length + (length & 1);
    }
    return false;
}

bool CWavWriter::Open(const std::wstring& path)
{
    Close();
    m_file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
        return false;
    m_nextPosition = 0;
    m_dataBytes = 0;
    m_blocksSinceHeader = 0;
    // Written at once, so the file is a valid WAV with no samples before the first block arrives.
    UpdateHeader();
    return true;
}

void CWavWriter::WriteAt(uint64_t position, const int16_t* block, int count)
{
    if (!IsOpen() || count <= 0)
        return;
    uint32_t blockBytes = static_cast<uint32_t>(count) * 2;
    if (position < m_nextPosition)
        position = m_nextPosition;
    // Positions are turned into bytes with this block's size, so calls on one file must all pass
    // the same count.
    uint64_t end = (position + 1) * blockBytes;
    if (end > kMaxFileBytes - kHeaderBytes)
        return;
    // Covers the gap and the block, zero-filled. With 80 samples, 320 bytes written and position
    // 4, end is 800: 320 bytes of silence, then 160 of sound.
    std::vector<uint8_t> bytes(static_cast<size_t>(end - m_dataBytes), 0);
    uint8_t* samples = bytes.data() + bytes.size() - blockBytes;
    for (int i = 0; i < count; i++)
        Put16(samples + 2 * i, static_cast<uint16_t>(block[i]));
    DWORD written = 0;
    // UpdateHeader leaves the file pointer just behind the header, so each write seeks to the end
    // of the data first.
    SetFilePointer(m_file, static_cast<LONG>(kHeaderBytes + m_dataBytes), nullptr, FILE_BEGIN);
    WriteFile(m_file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Counts what reached the file. After a short write the next call starts at that point and
    // fills the lost part with silence.
    m_dataBytes += written;
    m_nextPosition = position + 1;
    if (++m_blocksSinceHeader >= kBlocksPerHeaderUpdate)
        UpdateHeader();
}

void CWavWriter::Close()
{
    if (!IsOpen())
        return;
    UpdateHeader();
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
}

void CWavWriter::UpdateHeader()
{
    uint8_t header[kHeaderBytes];
    std::memcpy(header, "RIFF", 4);
    // The RIFF length leaves out its own first 8 bytes: 800 bytes of data give 836.
    Put32(header + 4, kHeaderBytes - 8 + m_dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, kFormatBytes);
    Put16(header + 20, kPcm);
    Put16(header + 22, 1);
    Put32(header + 24, kRate);
    Put32(header + 28, kRate * 2);
    Put16(header + 32, 2);
    Put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, m_dataBytes);
    DWORD written = 0;
    SetFilePointer(m_file, 0, nullptr, FILE_BEGIN);
    WriteFile(m_file, header, sizeof header, &written, nullptr);
    m_blocksSinceHeader = 0;
}

} // namespace voe
