#include "VantrelDlg.h"

#include "FileSelectionDlg.h"

BEGIN_MESSAGE_MAP(CVantrelDlg, CWizardPage)
ON_BN_CLICKED(IDC_NEXT, OnBnClickedNext)
ON_BN_CLICKED(IDC_RADIO_ZIP, OnBnClickedZip)
ON_BN_CLICKED(IDC_RADIO_RAR, OnBnClickedRar)
ON_BN_CLICKED(IDC_RADIO_TAR, OnBnClickedTar)
ON_BN_CLICKED(IDC_RADIO_TARGZ, OnBnClickedTarGz)
ON_BN_CLICKED(IDC_RADIO_7ZIP, OnBnClicked7zip)
END_MESSAGE_MAP()

CVantrelDlg::CVantrelDlg(CWnd* pParent)
    : CWizardPage(IDD_VANTREL_DIALOG, pParent), m_hIcon(LoadIconW(IDR_MAINFRAME)) {}

// The pages this page created go with it, and with them the pages they created.
CVantrelDlg::~CVantrelDlg() = default;

void CVantrelDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_RADIO_ZIP, m_radioZip);
    DDX_Control(pDX, IDC_RADIO_RAR, m_radioRar);
    DDX_Control(pDX, IDC_RADIO_TAR, m_radioTar);
    DDX_Control(pDX, IDC_RADIO_TARGZ, m_radioTarGz);
    DDX_Control(pDX, IDC_RADIO_7ZIP, m_radio7zip);
}

BOOL CVantrelDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    InitFrame();
    SetButtonLook(m_btnNext, kNextLook);

    m_radioZip.SetCheck(BST_CHECKED);
    OnBnClickedZip();

    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

std::array<CButton*, 5> CVantrelDlg::Radios() {
    return {&m_radioZip, &m_radioRar, &m_radioTar, &m_radioTarGz, &m_radio7zip};
}

void CVantrelDlg::CheckOnly(const CButton& chosen) {
    for (CButton* radio : Radios())
        radio->SetCheck(radio == &chosen ? BST_CHECKED : BST_UNCHECKED);
}

// The radios are groups of their own, so the dialog manager does not move among them: the page answers
// the arrow keys as a dialog's radio group does. Up and Left choose the kind above the focused radio,
// Down and Right the one below, going round from the last to the first and back; the focus moves with
// the choice, which is a click on the radio, so the kind that Next stores follows it.
BOOL CVantrelDlg::PreTranslateMessage(MSG* msg) {
    const int step = msg->message != WM_KEYDOWN                          ? 0
                     : msg->wParam == VK_UP || msg->wParam == VK_LEFT    ? -1
                     : msg->wParam == VK_DOWN || msg->wParam == VK_RIGHT ? 1
                                                                         : 0;
    const std::array<CButton*, 5> radios = Radios();
    const int count = static_cast<int>(radios.size());
    for (int i = 0; step != 0 && i < count; ++i) {
        if (radios[i]->m_hWnd != msg->hwnd)
            continue;
        CButton* chosen = radios[(i + count + step) % count];
        GotoDlgCtrl(chosen);
        chosen->SendMessage(BM_CLICK);
        return TRUE;
    }
    return CWizardPage::PreTranslateMessage(msg);
}

void CVantrelDlg::OnBnClickedZip() {
    CheckOnly(m_radioZip);
}
void CVantrelDlg::OnBnClickedRar() {
    CheckOnly(m_radioRar);
}
void CVantrelDlg::OnBnClickedTar() {
    CheckOnly(m_radioTar);
}
void CVantrelDlg::OnBnClickedTarGz() {
    CheckOnly(m_radioTarGz);
}
void CVantrelDlg::OnBnClicked7zip() {
    CheckOnly(m_radio7zip);
}

// One radio button is always checked, so Next needs no test. The kind is stored before the next page
// is created, because that page reads it while it initialises.
void CVantrelDlg::OnBnClickedNext() {
    const struct {
        const CButton& radio;
        ArchiveType kind;
    } kinds[] = {
        {m_radioZip, ArchiveZip},     {m_radioRar, ArchiveRar},       {m_radioTar, ArchiveTar},
        {m_radioTarGz, ArchiveTarGz}, {m_radio7zip, ArchiveSevenZip},
    };
    for (const auto& k : kinds)
        if (k.radio.GetCheck() == BST_CHECKED)
            VantrelApp()->m_nArchiveType = k.kind;
    OpenNextPage(m_pSelectionPage, IDD_FILE_SELECTION);
}
