#include "WizardPage.h"

const ButtonLook kHelpLook = {IDB_HELP, IDB_HELP_HOT, L"Help for Ostrevin"};
const ButtonLook kCloseLook = {IDB_CLOSE, IDB_CLOSE_HOT, L"Close the application"};
const ButtonLook kNextLook = {IDB_NEXT, IDB_NEXT_HOT, L"Click next button to continue the application"};
const ButtonLook kBackLook = {IDB_BACK, IDB_BACK_HOT, L"Click back button to get on the previous page"};
const ButtonLook kHomeLook = {IDB_HOME, IDB_HOME_HOT,
                              L"Click home button to get on the home page of the software"};

BEGIN_MESSAGE_MAP(CWizardPage, CFrameDialog)
ON_BN_CLICKED(IDC_MINIMIZE, OnBnClickedMinimize)
ON_BN_CLICKED(IDC_CAPTION_CLOSE, OnBnClickedCaptionClose)
ON_BN_CLICKED(IDCANCEL, OnBnClickedClose)
ON_BN_CLICKED(IDC_HELP, OnBnClickedHelp)
END_MESSAGE_MAP()

CWizardPage::CWizardPage(UINT templateId, CWnd* pParent) : CFrameDialog(templateId, pParent) {
    VantrelApp()->m_bRunning = 0;
}

CWizardPage::CWizardPage(UINT templateId, CWnd* pParent, CPageWorker& worker, LPCWSTR waitText,
                         StopAsks stopAsks)
    : CWizardPage(templateId, pParent) {
    m_pWorker = &worker;
    m_waitText = waitText;
    m_stopAsks = stopAsks;
}

// A confirmed Stop may have cleared the busy flag already while the worker is still inside a long step:
// the window stays until the worker has really ended.
BOOL CWizardPage::DestroyWindow() {
    if (m_pWorker && m_pWorker->IsRunning()) {
        m_bClosing = true;
        VantrelApp()->m_bRunning = 0;
        m_pWorker->Wait();
    }
    return CFrameDialog::DestroyWindow();
}

void CWizardPage::DoDataExchange(CDataExchange* pDX) {
    CFrameDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HELP, m_btnHelp);
    DDX_Control(pDX, IDCANCEL, m_btnClose);
    DDX_Control(pDX, IDC_MINIMIZE, m_btnMinimize);
    DDX_Control(pDX, IDC_CAPTION_CLOSE, m_btnCaptionClose);
}

void CWizardPage::OnBnClickedMinimize() {
    ShowWindow(SW_MINIMIZE);
}

void CWizardPage::OnBnClickedClose() {
    if (RefuseToLeave())
        return;
    CloseApplication();
}

void CWizardPage::OnBnClickedCaptionClose() {
    OnBnClickedClose();
}

// Help never refuses, also while a worker runs.
void CWizardPage::OnBnClickedHelp() {
    switch (m_btnHelp.m_nMenuResult) {
    case ID_MENU_HELP:
        VantrelApp()->ShowHelp();
        break;
    case ID_MENU_ABOUT:
        VantrelApp()->ShowAboutBox();
        break;
    default:
        break;
    }
}

void CWizardPage::InitFrame() {
    EnableVisualManagerStyle(TRUE, FALSE);
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

    m_menuHelp.LoadMenu(IDR_MENU_HELP);
    if (CMenu* popup = m_menuHelp.GetSubMenu(0))
        m_btnHelp.m_hMenu = popup->GetSafeHmenu();
    m_btnHelp.m_bOSMenu = TRUE;
    SetButtonLook(m_btnHelp, kHelpLook);
    SetButtonLook(m_btnClose, kCloseLook);

    const struct {
        CButtonST& button;
        UINT normal, active;
        LPCWSTR tooltip;
    } captionButtons[] = {
        {m_btnMinimize, IDI_MINIMIZE, IDI_MINIMIZE_HOT, L"Minimize the application"},
        {m_btnCaptionClose, IDI_CAPTION_CLOSE, IDI_CAPTION_CLOSE_HOT, L"Close the application"},
    };
    for (const auto& c : captionButtons) {
        c.button.SetIcon(c.normal, c.active);
        c.button.DrawBorder(FALSE);
        c.button.DrawTransparent(TRUE);
        c.button.SetTooltipText(c.tooltip);
    }
}

void CWizardPage::SetButtonLook(CBCGPButton& button, const ButtonLook& look) {
    button.m_bRightImage = FALSE;
    button.SetImage(look.normal, look.hot);
    button.SetTooltip(look.tooltip);
}

void CWizardPage::SetTitleAndRemoveWorkingFolder() {
    SetWindowText(kAppTitle);
    VantrelApp()->RemoveTempFolder();
}

void CWizardPage::CloseApplication() {
    if (BCGPMessageBox(this, L"Do you want to close the application?", kAppTitle,
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    VantrelApp()->RemoveTempFolder();
    PostMessageW(m_hWnd, WM_QUIT, 0, 0);
}

void CWizardPage::Inform(LPCWSTR text) {
    BCGPMessageBox(this, text, kAppTitle, MB_OK | MB_ICONINFORMATION);
}

// The busy flag alone is not enough: a confirmed Stop clears it at once while the worker may still be
// inside a long step (a folder decode, a folder enumeration, a notice).
bool CWizardPage::IsBusy() const {
    if (!m_pWorker)
        return false;
    return VantrelApp()->m_bRunning == 1 || m_pWorker->IsRunning() || WorkUnfinished();
}

bool CWizardPage::RefuseWhileBusy(LPCWSTR text) {
    if (!IsBusy())
        return false;
    Inform(text);
    return true;
}

bool CWizardPage::RefuseToLeave() {
    return RefuseWhileBusy(m_waitText);
}

void CWizardPage::OnBnClickedBack() {
    if (RefuseToLeave())
        return;
    BeforeBack();
    GoBack();
}

void CWizardPage::OnBnClickedHome() {
    if (RefuseToLeave())
        return;
    GoHome();
}

// Clearing the busy flag is the stop request; the worker notices it at its next test and ends on its
// own.
void CWizardPage::OnBnClickedStop() {
    CVantrelApp* app = VantrelApp();
    if (m_stopAsks == StopAsks::WhileBusyFlagIsSet && app->m_bRunning != 1)
        return;
    if (BCGPMessageBox(this, L"Are you sure to stop the running process?", kAppTitle,
                       MB_YESNO | MB_ICONINFORMATION) == IDYES)
        app->m_bRunning = 0;
}

void CWizardPage::GoBack() {
    if (CWnd* owner = GetParent())
        owner->ShowWindow(SW_SHOW);
    DestroyWindow();
}

// The pages in between stay hidden. A page without an owner shows nothing.
void CWizardPage::GoHome() {
    EndDialog(1);
    CWnd* first = GetParent();
    while (first && first->GetParent())
        first = first->GetParent();
    if (first)
        first->ShowWindow(SW_SHOW);
}
