// The one unit that compiles the inline members of the session id and of
// the session interfaces out of line, so that this library exports them for
// the host and the session library.
#define MM_EMIT_SHARED_MEMBERS
#include "MmClientSession.h"
#include "MmSID.h"
