// What the stand-in's sources share: the call log, the scripts of the test
// hooks, and the colours of the skin's own drawing.
#pragma once

#include "FornixTestHooks.h"

// Ordinals of the entries, as the .def gives them.
enum FornixOrdinal : int {
    ORD_INCLUDE_IN_SHARING = 8,
    ORD_EXCLUDE_FROM_SHARING = 9,
    ORD_IMAGE_LIST_BITMAP = 15,
    ORD_SKIN_CHILD_WINDOW = 53,
    ORD_MEASURE_FONT = 63,
    ORD_BMP_BUTTON_CONSTRUCT = 128,
    ORD_COMBO_BOX_CONSTRUCT = 150,
    ORD_FRAME_CONSTRUCT = 202,
    ORD_BACKGROUND_CONSTRUCT = 204,
    ORD_CTL_COLOR_CONSTRUCT = 265,
    ORD_BMP_BUTTON_DESTRUCT = 319,
    ORD_COMBO_BOX_DESTRUCT = 330,
    ORD_FRAME_DESTRUCT = 355,
    ORD_BACKGROUND_DESTRUCT = 356,
    ORD_CTL_COLOR_DESTRUCT = 387,
    ORD_MESSAGE_BOX = 1815,
    ORD_CTL_COLOR = 1922,
    ORD_ERASE_BACKGROUND = 1992,
    ORD_FRAME_GATE = 2416,
    ORD_BMP_BUTTON_FIRST_IMAGE = 2583,
    ORD_BMP_BUTTON_SECOND_IMAGE = 2585,
    ORD_BMP_BUTTON_ACTIVE = 2684,
    ORD_BMP_BUTTON_KIND = 2944,
    ORD_BMP_BUTTON_FOCUS_FRAME = 2952,
};

// The skin's colours for what the clients do not colour themselves.
constexpr COLORREF kSkinFace = 0xE7E7E7;
constexpr COLORREF kSkinAccent = 0xCC6600;
constexpr COLORREF kSkinText = 0x000000;
constexpr COLORREF kSkinDisabledText = 0x808080;
constexpr COLORREF kSkinCaptionText = 0xFFFFFF;

void LogCall(int ordinal, const void* object, HWND window, UINT message = 0, INT_PTR arg1 = 0, INT_PTR arg2 = 0,
             const wchar_t* text = nullptr);

BOOL SkinningOn();
// The scripted answer of a frame handler: true with handled and result set.
bool ScriptedFrameAnswer(UINT message, BOOL* handled, LRESULT* result);
BOOL CtlColorAnswers();
