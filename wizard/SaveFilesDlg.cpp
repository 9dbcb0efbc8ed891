#include "SaveFilesDlg.h"

IMPLEMENT_DYNAMIC(CTandrySaveFilesDlg, CBCGPDialog)

BEGIN_MESSAGE_MAP(CTandrySaveFilesDlg, CWizardPage)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
END_MESSAGE_MAP()

CTandrySaveFilesDlg::CTandrySaveFilesDlg(CWnd* pParent) : CWizardPage(IDD_SAVE_FILES, pParent) {}

void CTandrySaveFilesDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
}

BOOL CTandrySaveFilesDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnBack, kBackLook);
    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

void CTandrySaveFilesDlg::OnBnClickedBack() {
    GoBack();
}
