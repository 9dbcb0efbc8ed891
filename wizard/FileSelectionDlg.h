// The second page: the source of the archives. For now it carries the frame and leads back only.
#pragma once

#include "WizardPage.h"

class CTandryFileSelectionDlg : public CWizardPage {
    DECLARE_DYNAMIC(CTandryFileSelectionDlg)
public:
    explicit CTandryFileSelectionDlg(CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnBnClickedBack();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CBCGPButton m_btnBack;
    CBCGPButton m_btnNext;

    DECLARE_MESSAGE_MAP()
};
