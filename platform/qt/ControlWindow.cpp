/*
 * Turns a control's clicks into WM_COMMAND with BN_CLICKED for its dialog. The click goes first
 * through the control's own window as WMP_CLICKED, so a window class can handle it before the
 * default handler notifies the dialog.
 */
#include "ControlWindow.h"

namespace platform::qt {

namespace {

// Sends the control's command to its dialog.
void NotifyDialog(HWND dialog, int id, WORD code, HWND control) {
    // The low word of wParam holds the id and the high word the code; lParam holds the control's
    // handle, or null.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                 reinterpret_cast<LPARAM>(control));
}

} // namespace

ControlWindow::ControlWindow(QWidget* widget, int id, HWND dialog)
    : QtWindow(widget, true), m_id(id), m_dialog(dialog) {}

LRESULT ControlWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr MessageHandler<ControlWindow> kHandlers[] = {
        {WMP_CLICKED, &ControlWindow::OnClicked},
    };
    return Dispatch(*this, kHandlers, message, wParam, lParam,
                    [&] { return QtWindow::DefProc(message, wParam, lParam); });
}

LRESULT ControlWindow::OnClicked(WPARAM, LPARAM) {
    NotifyDialog(m_dialog, m_id, BN_CLICKED, m_pWnd ? m_pWnd->m_hWnd : nullptr);
    return 0;
}

void ControlWindow::PostToSelf(UINT message) const {
    // Without a handle, the message is dropped.
    if (m_pWnd && m_pWnd->m_hWnd)
        PostMessageW(m_pWnd->m_hWnd, message, 0, 0);
}

void ControlWindow::Clicked() {
    // A control with no handle yet tells its dialog directly, with a null handle.
    if (m_pWnd && m_pWnd->m_hWnd)
        SendMessageW(m_pWnd->m_hWnd, WMP_CLICKED, 0, 0);
    else
        NotifyDialog(m_dialog, m_id, BN_CLICKED, nullptr);
}

} // namespace platform::qt
