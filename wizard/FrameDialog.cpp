/*
 * Blanks the key code of Enter and Escape before the base dialog translates them, and answers
 * every hit test with the caption.
 */
#include "FrameDialog.h"

BEGIN_MESSAGE_MAP(CFrameDialog, CBCGPDialog)
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

BOOL CFrameDialog::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        msg->wParam = 0;
    return CBCGPDialog::PreTranslateMessage(msg);
}

LRESULT CFrameDialog::OnNcHitTest(CPoint point) {
    CBCGPDialog::OnNcHitTest(point);
    return HTCAPTION;
}
