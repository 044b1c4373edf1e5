// Decoding of a received command, as every client does it for each command
// the session delivers: the bytes are wrapped without copying, the type byte
// chooses the PDU class and the class decodes from a duplicate of the wrap.
// Received commands are outside input: a malformed one decodes to type 150
// (48 for the recording-service family) and is acted on by nobody.
#pragma once

#include "MmAudioPdu.h"
#include "MmDroppedPdu.h"
#include "MmJoinPdu.h"
#include "MmProberPdu.h"
#include "MmQdsAppPdu.h"
#include "SelectChangePdu2.h"

// The decoded PDU, owned by the caller; a type outside the catalogue (248
// and 250 included: they are join user data, never commands) gives a bare
// CMmPdu with the received type byte, an empty command one of type 150.
// Null when the duplicate or the PDU object cannot be allocated. The bytes
// stay the caller's and are not referenced after the call.
CMmPdu* MmDecodeCommand(uint32_t length, const uint8_t* data);
