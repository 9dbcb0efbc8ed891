#include "MultipleFilesDlg.h"

IMPLEMENT_DYNAMIC(CTandryMultipleFilesDlg, CBCGPDialog)

BEGIN_MESSAGE_MAP(CTandryMultipleFilesDlg, CWizardPage)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
END_MESSAGE_MAP()

CTandryMultipleFilesDlg::CTandryMultipleFilesDlg(CWnd* pParent) : CWizardPage(IDD_MULTIPLE_FILES, pParent) {}

void CTandryMultipleFilesDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
}

BOOL CTandryMultipleFilesDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnBack, kBackLook);
    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

void CTandryMultipleFilesDlg::OnBnClickedBack() {
    GoBack();
}
