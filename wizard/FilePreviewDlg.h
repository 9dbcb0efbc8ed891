// The scan and preview page. For now it carries the frame and leads back only.
#pragma once

#include "WizardPage.h"

class CTandryFilePreviewDlg : public CWizardPage {
    DECLARE_DYNAMIC(CTandryFilePreviewDlg)
public:
    explicit CTandryFilePreviewDlg(CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnBnClickedBack();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CBCGPButton m_btnBack;

    DECLARE_MESSAGE_MAP()
};
