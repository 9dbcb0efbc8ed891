// The toolkit side of a window: one object per dialog window or control, holding its widget and
// handling the messages the window's own message map leaves alone, each in a member of its own.
// Internal to platform/qt.
#pragma once

#include "platform/core/CWnd.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstddef>
#include <map>
#include <memory>

namespace platform::qt {

// One message a window class handles, and the member that handles it.
template <class Window> struct MessageHandler {
    UINT message;
    LRESULT (Window::*handle)(WPARAM wParam, LPARAM lParam);
};

// Runs the member that the table names for the message, or `otherwise` (the base class's handling)
// when the table has none for it.
template <class Window, std::size_t N, class Otherwise>
LRESULT Dispatch(Window& window, const MessageHandler<Window> (&handlers)[N], UINT message, WPARAM wParam,
                 LPARAM lParam, Otherwise otherwise) {
    for (const MessageHandler<Window>& handler : handlers)
        if (handler.message == message)
            return (window.*handler.handle)(wParam, lParam);
    return otherwise();
}

// What every window answers: its text, showing and hiding, its style, enabling, redrawing, its
// tooltip, the hit test and its timers. A window whose widget is gone answers 0 to everything.
class QtWindow : public NativeWindow {
public:
    QtWindow(QWidget* widget, bool child);
    ~QtWindow() override;

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Rebind(CWnd* from, CWnd* to) override;

    QWidget* Widget() const { return m_widget; }
    // The object that stands for the window: a page's member, or the dialog's own stand-in.
    CWnd* m_pWnd = nullptr;

protected:
    virtual CString Text() const;
    virtual void SetText(const CString& text);

    QPointer<QWidget> m_widget;
    bool m_child;

private:
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetTextLength(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetText(WPARAM wParam, LPARAM lParam);
    LRESULT OnShowWindow(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetStyle(WPARAM wParam, LPARAM lParam);
    LRESULT OnEnableWindow(WPARAM wParam, LPARAM lParam);
    LRESULT OnIsIconic(WPARAM wParam, LPARAM lParam);
    LRESULT OnRedraw(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetTooltip(WPARAM wParam, LPARAM lParam);
    LRESULT OnHitTest(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetTimer(WPARAM wParam, LPARAM lParam);
    LRESULT OnKillTimer(WPARAM wParam, LPARAM lParam);

    // A timer may be ended from its own timeout: it stops at once and goes once its signal is over.
    struct StopAndDeleteLater {
        void operator()(QTimer* timer) const {
            timer->stop();
            timer->deleteLater();
        }
    };
    std::map<UINT_PTR, std::unique_ptr<QTimer, StopAndDeleteLater>>
        m_timers; // by id; they end with the window
};

} // namespace platform::qt
