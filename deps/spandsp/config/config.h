/* What the library's configure script would write for the concealment: the
 * C library has every float maths function (so floating_fudge.h adds none). */
#define HAVE_MATH_H
#define HAVE_SINF
#define HAVE_COSF
#define HAVE_TANF
#define HAVE_ASINF
#define HAVE_ACOSF
#define HAVE_ATANF
#define HAVE_ATAN2F
#define HAVE_CEILF
#define HAVE_FLOORF
#define HAVE_POWF
#define HAVE_EXPF
#define HAVE_LOGF
#define HAVE_LOG10F
#define HAVE_LRINT
#define HAVE_LRINTF
