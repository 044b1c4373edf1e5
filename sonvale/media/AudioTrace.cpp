#include "AudioTrace.h"
#include "AudioStrings.h"

#include <CmT120Trace.h>
#include <windows.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// A plain word read without a lock: a stale threshold only lets one line more
// or less through.
volatile int g_traceThreshold = 10;

const char kTracePrefix[] = "[SONVALE] ";
constexpr size_t kPrefixLength = sizeof kTracePrefix - 1;

std::wstring FormatLine(const wchar_t* format, va_list args)
{
    std::wstring text(256, L'\0');
    for (;;) {
        va_list copy;
        va_copy(copy, args);
        int written = std::vswprintf(&text[0], text.size(), format, copy);
        va_end(copy);
        if (written >= 0 && static_cast<size_t>(written) < text.size()) {
            text.resize(written);
            return text;
        }
        // C99 vswprintf does not tell the needed size: grow until it fits,
        // but give up on a format that cannot be printed at all.
        if (text.size() >= (1u << 20))
            return std::wstring();
        text.resize(text.size() * 2);
    }
}

} // namespace

void SetAudioTraceLevel(int threshold)
{
    g_traceThreshold = threshold;
}

int GetAudioTraceLevel()
{
    return g_traceThreshold;
}

void AudioTrace(int level, const wchar_t* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    std::wstring text = FormatLine(format, args);
    va_end(args);

    int threshold = g_traceThreshold;
    if (threshold == -1) {
        OutputDebugStringW(text.c_str());
        return;
    }

    char line[kPrefixLength + kAudioTraceMaxUtf8];
    std::memcpy(line, kTracePrefix, kPrefixLength);
    if (WideToUtf8(text.c_str(), line + kPrefixLength, kAudioTraceMaxUtf8) < 0)
        return;
    if (level > threshold)
        return;

    char formatted[1024];
    CCmT120Trace::Text_Formator formator(formatted, sizeof formatted);
    formator << line;
    CCmT120Trace::instance()->trace_string(20, formator.text());
}
