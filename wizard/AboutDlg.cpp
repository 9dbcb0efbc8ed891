#include "AboutDlg.h"

#include "WizardPage.h"

IMPLEMENT_DYNAMIC(CTandryAboutDlg, CBCGPDialog)

BEGIN_MESSAGE_MAP(CTandryAboutDlg, CBCGPDialog)
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CTandryAboutDlg::CTandryAboutDlg() : CBCGPDialog(IDD_ABOUTBOX, nullptr) {}

void CTandryAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CBCGPDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
}

BOOL CTandryAboutDlg::OnInitDialog() {
    CBCGPDialog::OnInitDialog();
    EnableVisualManagerStyle(TRUE, FALSE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    m_btnOK.m_bRightImage = FALSE;
    m_btnOK.SetTooltip(L"OK");
    m_btnOK.SetImage(IDB_OK);
    return TRUE;
}

BOOL CTandryAboutDlg::PreTranslateMessage(MSG* msg) {
    FilterDialogKeys(msg);
    return CBCGPDialog::PreTranslateMessage(msg);
}

// The box is dragged by its picture.
LRESULT CTandryAboutDlg::OnNcHitTest(CPoint point) {
    CBCGPDialog::OnNcHitTest(point);
    return HTCAPTION;
}
