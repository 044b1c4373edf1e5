// The first step of every skinned frame's message map (the "Volume" frame,
// the setup wizard): the non-client, size, activation, cursor, menu, system
// command and repaint messages go to the skin's frame helper while skinning
// is on.
#pragma once

#include "Fornix.h"

// True when the frame helper fully handled the message (result set); false
// when skinning is off, the message is none of the helper's, or the helper
// left it to the owner.
bool RouteSkinFrameMessage(CSkinFrameHelper& frame, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
