// The window support layer with real windows: binding, message maps, own
// classes and superclasses, subclassing a foreign window and giving it back.
#include "WindowSupport.h"

#include <commctrl.h>

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Messages from WM_APP upwards are free for private use, and the default procedure answers them
// with 0. Any other result therefore comes from a procedure or an object under test.
constexpr UINT kPing = WM_APP + 1;
constexpr UINT kOther = WM_APP + 2;

// Records every message it sees; answers those in `answers` itself.
class RecordingWindow : public CWindowBase
{
public:
    // The message is recorded before the decision, so unanswered ones show up in seen as well.
    // Returning false leaves the message to the procedure underneath, which is how a test can
    // watch a window without changing it. Answers apply to map 0 only.
    bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD mapId) override
    {
        seen.push_back(message);
        auto answer = answers.find(message);
        if (mapId != 0 || answer == answers.end())
            return false;
        result = answer->second;
        return true;
    }
    // The comparison adds 0 or 1 for each recorded message.
    int Count(UINT message) const
    {
        int count = 0;
        for (UINT m : seen)
            count += m == message;
        return count;
    }

    std::vector<UINT> seen;
    std::map<UINT, LRESULT> answers;
};

// Takes edges, not a size: Rect(10, 20, 210, 170) is 200 wide and 150 high.
RECT Rect(int left, int top, int right, int bottom)
{
    return RECT{left, top, right, bottom};
}

// Names of 64 characters or more would come back cut off, so the comparisons below rely on short
// class names.
std::wstring ClassName(HWND window)
{
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring Text(HWND window)
{
    wchar_t text[64] = L"";
    GetWindowTextW(window, text, 64);
    return text;
}

// A window class of "someone else": its procedure counts what reaches it.
struct ForeignWindow
{
    // Kept per window handle, and not erased when a window goes, so that a test can still count
    // WM_NCDESTROY after the window is gone.
    static std::map<HWND, std::vector<UINT>>& Received()
    {
        static std::map<HWND, std::vector<UINT>> received;
        return received;
    }
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Received()[window].push_back(message);
        // 41 is neither the default 0 nor one of the answers the tests give to their objects, so
        // it shows that this procedure was reached.
        if (message == kPing)
            return 41;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // The class is registered by the first object only, while each object creates a window of its
    // own.
    ForeignWindow()
    {
        static ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = Proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"ForeignTestWindow";
            return RegisterClassW(&wc);
        }();
        handle = CreateWindowExW(0, MAKEINTATOM(atom), L"foreign", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    }
    ~ForeignWindow()
    {
        // Some tests destroy the window themselves, to watch what happens at its end.
        if (IsWindow(handle))
            DestroyWindow(handle);
    }
    // The handle serves as a mere key here, so counting works for a destroyed window too.
    int Count(UINT message) const
    {
        int count = 0;
        for (UINT m : Received()[handle])
            count += m == message;
        return count;
    }
    // The procedure installed at this moment. Tests compare it before and after to see whether a
    // subclass is in place.
    WNDPROC Current() const { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(handle, GWLP_WNDPROC)); }

    HWND handle;
};

// Both come from the same macro, yet each is its own object and gets its own registered class.
// Windows share a class when they are created with the same object.
CWindowClassInfo g_plainClass = VLM_WINDOW_CLASS;
CWindowClassInfo g_otherClass = VLM_WINDOW_CLASS;

TEST(WindowSupport, CreatedWindowIsBoundFromItsFirstMessageToItsLast)
{
    RecordingWindow window;
    HWND handle = window.Create(g_plainClass, nullptr, Rect(10, 20, 210, 170), L"first", WS_OVERLAPPEDWINDOW);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, window.m_hWnd);
    // Windows sends this message to an overlapped window even before WM_NCCREATE, so a binding
    // made only in WM_NCCREATE or WM_CREATE would miss it.
    EXPECT_EQ(WM_GETMINMAXINFO, window.seen.front()) << "the very first message reaches the object";
    EXPECT_EQ(1, window.Count(WM_CREATE));
    EXPECT_EQ(std::wstring(L"first"), Text(handle)) << "WM_SETTEXT went on to the default procedure";
    RECT rect;
    GetWindowRect(handle, &rect);
    EXPECT_EQ((std::vector<LONG>{10, 20, 210, 170}), (std::vector<LONG>{rect.left, rect.top, rect.right, rect.bottom}));

    // The default procedure would answer 0, so 7 shows that the object's result travels back to
    // the sender.
    window.answers[kPing] = 7;
    EXPECT_EQ(7, SendMessageW(handle, kPing, 0, 0));

    DestroyWindow(handle);
    // The object has let go of the handle by the time DestroyWindow returns, yet it was still
    // bound for WM_NCDESTROY, the last message a window gets.
    EXPECT_EQ(nullptr, window.m_hWnd);
    EXPECT_EQ(WM_NCDESTROY, window.seen.back());
    // The object has no window at this point, so the refusal comes from the bad parent and not
    // from the rule against a second window.
    EXPECT_EQ(nullptr, window.Create(g_plainClass, reinterpret_cast<HWND>(1), Rect(0, 0, 1, 1), L"", WS_CHILD))
        << "creation fails for a parent that is no window";
    EXPECT_EQ(nullptr, window.m_hWnd);
}

TEST(WindowSupport, ObjectWithAWindowCreatesNoSecond)
{
    RecordingWindow window;
    ASSERT_NE(nullptr, window.Create(g_plainClass, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP));
    HWND first = window.m_hWnd;
    // The refused call must also leave m_hWnd alone, or the object would lose track of its first
    // window.
    EXPECT_EQ(nullptr, window.Create(g_plainClass, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP));
    EXPECT_EQ(first, window.m_hWnd);
}

TEST(WindowSupport, EachClassIsRegisteredOnceUnderItsOwnGeneratedName)
{
    RecordingWindow a, b, c;
    a.Create(g_plainClass, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP);
    b.Create(g_plainClass, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP);
    c.Create(g_otherClass, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP);
    EXPECT_EQ(ClassName(a.m_hWnd), ClassName(b.m_hWnd));
    EXPECT_NE(ClassName(a.m_hWnd), ClassName(c.m_hWnd));
    EXPECT_EQ(0u, ClassName(a.m_hWnd).find(L"Vlm:"));
    // Equal atoms prove one shared registration.
    EXPECT_EQ(GetClassLongPtrW(a.m_hWnd, GCW_ATOM), GetClassLongPtrW(b.m_hWnd, GCW_ATOM));
    EXPECT_EQ(static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS), GetClassLongPtrW(a.m_hWnd, GCL_STYLE));
    // Windows expects a system colour in the brush field as its index plus one.
    EXPECT_EQ(static_cast<ULONG_PTR>(COLOR_WINDOW + 1), GetClassLongPtrW(a.m_hWnd, GCLP_HBRBACKGROUND));
}

TEST(WindowSupport, ModuleEndUnregistersItsClassesAndAllowsANewStart)
{
    CWindowClassInfo info = VLM_WINDOW_CLASS;
    std::wstring name;
    {
        // The inner scope ends the window before Term, because Windows refuses to unregister a
        // class that still has windows.
        RecordingWindow window;
        window.Create(info, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP);
        name = ClassName(window.m_hWnd);
    }
    // GetClassInfoExW needs cbSize set, and the initialiser fills that first field.
    WNDCLASSEXW wc = {sizeof wc};
    ASSERT_TRUE(GetClassInfoExW(CWindowModule::Instance(), name.c_str(), &wc));
    CWindowModule::Term();
    EXPECT_FALSE(GetClassInfoExW(CWindowModule::Instance(), name.c_str(), &wc));
    // The atom must go back to 0 along with the registration, since an old value would refer to a
    // class that no longer exists. The creation below then registers the class anew.
    EXPECT_EQ(0, info.atom);
    RecordingWindow again;
    EXPECT_NE(nullptr, again.Create(info, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP));
}

TEST(WindowSupport, SuperclassKeepsTheSystemClassBehaviourUnderItsGivenName)
{
    // Here the information names an existing class, BUTTON, to build on, and gives the new class a
    // fixed name instead of a generated one.
    CWindowClassInfo button = {0, 0, nullptr, L"KXQ5e1f", L"BUTTON", 0, nullptr, {}};
    RecordingWindow box;
    HWND handle = box.Create(button, nullptr, Rect(0, 0, 80, 20), L"box", WS_POPUP | BS_AUTOCHECKBOX);
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(std::wstring(L"KXQ5e1f"), ClassName(handle));
    // The object has no answer for this message, so it is recorded and then passed on to BUTTON's
    // procedure, which stores the check mark.
    SendMessageW(handle, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(BST_CHECKED, SendMessageW(handle, BM_GETCHECK, 0, 0)) << "BUTTON's own procedure kept the state";
    EXPECT_EQ(1, box.Count(BM_SETCHECK)) << "the object saw the message first";

    // The second window uses the class registered above, but the check mark belongs to each
    // window, so it starts unchecked.
    RecordingWindow second;
    ASSERT_NE(nullptr, second.Create(button, nullptr, Rect(0, 0, 80, 20), L"", WS_POPUP | BS_AUTOCHECKBOX));
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(second.m_hWnd, BM_GETCHECK, 0, 0));

    // There is no system class of this name to take a procedure from, so creation has to fail
    // without a window.
    CWindowClassInfo unknown = {0, 0, nullptr, L"KXQnone", L"NoSuchSystemClass", 0, nullptr, {}};
    RecordingWindow orphan;
    EXPECT_EQ(nullptr, orphan.Create(unknown, nullptr, Rect(0, 0, 1, 1), L"", WS_POPUP));
}

TEST(WindowSupport, SubclassedWindowMeetsTheObjectFirstAndGetsItsProcedureBack)
{
    ForeignWindow foreign;
    // Read before subclassing, as this is the value that must be back after UnsubclassWindow.
    WNDPROC original = foreign.Current();
    RecordingWindow window;
    ASSERT_TRUE(window.SubclassWindow(foreign.handle));
    EXPECT_EQ(foreign.handle, window.m_hWnd);

    EXPECT_EQ(41, SendMessageW(foreign.handle, kPing, 0, 0)) << "unhandled: the old procedure answers";
    EXPECT_EQ(1, window.Count(kPing));
    EXPECT_EQ(1, foreign.Count(kPing));
    // From here on the object answers. It has then seen two pings, while the foreign procedure
    // stays at one.
    window.answers[kPing] = 5;
    EXPECT_EQ(5, SendMessageW(foreign.handle, kPing, 0, 0));
    EXPECT_EQ(1, foreign.Count(kPing)) << "handled: the old procedure never saw it";

    EXPECT_EQ(foreign.handle, window.UnsubclassWindow());
    EXPECT_EQ(original, foreign.Current());
    EXPECT_EQ(nullptr, window.m_hWnd);
    // The third ping goes straight to the foreign procedure: 41 comes back and the object's count
    // stays at 2.
    EXPECT_EQ(41, SendMessageW(foreign.handle, kPing, 0, 0));
    EXPECT_EQ(2, window.Count(kPing));
    EXPECT_EQ(nullptr, window.UnsubclassWindow()) << "nothing left to give back";

    RecordingWindow later;
    EXPECT_TRUE(later.SubclassWindow(foreign.handle)) << "the window is free to be subclassed again";
}

TEST(WindowSupport, SubclassIsRefusedForNoWindowAndForABoundWindow)
{
    ForeignWindow foreign;
    RecordingWindow first, second, own;
    EXPECT_FALSE(first.SubclassWindow(nullptr));
    ASSERT_TRUE(first.SubclassWindow(foreign.handle));
    // The second object is free, so the refusal is due to the window: it is already bound to the
    // first. The same holds below for a window that another object created itself.
    EXPECT_FALSE(second.SubclassWindow(foreign.handle));
    ASSERT_NE(nullptr, own.Create(g_plainClass, nullptr, Rect(0, 0, 1, 1), L"", WS_POPUP));
    EXPECT_FALSE(second.SubclassWindow(own.m_hWnd));
    EXPECT_FALSE(own.SubclassWindow(foreign.handle)) << "an object with a window takes no second";
}

// Installed over the test's subclass, as another component would.
WNDPROC g_below = nullptr;
// Hands each message on to the procedure it replaced, so the test's subclass keeps working
// underneath.
LRESULT CALLBACK OuterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcW(g_below, window, message, wParam, lParam);
}

TEST(WindowSupport, SubclassUnderAnotherOneStaysUntilTheWindowGoes)
{
    ForeignWindow foreign;
    // Held by pointer so that the object can be deleted while the foreign window lives on.
    auto window = std::make_unique<RecordingWindow>();
    ASSERT_TRUE(window->SubclassWindow(foreign.handle));
    // SetWindowLongPtrW returns the procedure it replaces, here that of the test's subclass.
    // Messages now run from OuterProc through the subclass to the foreign procedure.
    g_below = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(foreign.handle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OuterProc)));

    EXPECT_EQ(nullptr, window->UnsubclassWindow()) << "restoring now would cut the outer procedure off";
    EXPECT_EQ(OuterProc, foreign.Current());
    EXPECT_EQ(41, SendMessageW(foreign.handle, kPing, 0, 0));
    // The refused call changed nothing: the object still sees the ping before it goes on to the
    // foreign procedure.
    EXPECT_EQ(1, window->Count(kPing));

    // OuterProc still calls the procedure stored in g_below, so that one must stay callable
    // without the object. The ping reaches the foreign window as its second.
    window.reset();
    EXPECT_EQ(41, SendMessageW(foreign.handle, kPing, 0, 0)) << "a deleted object's binding only forwards";
    EXPECT_EQ(2, foreign.Count(kPing));
    DestroyWindow(foreign.handle);
    // Exactly one arrival: the end of the window passes through the leftover binding and is
    // neither swallowed nor repeated.
    EXPECT_EQ(1, foreign.Count(WM_NCDESTROY));
}

TEST(WindowSupport, ObjectForgetsAForeignWindowThatIsDestroyed)
{
    ForeignWindow foreign;
    RecordingWindow window;
    ASSERT_TRUE(window.SubclassWindow(foreign.handle));
    DestroyWindow(foreign.handle);
    EXPECT_EQ(nullptr, window.m_hWnd);
    // The object records the message before its binding is dropped, and leaving it unanswered lets
    // the old procedure have it as well.
    EXPECT_EQ(1, window.Count(WM_NCDESTROY));
    EXPECT_EQ(1, foreign.Count(WM_NCDESTROY)) << "the old procedure saw the end too";
}

TEST(WindowSupport, DeletedObjectDestroysItsOwnWindowAndGivesBackAForeignOne)
{
    auto owner = std::make_unique<RecordingWindow>();
    // The handle is copied because the object that holds it is about to be deleted.
    HWND own = owner->Create(g_plainClass, nullptr, Rect(0, 0, 10, 10), L"", WS_POPUP);
    owner.reset();
    EXPECT_FALSE(IsWindow(own));

    ForeignWindow foreign;
    WNDPROC original = foreign.Current();
    auto window = std::make_unique<RecordingWindow>();
    ASSERT_TRUE(window->SubclassWindow(foreign.handle));
    // With no other procedure installed on top, deleting the object can restore the original at
    // once, unlike in the case with OuterProc.
    window.reset();
    EXPECT_EQ(original, foreign.Current());
    EXPECT_EQ(41, SendMessageW(foreign.handle, kPing, 0, 0));
}

// Closes itself from inside a message, and builds a child from its WM_CREATE.
class ParentWindow : public CWindowBase
{
public:
    bool ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD) override
    {
        // Two rows share kPing on purpose: the first declines and the second answers, which shows
        // the order in which rows are tried.
        static const CMessageHandler<ParentWindow> kMap[] = {
            {WM_CREATE, &ParentWindow::OnCreate},
            {kPing, &ParentWindow::OnPassedOn},
            {kPing, &ParentWindow::OnPing},
            {kOther, &ParentWindow::OnOther},
        };
        return DispatchMessageMap(this, kMap, message, wParam, lParam, result);
    }

    RecordingWindow child;
    int passedOn = 0;

private:
    // m_hWnd is already set at this point, so it can serve as the child's parent. Returning 0 lets
    // the creation go on; -1 would cancel it.
    LRESULT OnCreate(UINT, WPARAM, LPARAM, bool&)
    {
        child.Create(g_otherClass, m_hWnd, Rect(0, 0, 20, 20), L"child", WS_CHILD | WS_VISIBLE);
        return 0;
    }
    // Clearing handled sends the message on to the next matching row, and the 99 returned here is
    // dropped.
    LRESULT OnPassedOn(UINT, WPARAM, LPARAM, bool& handled)
    {
        ++passedOn;
        handled = false;
        return 99;
    }
    // Leaves handled untouched, which counts as having answered. The default procedure gives 0 for
    // kPing, so the result is 0 + 3 = 3.
    LRESULT OnPing(UINT message, WPARAM wParam, LPARAM lParam, bool&)
    {
        return DefaultWindowProc(message, wParam, lParam) + 3;
    }
    // The window is gone before this method returns, so the dispatch around it must still deliver
    // the 8 without relying on the handle.
    LRESULT OnOther(UINT, WPARAM, LPARAM, bool&)
    {
        DestroyWindow(m_hWnd);
        return 8;
    }
};

TEST(WindowSupport, MessageMapRowsRunInOrderUntilOneHandles)
{
    ParentWindow parent;
    ASSERT_NE(nullptr, parent.Create(g_plainClass, nullptr, Rect(0, 0, 50, 50), L"", WS_OVERLAPPED));
    // A result of 99 would mean that the declined row's answer was used, and 0 that no row
    // answered.
    EXPECT_EQ(3, SendMessageW(parent.m_hWnd, kPing, 0, 0)) << "the second row answered, on top of the default 0";
    EXPECT_EQ(1, parent.passedOn);
}

TEST(WindowSupport, ChildMadeDuringCreateIsBoundToItsOwnObject)
{
    ParentWindow parent;
    ASSERT_NE(nullptr, parent.Create(g_plainClass, nullptr, Rect(0, 0, 50, 50), L"", WS_OVERLAPPED));
    // The child is created while the parent's own creation is still running. Each of the two
    // nested creations has to bind its window to its own object.
    ASSERT_NE(nullptr, parent.child.m_hWnd);
    EXPECT_EQ(parent.m_hWnd, GetParent(parent.child.m_hWnd));
    EXPECT_EQ(1, parent.child.Count(WM_CREATE));
}

TEST(WindowSupport, WindowDestroyedFromInsideItsOwnMessageEndsCleanly)
{
    ParentWindow parent;
    ASSERT_NE(nullptr, parent.Create(g_plainClass, nullptr, Rect(0, 0, 50, 50), L"", WS_OVERLAPPED));
    // Both handles are saved first, because the objects clear theirs when the windows go.
    HWND handle = parent.m_hWnd;
    HWND child = parent.child.m_hWnd;
    EXPECT_EQ(8, SendMessageW(handle, kOther, 0, 0));
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_EQ(nullptr, parent.m_hWnd);
    // Destroying a parent destroys its children too, so the child's object has to learn of its end
    // without a call of its own.
    EXPECT_EQ(nullptr, parent.child.m_hWnd);
    EXPECT_FALSE(IsWindow(child));
}

// A child control that answers every reflected notification with 77 and
// remembers the last one.
struct ReflectionTarget
{
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR seen)
    {
        // Ordinary messages keep the button's normal behaviour. Reflected ones start at
        // kReflectedMessageBase, and the subclass data points to the variable that remembers them.
        if (message < kReflectedMessageBase)
            return DefSubclassProc(window, message, wParam, lParam);
        *reinterpret_cast<UINT*>(seen) = message;
        return 77;
    }
};

TEST(WindowSupport, ChildNotificationsAreReflectedToTheirControlOnly)
{
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, L"BUTTON", L"", WS_CHILD, 0, 0, 20, 20, parent, reinterpret_cast<HMENU>(5),
                                 nullptr, nullptr);
    // A real window, but not a child of parent, so a valid handle in lParam alone must not be
    // enough for a reflection.
    HWND stranger = CreateWindowExW(0, L"BUTTON", L"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    UINT seen = 0;
    ASSERT_TRUE(SetWindowSubclass(child, ReflectionTarget::Proc, 1, reinterpret_cast<DWORD_PTR>(&seen)));
    const LPARAM fromChild = reinterpret_cast<LPARAM>(child);
    NMHDR notify = {child, 5, NM_CLICK};
    DRAWITEMSTRUCT draw = {};
    draw.hwndItem = child;
    MEASUREITEMSTRUCT measure = {};
    // This structure has no window handle, just the control id, so the child has to be found
    // through its id 5.
    measure.CtlID = 5;
    // The rows cover the ways a message can name its control: a handle in lParam, a handle inside
    // a structure, or an id. A wParam of 0 in WM_DRAWITEM means a menu, so that row is not
    // reflected although its structure names the child. The value 12 in the posted command is no
    // window handle.
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool reflected;
    } cases[] = {
        {"command", WM_COMMAND, MAKEWPARAM(5, BN_CLICKED), fromChild, true},
        {"notify", WM_NOTIFY, 5, reinterpret_cast<LPARAM>(&notify), true},
        {"owner draw", WM_DRAWITEM, 5, reinterpret_cast<LPARAM>(&draw), true},
        {"owner draw of a menu", WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw), false},
        {"measure by control id", WM_MEASUREITEM, 5, reinterpret_cast<LPARAM>(&measure), true},
        {"child created", WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, 5), fromChild, true},
        {"click on a child", WM_PARENTNOTIFY, MAKEWPARAM(WM_LBUTTONDOWN, 5), 0, true},
        {"slider", WM_HSCROLL, SB_ENDSCROLL, fromChild, true},
        {"control colour", WM_CTLCOLORSTATIC, 0, fromChild, true},
        {"a window that is no child", WM_COMMAND, 0, reinterpret_cast<LPARAM>(stranger), false},
        {"a posted value", WM_COMMAND, 31050, 12, false},
        {"no notification", WM_PAINT, 0, fromChild, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each row, so that a value left by the row before cannot pass for a new
        // reflection.
        seen = 0;
        LRESULT result = 0;
        EXPECT_EQ(c.reflected, ReflectNotifications(parent, c.message, c.wParam, c.lParam, result));
        // The control receives the base plus the original message. When nothing is reflected, both
        // seen and result must keep their 0.
        EXPECT_EQ(c.reflected ? kReflectedMessageBase + c.message : 0u, seen);
        EXPECT_EQ(c.reflected ? 77 : 0, result);
    }
    // The subclass points to the local variable seen, so it is removed before the windows go.
    // Destroying parent then takes child along, while stranger needs its own call.
    RemoveWindowSubclass(child, ReflectionTarget::Proc, 1);
    DestroyWindow(stranger);
    DestroyWindow(parent);
}

} // namespace
