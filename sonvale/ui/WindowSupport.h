// Window support of our own, used by every window of the library: window
// classes registered once per process (own classes and superclasses of system
// classes), C++ objects bound to their windows, message maps, and subclassing
// of a foreign window with its old procedure given back on request.
//
// Threads: a window object lives on the thread that created or subclassed its
// window and is called there only. Class registration takes one process-wide
// lock, since two UI threads may make the first window of a class at once.
#pragma once

#include <windows.h>
#include <cstddef>

// How a window class is registered. An own class takes the style, background
// and cursor below and DefWindowProcW for default processing; a superclass
// copies the system class baseClass (e.g. "BUTTON") and keeps its window
// procedure for default processing. A null name makes a generated one. One
// static object per class: registration fills the last three fields.
struct CWindowClassInfo
{
    UINT style;
    int background;           // system colour index + 1 (COLOR_WINDOW + 1), 0 for none
    const wchar_t* cursor;    // system cursor (IDC_ARROW), null for none
    const wchar_t* name;      // null: generated at registration
    const wchar_t* baseClass; // system class of a superclass, null for an own class

    ATOM atom;
    WNDPROC baseProc;
    wchar_t generatedName[32];
};

// The class defaults of the library's own windows: redraw on resize, double
// clicks, the window colour as background, the arrow cursor.
#define VLM_WINDOW_CLASS {CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, COLOR_WINDOW + 1, IDC_ARROW, nullptr, nullptr, 0, nullptr, {}}

// The classes this module registered; ended when the library unloads.
class CWindowModule
{
public:
    // Registers the class once per process; its atom, 0 on failure (also when
    // a class of that name exists already, or the base class is unknown).
    static ATOM Register(CWindowClassInfo& info);
    // Unregisters every class registered here (the library is unloading).
    static void Term();
    static HINSTANCE Instance();
};

struct CWindowThunk;

// Base of every window object. The window's messages reach
// ProcessWindowMessage first; what it leaves unhandled goes to the procedure
// the window had before (subclass) or its class's default procedure.
// The object forgets its window when the window is destroyed; an object
// deleted while its window lives destroys it (own windows, on their thread)
// or gives a subclassed window its procedure back.
class CWindowBase
{
public:
    CWindowBase() = default;
    CWindowBase(const CWindowBase&) = delete;
    CWindowBase& operator=(const CWindowBase&) = delete;
    virtual ~CWindowBase();

    // The message map (map id 0 is the window's own): true when handled, with
    // the message result in result.
    virtual bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;

    // Creates a window of the class, bound to this object from its first
    // message on; the handle, or null when registration or creation failed or
    // the object has a window already.
    HWND Create(CWindowClassInfo& info, HWND parent, const RECT& rect, const wchar_t* title, DWORD style,
                DWORD exStyle = 0, UINT_PTR id = 0);

    // Routes the messages of a window made elsewhere through this object
    // first; false when the object has a window, the handle is not a window,
    // or the window is bound to a window object already.
    bool SubclassWindow(HWND window);
    // Gives the subclassed window its old procedure back and forgets it; the
    // window, or null when this object subclassed nothing or another
    // procedure was installed over ours since (the binding then stays).
    HWND UnsubclassWindow();

    // Default processing of a message by the procedure behind this object.
    LRESULT DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;

private:
    friend class CWindowModule;
    friend struct CWindowThunk;
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    CWindowThunk* m_pThunk = nullptr;
};

// Notifications a parent reflects to the child control that sent them, as
// the message plus this base (the control then handles its own notification).
constexpr UINT kReflectedMessageBase = 0x2000;

// The reflection step of a parent's message map: for a child's command,
// notify, parent-notify, owner-draw, item-key, scroll or control-colour
// message, sends it to that child as message + kReflectedMessageBase; true
// with the child's answer in result. False when the message is none of these
// or names no child of parent.
bool ReflectNotifications(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

// Ends (EndDialog with 0) every visible pop-up top-level window that owner
// owns: the modal dialogs open on it. The walk goes through the desktop's
// top-level windows in order and stops at a handle that is gone.
void EndOwnedDialogs(HWND owner);

// Ends (EndDialog with 0) every visible pop-up top-level window of a thread:
// the modal boxes it shows, whether or not their owner is still there (the
// system drops a window's owner of another thread before the owner's
// WM_DESTROY).
void EndThreadDialogs(DWORD threadId);

// A big icon of ours shown on a window we do not own (the host's frame, the
// wizard): Set makes the icon the window's big icon and keeps the one it
// replaced; Restore puts that one back, unless the window has taken another
// icon since, and destroys ours. The object owns the icon it was given.
class CWindowIcon
{
public:
    CWindowIcon() = default;
    CWindowIcon(const CWindowIcon&) = delete;
    CWindowIcon& operator=(const CWindowIcon&) = delete;
    ~CWindowIcon() { Restore(); }

    // A null icon changes nothing (the window keeps its own).
    void Set(HWND window, HICON icon);
    void Restore();

private:
    HWND m_hWnd = nullptr;
    HICON m_hIcon = nullptr;
    HICON m_hReplaced = nullptr;
};

// One row of a message map: the handler of a message. The handler gets
// handled preset to true and clears it to pass the message on.
template <class T>
struct CMessageHandler
{
    UINT message;
    LRESULT (T::*handler)(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
};

// Runs the rows for the message in order until one keeps handled set.
template <class T, size_t N>
bool DispatchMessageMap(T* window, const CMessageHandler<T> (&map)[N], UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT& result)
{
    for (const CMessageHandler<T>& row : map) {
        if (row.message != message)
            continue;
        bool handled = true;
        LRESULT value = (window->*row.handler)(message, wParam, lParam, handled);
        if (handled) {
            result = value;
            return true;
        }
    }
    return false;
}
