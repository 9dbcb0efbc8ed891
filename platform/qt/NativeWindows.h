// The toolkit side of the windows: one object per dialog window or control, holding its widget and
// handling the messages the window's own message map leaves alone. Internal to platform/qt.
#pragma once

#include "Resources.h"

#include "platform/core/CWnd.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <memory>

namespace platform::qt {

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

// Builds the widget and the native object for one template control, as a child of the dialog's
// surface; its notifications go to the dialog window `dialog` as WM_COMMAND.
std::unique_ptr<QtWindow> CreateControl(const ControlTemplate& control, QWidget* surface, HWND dialog);

} // namespace platform::qt
