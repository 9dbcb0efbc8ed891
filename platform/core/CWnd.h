// Windows as message targets.
//
// A CWnd gets a handle when a window is created for it (or, for a receiver without a screen window,
// by CreateMessageWindow). The handle table remembers which thread created the window, so that
// SendMessageW can run the handler on that thread.
#pragma once

#include "CObject.h"
#include "CString.h"

#include <thread>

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

    // Dispatches a message through the message map; unhandled messages go to DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    HWND m_hWnd = nullptr;

protected:
    // Registers a handle for this object, owned by the calling thread.
    void AttachHandle();
    void DetachHandle();
};

LRESULT SendMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsWindow(HWND hWnd);
