// The file list page. For now it carries the frame and leads back only.
#pragma once

#include "WizardPage.h"

class CTandryMultipleFilesDlg : public CWizardPage {
    DECLARE_DYNAMIC(CTandryMultipleFilesDlg)
public:
    explicit CTandryMultipleFilesDlg(CWnd* pParent);

    BOOL OnInitDialog() override;
    void OnBnClickedBack();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CBCGPButton m_btnBack;

    DECLARE_MESSAGE_MAP()
};
