/* C versions of the two functions the iLBC code calls whose originals live in
 * C++ files of the signal-processing library. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <stddef.h>

int32_t WebRtcSpl_DotProductWithScale(const int16_t* vector1, const int16_t* vector2, size_t length,
                                      int scaling)
{
    int64_t sum = 0;
    for (size_t i = 0; i < length; i++)
        sum += (vector1[i] * vector2[i]) >> scaling;
    if (sum > INT32_MAX)
        return INT32_MAX;
    if (sum < INT32_MIN)
        return INT32_MIN;
    return (int32_t)sum;
}

void rtc_FatalMessage(const char* file, int line, const char* msg)
{
    fprintf(stderr, "iLBC check failed: %s:%d: %s\n", file, line, msg);
    abort();
}
