/* What the library's configure script writes as its umbrella header, cut to
 * the part built here: the packet-loss concealment. */
#if !defined(_SPANDSP_H_)
#define _SPANDSP_H_

#include <stdint.h>

#include <spandsp/telephony.h>
#include <spandsp/plc.h>

#endif
