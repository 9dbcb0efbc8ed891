// Windows as message targets.
//
// A CWnd gets a handle when a window is created for it (or, for a receiver without a screen window,
// by CreateMessageWindow). The handle table remembers which thread created the window, so that
// SendMessageW can run the handler on that thread.
//
// A window that has a screen part carries a NativeWindow: the window toolkit's side, which handles
// whatever the object's message map leaves alone (texts, showing, the controls' own messages). Every
// operation below is a message, so it runs on the window's thread whichever thread calls it, except the
// few messages a window declares it handles on the sending thread (HandlesOnSendingThread).
#pragma once

#include "CObject.h"
#include "CString.h"
#include "WinUser.h"

#include <cstdint>
#include <thread>

class CWnd;

namespace platform {

class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    // Handles a message the window's own message map did not; runs on the window's thread.
    virtual LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The object standing for the window changes from `from` to `to` (null: none any more).
    virtual void Rebind(CWnd* from, CWnd* to) = 0;
    // Whether the toolkit side handles this message on whatever thread sends it (see
    // CWnd::HandlesOnSendingThread).
    virtual bool HandlesOnSendingThread(UINT) const { return false; }
};

} // namespace platform

class CWnd : public CCmdTarget {
public:
    DECLARE_DYNAMIC(CWnd)

    CWnd();
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    static CWnd* FromHandle(HWND hWnd);

    // Gives the object a handle without a screen window: it receives messages and nothing else.
    BOOL CreateMessageWindow();
    virtual BOOL DestroyWindow();

    // Dispatches a message through the message map; unhandled messages go to DefWindowProc. An override
    // treats only messages that no message map of the class names (CMessageRoute relies on it).
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Sees keyboard input for the window before it is dispatched; TRUE means handled, dispatch nothing.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // TRUE when a send of this message from another thread may run its handler at once on the sending
    // thread, without the hand-off to the window's own thread: the cheap way for a worker to report a
    // flood of small facts. Such a handler must be safe to run beside the window's thread, and the
    // window must stay while a sender can reach it this way (whoever destroys the window ends those
    // senders first). By default the toolkit side decides.
    virtual BOOL HandlesOnSendingThread(UINT message) const;

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // The owner of a top-level window, the dialog of a control.
    CWnd* GetParent() const { return m_pParentWnd; }
    virtual CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const { return m_nDlgCtrlID; }
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    BOOL ShowWindow(int nCmdShow);
    // True when the window and every window it lies in are shown.
    BOOL IsWindowVisible() const;
    DWORD GetStyle() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    void SetWindowText(LPCWSTR text);
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    BOOL RedrawWindow(const void* updateRect = nullptr, const void* updateRegion = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_ERASE);
    HICON SetIcon(HICON icon, BOOL bigIcon);
    // From now on the window receives WM_TIMER with the id every `elapse` milliseconds, on its own
    // thread, until KillTimer; a timer of the same id starts anew. Only a window with a screen part has
    // timers, and no timer procedure is supported. Returns the id, 0 on failure.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, void* timerProc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // The default hit test: the window's client area.
    LRESULT OnNcHitTest(CPoint point);

    // Makes this object stand for the control `id` of the dialog `parent` (what DDX_Control does);
    // FALSE when the dialog has no such control or another object already stands for it.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    HWND m_hWnd = nullptr;
    CWnd* m_pParentWnd = nullptr;
    int m_nDlgCtrlID = 0;
    platform::NativeWindow* m_pNative = nullptr;

protected:
    // Registers a handle for this object, owned by the calling thread.
    void AttachHandle();
    void DetachHandle();
    // This object takes over the handle and screen window of another one (a control bound to a member).
    void TakeOver(CWnd& other);
    // Called once this object stands for a control.
    virtual void PreSubclassWindow();
};

LRESULT SendMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// One window message sent to one window over and over from one thread (a scan's progress), each send
// exactly what SendMessageW does: the handler runs synchronously, on the thread SendMessageW runs it on.
// Where SendMessageW runs it on the sending thread, the route runs the handler that the window's message
// map names straight away: the window and the handler are looked up at the first send and used again
// while no window has come or gone since. Every other send, and every send while the route is out of
// date, goes through SendMessageW. The route belongs to the thread that sends through it.
class CMessageRoute {
public:
    CMessageRoute(HWND hWnd, UINT message) : m_hWnd(hWnd), m_message(message) {}
    LRESULT Send(WPARAM wParam, LPARAM lParam = 0);

private:
    // Sends through SendMessageW and looks the route up again for the next send.
    LRESULT SendAndLookUp(WPARAM wParam, LPARAM lParam);

    const HWND m_hWnd;
    const UINT m_message;
    std::uint64_t m_generation = 0; // of the handle table when the route was looked up; 0: not yet
    CWnd* m_wnd = nullptr;
    LRESULT (*m_handler)(CCmdTarget*, WPARAM, LPARAM) = nullptr; // null: every send is SendMessageW's
    bool m_onWindowThread = false; // no hand-off: the window's own thread, or one without a loop
};
// True on a thread that is running a handler its window runs on the sending thread (a scan's flood of
// progress), where controls may gather what they are sent instead of showing each value at once.
bool InSendingThreadHandler();
BOOL PostMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);

// Message map entries for window messages with their own handler shapes.
#define ON_WM_TIMER()                                                                                        \
    {WM_TIMER, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM) -> LRESULT {                                        \
         static_cast<ThisClass*>(t)->OnTimer(static_cast<UINT_PTR>(w));                                      \
         return 0;                                                                                           \
     }},
#define ON_WM_NCHITTEST()                                                                                    \
    {WM_NCHITTEST, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM l) -> LRESULT {                                    \
         return static_cast<ThisClass*>(t)->OnNcHitTest(CPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));           \
     }},
