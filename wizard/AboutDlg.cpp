/*
 * Builds the about box from its dialog template; on opening it binds OK, applies the visual
 * manager style, repaints every control and gives OK an image and tooltip.
 */
#include "AboutDlg.h"

#include "res/resource.h"

IMPLEMENT_DYNAMIC(CTandryAboutDlg, CBCGPDialog)

CTandryAboutDlg::CTandryAboutDlg() : CFrameDialog(IDD_ABOUTBOX, nullptr) {}

void CTandryAboutDlg::DoDataExchange(CDataExchange* pDX) {
    CFrameDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDOK, m_btnOK);
}

BOOL CTandryAboutDlg::OnInitDialog() {
    CFrameDialog::OnInitDialog();
    EnableVisualManagerStyle(TRUE, FALSE);
    // Repaints at once, children included, so they show the style just enabled.
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    m_btnOK.m_bRightImage = FALSE;
    m_btnOK.SetTooltip(L"OK");
    m_btnOK.SetImage(IDB_OK);
    return TRUE;
}
