#include "FilePreviewDlg.h"

IMPLEMENT_DYNAMIC(CTandryFilePreviewDlg, CBCGPDialog)

BEGIN_MESSAGE_MAP(CTandryFilePreviewDlg, CWizardPage)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
END_MESSAGE_MAP()

CTandryFilePreviewDlg::CTandryFilePreviewDlg(CWnd* pParent) : CWizardPage(IDD_FILE_PREVIEW, pParent) {}

void CTandryFilePreviewDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
}

BOOL CTandryFilePreviewDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnBack, kBackLook);
    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

void CTandryFilePreviewDlg::OnBnClickedBack() {
    GoBack();
}
