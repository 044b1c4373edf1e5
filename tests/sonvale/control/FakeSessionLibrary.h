// A session library of the tests' own, bound by path through the
// controllers' real binding: its session objects tell an observer of every
// call made on them, and its destroy entry tells the observer before an
// object goes. Built twice: FakeSessionLibrary.dll, and
// FakeSessionLibraryWithoutDestroy.dll, which lacks MMDestroyClientSession
// (its objects are never freed). A test finds the observer entry by name in
// the module the controller loaded, so that it holds no reference of its own.
#pragma once

#include "MmClientSession.h"

class IFakeSessionObserver
{
public:
    // operation: the IMmClientSession operation's name, e.g. "SendData".
    virtual void OnCall(IMmClientSession* session, const char* operation) = 0;
    virtual void OnDestroy(IMmClientSession* session) = 0;
};

// Exported as "FakeSessionLibrary_SetObserver"; null stops the reports.
typedef void(__cdecl* PFN_FakeSessionLibrary_SetObserver)(IFakeSessionObserver* observer);
