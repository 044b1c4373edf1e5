/* What the library's configure script would write for the jitter buffer: it
 * uses no fixed-point arithmetic and exports nothing (a static library). */
#define FLOATING_POINT
#define EXPORT
