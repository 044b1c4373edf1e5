// CVolumeFrameWnd: the host's window as the skinned "Volume" frame. A member
// of its controller, which subclasses the host window with it when the
// controller's window is made and gives the window back when that window
// goes. Every message to the host window passes here first: the skin paints
// frame and background and answers control colours, each size change brings
// the controller's window to the frame's client size, and a system close
// only hides the frame while the controller is initialised.
// Runs on the thread that owns the host window (the host's UI thread).
#pragma once

#include "Fornix.h"
#include "WindowSupport.h"

class CMMClientCtrlImpl;

class CVolumeFrameWnd : public CWindowBase,
                        public CSkinBackgroundHelper,
                        public CSkinFrameHelper,
                        public CSkinCtlColorHelper
{
public:
    explicit CVolumeFrameWnd(CMMClientCtrlImpl* owner);

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

private:
    bool OnSysCommand(WPARAM command, LRESULT& result);
    void FitControllerWindow();

    CMMClientCtrlImpl* m_pOwner;
};
