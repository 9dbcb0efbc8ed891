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

void CVantrelDlg::CheckOnly(const CButton& chosen) {
    for (CButton* radio : {&m_radioZip, &m_radioRar, &m_radioTar, &m_radioTarGz, &m_radio7zip})
        radio->SetCheck(radio == &chosen ? BST_CHECKED : BST_UNCHECKED);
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
