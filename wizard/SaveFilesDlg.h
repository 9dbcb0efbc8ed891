// The save page. For now it carries the frame and leads back only.
#pragma once

#include "WizardPage.h"

class CTandrySaveFilesDlg : public CWizardPage {
    DECLARE_DYNAMIC(CTandrySaveFilesDlg)
public:
    explicit CTandrySaveFilesDlg(CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnBnClickedBack();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CBCGPButton m_btnBack;

    DECLARE_MESSAGE_MAP()
};
