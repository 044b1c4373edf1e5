// Test-only hooks of the Corbel stand-in: count live blocks, fail allocations.
#pragma once

#include "Corbel.h"

// Handles, pointer blocks and Qx_malloc blocks alive now.
CORBELAPI long CorbelLiveBlocks();
// The nth allocation from now (1 = the next) fails, once; 0 switches it off.
// Allocations are BMAllocateHandle, growing BMReallocHandle, BMAllocatePtr and Qx_malloc.
CORBELAPI void CorbelFailAllocation(long nth);
// Every allocation from now fails until switched off with false.
CORBELAPI void CorbelFailAllAllocations(BOOL fail);
// Drops every registered module.
CORBELAPI void CorbelResetModules();
