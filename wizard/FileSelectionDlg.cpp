#include "FileSelectionDlg.h"

IMPLEMENT_DYNAMIC(CTandryFileSelectionDlg, CBCGPDialog)

BEGIN_MESSAGE_MAP(CTandryFileSelectionDlg, CWizardPage)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
END_MESSAGE_MAP()

CTandryFileSelectionDlg::CTandryFileSelectionDlg(CWnd* pParent) : CWizardPage(IDD_FILE_SELECTION, pParent) {}

void CTandryFileSelectionDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDC_NEXT, m_btnNext);
}

BOOL CTandryFileSelectionDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnBack, kBackLook);
    SetButtonLook(m_btnNext, kNextLook);
    // Nothing can be chosen on this page yet, so it leads nowhere.
    m_btnNext.EnableWindow(FALSE);
    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

void CTandryFileSelectionDlg::OnBnClickedBack() {
    GoBack();
}
