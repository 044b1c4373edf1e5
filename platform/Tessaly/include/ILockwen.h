// The crypto provider interface of the crypto library.
#pragma once

#include "TessalyDefs.h"

class CM_VALUE_VIRTUAL_API ILockwen
{
public:
    CM_INTERFACE_MEMBERS(ILockwen);
};

#if defined(CM_VALUE_DEFINE_MEMBERS)
CM_DEFINE_INTERFACE_MEMBERS(ILockwen);
#endif
