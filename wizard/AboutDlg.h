// The about box: the program's picture and OK.
#pragma once

#include "FrameDialog.h"

// Dragged by its picture; Enter and Escape leave it open.
class CTandryAboutDlg : public CFrameDialog {
    DECLARE_DYNAMIC(CTandryAboutDlg)
public:
    CTandryAboutDlg();

    BOOL OnInitDialog() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CBCGPButton m_btnOK;
};
