// CAudioToolTip: a self-drawn, top-most pop-up that shows one line of text
// near the mouse cursor. Its owner (the volume panel, the wizard) creates the
// window, decides when to show and hide it, and destroys the window before
// deleting the object. Used only on the thread that owns its window.
#pragma once

#include "WindowSupport.h"

class CAudioToolTip : public CWindowBase
{
public:
    // Room of the text block, terminator included.
    static constexpr int kTextSize = 256;

    CAudioToolTip() = default;
    ~CAudioToolTip() override;

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    using CWindowBase::Create;
    // The tip's window: hidden, top-most tool window at (0, 0), 10 x 10, no
    // owner. The handle, or null when it could not be made.
    HWND Create();

    // Keeps a copy of text (cut to 255 characters); null drops the text.
    // 1, or 0 when no memory was left (the old text stays).
    int SetText(const wchar_t* text);
    int IsVisible() const { return m_bVisible; }
    // Shows the text below the cursor (above it near the bottom of the
    // screen), kept inside the screen's right edge, without activating it.
    // Nothing without text or window.
    void Show();
    void Hide();
    // Extent of the text in the default GUI font; 0 without text.
    int GetTextWidth() const;
    int GetTextHeight() const;

    const wchar_t* Text() const { return m_pText; }

private:
    LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    SIZE MeasureText() const;

    wchar_t* m_pText = nullptr; // kTextSize characters, owned
    int m_bVisible = 0;         // 1 from Show until Hide
};
