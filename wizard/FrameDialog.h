// What the pages and the about box share: Enter and Escape never press a default button or cancel
// the dialog (their key code becomes 0), and the dialog is dragged by any point of its surface that is
// not a control.
#pragma once

#include "platform/qt/BCGP.h"

class CFrameDialog : public CBCGPDialog {
public:
    using CBCGPDialog::CBCGPDialog;

    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT OnNcHitTest(CPoint point);

protected:
    DECLARE_MESSAGE_MAP()
};
