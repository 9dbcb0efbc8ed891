/*
 * Wraps one QWidget for the platform's window messages. DefProc looks each message up in a table
 * and runs its handler on the widget. It answers 0 for messages not listed, and for every message
 * once the widget, held by a QPointer, is gone. Window text goes through the virtual Text and
 * SetText, which default to the widget's title. Timers live in a map by id and send WM_TIMER to
 * the bound object.
 */
#include "QtWindow.h"

#include "QtString.h"

#include <algorithm>
#include <cwchar>

namespace platform::qt {

QtWindow::QtWindow(QWidget* widget, bool child) : m_widget(widget), m_child(child) {}

QtWindow::~QtWindow() = default;

// Only the object currently bound is replaced; a rebind from any other object changes nothing.
void QtWindow::Rebind(CWnd* from, CWnd* to) {
    if (m_pWnd == from)
        m_pWnd = to;
}

CString QtWindow::Text() const {
    return m_widget ? FromQString(m_widget->windowTitle()) : CString();
}

void QtWindow::SetText(const CString& text) {
    if (m_widget)
        m_widget->setWindowTitle(ToQString(text));
}

LRESULT QtWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr MessageHandler<QtWindow> kHandlers[] = {
        {WM_SETTEXT, &QtWindow::OnSetText},        {WM_GETTEXTLENGTH, &QtWindow::OnGetTextLength},
        {WM_GETTEXT, &QtWindow::OnGetText},        {WMP_SHOWWINDOW, &QtWindow::OnShowWindow},
        {WMP_GETSTYLE, &QtWindow::OnGetStyle},     {WMP_ENABLEWINDOW, &QtWindow::OnEnableWindow},
        {WMP_ISICONIC, &QtWindow::OnIsIconic},     {WMP_REDRAW, &QtWindow::OnRedraw},
        {WMP_SETTOOLTIP, &QtWindow::OnSetTooltip}, {WM_NCHITTEST, &QtWindow::OnHitTest},
        {WMP_SETTIMER, &QtWindow::OnSetTimer},     {WMP_KILLTIMER, &QtWindow::OnKillTimer},
    };
    if (!m_widget)
        return 0;
    return Dispatch(*this, kHandlers, message, wParam, lParam, [] { return LRESULT{0}; });
}

LRESULT QtWindow::OnSetText(WPARAM, LPARAM lParam) {
    SetText(CString(reinterpret_cast<LPCWSTR>(lParam)));
    return TRUE;
}

LRESULT QtWindow::OnGetTextLength(WPARAM, LPARAM) {
    return Text().GetLength();
}

LRESULT QtWindow::OnGetText(WPARAM wParam, LPARAM lParam) {
    if (wParam == 0 || !lParam)
        return 0;
    const CString text = Text();
    // wParam is the buffer size including the terminator. Text "Hello" with wParam 4 copies "Hel",
    // ends it with a null and returns 3.
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), wParam - 1);
    auto* buffer = reinterpret_cast<wchar_t*>(lParam);
    std::wmemcpy(buffer, text.GetString(), n);
    buffer[n] = L'\0';
    return static_cast<LRESULT>(n);
}

LRESULT QtWindow::OnShowWindow(WPARAM wParam, LPARAM) {
    QWidget* w = m_widget;
    const bool wasVisible = !w->isHidden();
    switch (static_cast<int>(wParam)) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_MINIMIZE:
        w->showMinimized();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        w->showNormal();
        break;
    default:
        w->show();
        break;
    }
    // Only a top-level window that is being shown is activated; a child, or a window being hidden
    // or minimized, is left as it is.
    if (!m_child && wParam != SW_HIDE && wParam != SW_MINIMIZE)
        w->activateWindow();
    return wasVisible;
}

LRESULT QtWindow::OnGetStyle(WPARAM, LPARAM) {
    QWidget* w = m_widget;
    // Qt sets WA_ForceDisabled only when this widget itself is disabled, so a control disabled
    // through its parent still reports as enabled.
    return static_cast<LRESULT>((m_child ? WS_CHILD : WS_POPUP) | (w->isHidden() ? 0 : WS_VISIBLE) |
                                (w->testAttribute(Qt::WA_ForceDisabled) ? WS_DISABLED : 0));
}

LRESULT QtWindow::OnEnableWindow(WPARAM wParam, LPARAM) {
    m_widget->setEnabled(wParam != 0);
    return 0;
}

LRESULT QtWindow::OnIsIconic(WPARAM, LPARAM) {
    return m_widget->isMinimized();
}

LRESULT QtWindow::OnRedraw(WPARAM wParam, LPARAM) {
    // RDW_UPDATENOW paints at once; otherwise the paint is queued for the event loop.
    if (wParam & RDW_UPDATENOW)
        m_widget->repaint();
    else
        m_widget->update();
    return TRUE;
}

LRESULT QtWindow::OnSetTooltip(WPARAM, LPARAM lParam) {
    m_widget->setToolTip(ToQString(reinterpret_cast<LPCWSTR>(lParam)));
    return 0;
}

LRESULT QtWindow::OnHitTest(WPARAM, LPARAM) {
    return HTCLIENT;
}

LRESULT QtWindow::OnSetTimer(WPARAM wParam, LPARAM lParam) {
    const UINT_PTR id = wParam;
    // Setting an id that already has a timer restarts that timer with the new interval, in
    // milliseconds, instead of adding another.
    auto& timer = m_timers[id];
    if (!timer) {
        timer.reset(new QTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
            if (m_pWnd)
                m_pWnd->SendMessage(WM_TIMER, id);
        });
    }
    timer->start(static_cast<int>(lParam));
    return static_cast<LRESULT>(id);
}

LRESULT QtWindow::OnKillTimer(WPARAM wParam, LPARAM) {
    // Erasing runs StopAndDeleteLater on the timer; an id with no timer returns FALSE.
    return m_timers.erase(wParam) ? TRUE : FALSE;
}

} // namespace platform::qt
