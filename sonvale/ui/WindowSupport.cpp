/*
 * Binds windows to C++ objects and runs their messages. A heap-allocated thunk, kept in a window
 * property, links the two: WindowProc looks it up, offers the message to the object and passes on
 * what is left to the procedure behind. Create hands its object to the first message through a
 * thread-local slot, while SubclassWindow attaches to an existing window. The thunk counts running
 * messages, so an object may let go of its window inside its own handler. The remaining functions
 * reflect notifications to child controls, end open dialogs and swap a window's big icon.
 */
#include "WindowSupport.h"
#include "AudioResources.h"

#include <cwchar>
#include <mutex>
#include <vector>

// The binding of one window to its object, found through a window property.
// It outlives the object when the window still runs messages after the
// object let go of it, and is freed once no message of the window is running.
struct CWindowThunk
{
    CWindowBase* object;
    WNDPROC superProc;   // where unhandled messages go
    bool subclassed;     // the window was made elsewhere and had superProc before
    bool attached = true;
    // Rises above 1 when a handler sends its own window another message; the thunk has to outlive
    // all these levels.
    int depth = 0;       // messages of this window running on the stack

    static CWindowThunk* AttachPending(HWND window);
    void Detach(HWND window);
    void FreeWhenIdle();
};

namespace {

std::mutex g_classLock;
std::vector<CWindowClassInfo*> g_registered;

// Set by Create for the window being made on this thread; taken by its first message.
struct PendingWindow
{
    CWindowBase* object;
    WNDPROC superProc;
};
// Per thread, because CreateWindowExW delivers the first messages on the calling thread; two
// threads creating windows at once cannot take each other's object.
thread_local PendingWindow t_pending = {nullptr, nullptr};

// The property that holds a window's thunk, named per module so that two
// copies of this code in one process never read each other's bindings.
LPCWSTR ThunkProperty()
{
    static const ATOM atom = [] {
        wchar_t name[48];
        std::swprintf(name, 48, L"VlmWindowThunk%p", static_cast<void*>(CWindowModule::Instance()));
        return GlobalAddAtomW(name);
    }();
    return MAKEINTATOM(atom);
}

CWindowThunk* FindThunk(HWND window)
{
    return static_cast<CWindowThunk*>(GetPropW(window, ThunkProperty()));
}

bool OurProcedureIsCurrent(HWND window, WNDPROC ours)
{
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == ours;
}

} // namespace

// ---- CWindowModule ----

HINSTANCE CWindowModule::Instance()
{
    return GetAudioModuleHandle();
}

// Registers a class on first use and returns the stored atom after that; 0 means failure, and a
// later call tries again. With a baseClass, that class's description is copied and its procedure
// kept in baseProc for unhandled messages; otherwise DefWindowProcW takes that place.
ATOM CWindowModule::Register(CWindowClassInfo& info)
{
    std::lock_guard<std::mutex> guard(g_classLock);
    if (info.atom)
        return info.atom;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    if (info.baseClass) {
        if (!GetClassInfoExW(nullptr, info.baseClass, &wc))
            return 0;
        info.baseProc = wc.lpfnWndProc;
        wc.style &= ~CS_GLOBALCLASS;
    } else {
        wc.style = info.style;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(info.background));
        wc.hCursor = info.cursor ? LoadCursorW(nullptr, info.cursor) : nullptr;
        info.baseProc = DefWindowProcW;
    }
    // The address of info makes the name differ between unnamed descriptions that exist together.
    if (!info.name) {
        std::swprintf(info.generatedName, sizeof info.generatedName / sizeof(wchar_t), L"Vlm:%p",
                      static_cast<void*>(&info));
    }
    wc.lpfnWndProc = CWindowBase::WindowProc;
    wc.hInstance = Instance();
    wc.lpszClassName = info.name ? info.name : info.generatedName;
    info.atom = RegisterClassExW(&wc);
    if (info.atom)
        g_registered.push_back(&info);
    return info.atom;
}

// Zeroes each atom so that a later Register starts afresh. Windows refuses to unregister a class
// that still has windows, so they must be gone first.
void CWindowModule::Term()
{
    std::lock_guard<std::mutex> guard(g_classLock);
    for (CWindowClassInfo* info : g_registered) {
        UnregisterClassW(MAKEINTATOM(info->atom), Instance());
        info->atom = 0;
    }
    g_registered.clear();
}

// ---- CWindowBase ----

// Undoes the binding on the window: the old procedure back when ours is still
// current, the property gone, the object told.
void CWindowThunk::Detach(HWND window)
{
    // UnsubclassWindow may already have detached inside the WM_NCDESTROY handler when WindowProc
    // gets here for the same message.
    if (!attached)
        return;
    // If another procedure was installed on top of ours, writing superProc would cut it out of the
    // chain.
    if (subclassed && OurProcedureIsCurrent(window, CWindowBase::WindowProc))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(superProc));
    RemovePropW(window, ThunkProperty());
    attached = false;
    if (object) {
        object->m_hWnd = nullptr;
        object->m_pThunk = nullptr;
        object = nullptr;
    }
}

// May delete the thunk, so callers must not touch it afterwards. While messages are running it
// does nothing, and the outermost WindowProc frees the thunk as it leaves.
void CWindowThunk::FreeWhenIdle()
{
    if (depth == 0 && !attached)
        delete this;
}

CWindowThunk* CWindowThunk::AttachPending(HWND window)
{
    PendingWindow pending = t_pending;
    if (!pending.object)
        return nullptr;
    // Emptied before the object sees the message, so another window created from its handler
    // cannot bind to the same object.
    t_pending = {nullptr, nullptr};
    auto* thunk = new CWindowThunk{pending.object, pending.superProc, false};
    if (!SetPropW(window, ThunkProperty(), thunk)) {
        delete thunk;
        return nullptr;
    }
    pending.object->m_hWnd = window;
    pending.object->m_pThunk = thunk;
    return thunk;
}

LRESULT CALLBACK CWindowBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWindowThunk* thunk = FindThunk(window);
    if (!thunk) {
        thunk = CWindowThunk::AttachPending(window);
        if (!thunk)
            return DefWindowProcW(window, message, wParam, lParam);
    }
    // Counted before the handler runs, since the handler may destroy the object or release the
    // window; after that call only the thunk is used.
    ++thunk->depth;
    LRESULT result = 0;
    CWindowBase* object = thunk->object;
    bool handled = object && object->ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    if (!handled)
        result = CallWindowProcW(thunk->superProc, window, message, wParam, lParam);
    // This is the last message a window receives, so the binding ends here, after object and
    // superProc have both had their turn.
    if (message == WM_NCDESTROY)
        thunk->Detach(window);
    --thunk->depth;
    thunk->FreeWhenIdle();
    return result;
}

// Cuts the link so that the window never calls a dead object. A subclassed window lives on, with
// its old procedure restored if ours is current; otherwise the thunk stays and forwards messages
// until WM_NCDESTROY. A window made by Create is destroyed, but only on its own thread, as
// DestroyWindow fails from another.
CWindowBase::~CWindowBase()
{
    CWindowThunk* thunk = m_pThunk;
    if (!thunk)
        return;
    // From here on the window's messages go straight to the procedure behind us.
    thunk->object = nullptr;
    m_pThunk = nullptr;
    if (thunk->subclassed) {
        if (OurProcedureIsCurrent(m_hWnd, WindowProc)) {
            thunk->Detach(m_hWnd);
            thunk->FreeWhenIdle();
        }
        return;
    }
    if (IsWindow(m_hWnd) && GetWindowThreadProcessId(m_hWnd, nullptr) == GetCurrentThreadId())
        DestroyWindow(m_hWnd);
}

HWND CWindowBase::Create(CWindowClassInfo& info, HWND parent, const RECT& rect, const wchar_t* title, DWORD style,
                         DWORD exStyle, UINT_PTR id)
{
    if (m_hWnd)
        return nullptr;
    ATOM atom = CWindowModule::Register(info);
    if (!atom)
        return nullptr;
    t_pending = {this, info.baseProc};
    HWND window = CreateWindowExW(exStyle, MAKEINTATOM(atom), title, style, rect.left, rect.top,
                                  rect.right - rect.left, rect.bottom - rect.top, parent,
                                  reinterpret_cast<HMENU>(id), CWindowModule::Instance(), nullptr);
    // Needed when creation fails before any message arrives: the leftover entry would bind the
    // next unbound window on this thread to this object.
    t_pending = {nullptr, nullptr};
    return window;
}

bool CWindowBase::SubclassWindow(HWND window)
{
    if (m_hWnd || !IsWindow(window) || FindThunk(window))
        return false;
    auto* thunk = new CWindowThunk{this, nullptr, true};
    if (!SetPropW(window, ThunkProperty(), thunk)) {
        delete thunk;
        return false;
    }
    // The property is in place before our procedure is, so the first message finds it.
    thunk->superProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    // The call returns the previous procedure, and a window always has one, so 0 means failure.
    if (!SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc))) {
        RemovePropW(window, ThunkProperty());
        delete thunk;
        return false;
    }
    m_hWnd = window;
    m_pThunk = thunk;
    return true;
}

// Returns the released window, or null with the binding unchanged when the window was not
// subclassed or another procedure now sits on top of ours.
HWND CWindowBase::UnsubclassWindow()
{
    CWindowThunk* thunk = m_pThunk;
    if (!thunk || !thunk->subclassed || !OurProcedureIsCurrent(m_hWnd, WindowProc))
        return nullptr;
    // Saved first, because Detach sets m_hWnd to null.
    HWND window = m_hWnd;
    thunk->Detach(window);
    thunk->FreeWhenIdle();
    return window;
}

LRESULT CWindowBase::DefaultWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pThunk)
        return DefWindowProcW(m_hWnd, message, wParam, lParam);
    return CallWindowProcW(m_pThunk->superProc, m_hWnd, message, wParam, lParam);
}

// ---- Notification reflection ----

namespace {

// The child a notification comes from; null when it names none.
HWND NotifyingChild(HWND parent, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        // Menu commands and the window's own scroll bars send 0 here, so they name no child.
        return reinterpret_cast<HWND>(lParam);
    case WM_NOTIFY:
        return lParam ? reinterpret_cast<const NMHDR*>(lParam)->hwndFrom : nullptr;
    case WM_PARENTNOTIFY:
        if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY)
            return reinterpret_cast<HWND>(lParam);
        return GetDlgItem(parent, HIWORD(wParam));
    case WM_DRAWITEM:
        return wParam && lParam ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_MEASUREITEM:
        // MEASUREITEMSTRUCT carries no window handle, so the child is looked up by its control id.
        return wParam && lParam
                   ? GetDlgItem(parent, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID))
                   : nullptr;
    case WM_COMPAREITEM:
        return wParam && lParam ? reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_DELETEITEM:
        return wParam && lParam ? reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    default:
        return nullptr;
    }
}

} // namespace

bool ReflectNotifications(HWND parent, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    HWND child = NotifyingChild(parent, message, wParam, lParam);
    // A number that is no window of ours (a posted value) names no child.
    if (!child || !IsChild(parent, child))
        return false;
    // The offset keeps reflected messages apart from the child's own: WM_COMMAND (0x0111) arrives
    // as kReflectedMessageBase + 0x0111. The caller gets true whatever the child does with it.
    result = SendMessageW(child, kReflectedMessageBase + message, wParam, lParam);
    return true;
}

namespace {

bool IsOpenPopup(HWND window)
{
    return (GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP) != 0 && IsWindowVisible(window);
}

BOOL CALLBACK EndOpenPopup(HWND window, LPARAM)
{
    if (IsOpenPopup(window))
        EndDialog(window, 0);
    return TRUE;
}

} // namespace

void EndOwnedDialogs(HWND owner)
{
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window && IsWindow(window);
         window = GetWindow(window, GW_HWNDNEXT)) {
        // For an owned popup GetParent returns the owner. EndDialog only tells the dialog's loop
        // to finish, so the window can still be stepped on from.
        if (IsOpenPopup(window) && GetParent(window) == owner)
            EndDialog(window, 0);
    }
}

void EndThreadDialogs(DWORD threadId)
{
    EnumThreadWindows(threadId, EndOpenPopup, 0);
}

// Takes over icon, which Restore or the next Set destroys, so the caller must not. A null icon
// just puts the earlier one back.
void CWindowIcon::Set(HWND window, HICON icon)
{
    Restore();
    if (!icon)
        return;
    m_hWnd = window;
    m_hIcon = icon;
    m_hReplaced = reinterpret_cast<HICON>(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)));
}

void CWindowIcon::Restore()
{
    if (!m_hIcon)
        return;
    // An icon someone else has set since then is left in place.
    const bool stillOurs = IsWindow(m_hWnd) &&
                           reinterpret_cast<HICON>(SendMessageW(m_hWnd, WM_GETICON, ICON_BIG, 0)) == m_hIcon;
    if (stillOurs)
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hReplaced));
    // Comes after the switch back, so the window is not left showing a destroyed icon.
    DestroyIcon(m_hIcon);
    m_hWnd = nullptr;
    m_hIcon = nullptr;
    m_hReplaced = nullptr;
}
