// The about box: the program's picture and OK.
#pragma once

#include "platform/qt/BCGP.h"

class CTandryAboutDlg : public CBCGPDialog {
    DECLARE_DYNAMIC(CTandryAboutDlg)
public:
    CTandryAboutDlg();

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT OnNcHitTest(CPoint point);

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CBCGPButton m_btnOK;

    DECLARE_MESSAGE_MAP()
};
