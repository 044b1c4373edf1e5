// The one unit that compiles the framework value types' inline members out
// of line, so that this library exports them under their decorated names for
// the host and the session library. Their other members stay in the
// framework library.
#define CM_EMIT_VALUE_MEMBERS
#include "CmAtomicOperationT.h"
#include "CmEvent.h"
#include "CmMessageBlock.h"
#include "CmReactor.h"
#include "CmT120FuncTracer.h"
#include "CmT120TraceTypes.h"
#include "CmThread.h"
#include "CmTimeValue.h"
#include "CmTimerWrapperID.h"
#include "CmTransport.h"
#include "ILockwen.h"
