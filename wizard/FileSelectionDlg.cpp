/*
 * Backs the source page: the user picks one archive, typed or browsed, or a list of archives, and
 * Next checks the choice, stores the source mode and path on the application object and opens the
 * matching page. Browse fills the path and a hidden byte range that runs from 0 to the file's
 * size. IsAcceptedPath lets a single archive through only if it carries its kind's extension and
 * exists. GetFileSizeText turns a path into its size in bytes.
 */
#include "FileSelectionDlg.h"

#include "FilePreviewDlg.h"
#include "MultipleFilesDlg.h"

#include "engines/ArchiveKinds.h"
#include "platform/qt/Shell.h"

IMPLEMENT_DYNAMIC(CTandryFileSelectionDlg, CBCGPDialog)

BEGIN_MESSAGE_MAP(CTandryFileSelectionDlg, CWizardPage)
ON_BN_CLICKED(IDC_RADIO_SINGLE_FILE, OnBnClickedSelectSingleFile)
ON_BN_CLICKED(IDC_RADIO_MULTIPLE_FILES, OnBnClickedSelectMultipleFiles)
ON_BN_CLICKED(IDC_BROWSE, OnBnClickedBrowse)
ON_BN_CLICKED(IDC_NEXT, OnBnClickedNext)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
END_MESSAGE_MAP()

namespace {

// The kind's extension (with its dot) anywhere in the path, case ignored, and something at that path.
bool IsAcceptedPath(const CString& path, int kind) {
    // An archive type with no row in the kind table accepts no path at all.
    const ArchiveKind* row = FindArchiveKind(kind);
    if (!row)
        return false;
    CString extension = CString(L".") + row->extension;
    CString upper = path;
    // Both sides are upper-cased so the search ignores letter case; _waccess with mode 0 tests
    // only that something exists at the path, not that it can be read.
    extension.MakeUpper();
    upper.MakeUpper();
    return upper.Find(extension, 0) >= 0 && _waccess(path, 0) == 0;
}

} // namespace

// A folder has no size to offer, although it opens for reading here.
CString GetFileSizeText(const CString& path) {
    if (PathIsDirectoryW(path))
        return CString();
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return CString();
    // GetLength can throw CFileException; that case, like a failed Open, gives empty text. A
    // 2048-byte file gives "2048".
    try {
        return FormatString(L"%I64d", static_cast<LONGLONG>(file.GetLength()));
    } catch (const CFileException&) {
        return CString();
    }
}

CTandryFileSelectionDlg::CTandryFileSelectionDlg(CWnd* pParent) : CWizardPage(IDD_FILE_SELECTION, pParent) {}

// The pages this page created go with it.
CTandryFileSelectionDlg::~CTandryFileSelectionDlg() = default;

void CTandryFileSelectionDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_RADIO_SINGLE_FILE, m_radioSingleFile);
    DDX_Control(pDX, IDC_RADIO_MULTIPLE_FILES, m_radioMultipleFiles);
    DDX_Control(pDX, IDC_EDIT_FILE_PATH, m_editFilePath);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDC_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_STATIC_RANGE_START, m_staticRangeStart);
    DDX_Control(pDX, IDC_STATIC_RANGE_END, m_staticRangeEnd);
    DDX_Control(pDX, IDC_EDIT_RANGE_START, m_editRangeStart);
    DDX_Control(pDX, IDC_EDIT_RANGE_END, m_editRangeEnd);
}

BOOL CTandryFileSelectionDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnNext, kNextLook);
    SetButtonLook(m_btnBack, kBackLook);

    // The page starts in single-file mode, with the path edit and Browse enabled and the list
    // option cleared.
    OnBnClickedSelectSingleFile();
    m_editRangeStart.EnableWindow(TRUE);
    // Only a kind that takes a range gets a start of 0 here; the end stays empty until Browse
    // fills it with the file size.
    if (const ArchiveKind* kind = FindArchiveKind(VantrelApp()->m_nArchiveType); kind && kind->takesRange)
        m_editRangeStart.SetWindowText(L"0");
    m_editRangeEnd.EnableWindow(TRUE);

    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

void CTandryFileSelectionDlg::OnBnClickedSelectSingleFile() {
    m_radioSingleFile.SetCheck(BST_CHECKED);
    m_editFilePath.EnableWindow(TRUE);
    m_btnBrowse.EnableWindow(TRUE);
    m_radioMultipleFiles.SetCheck(BST_UNCHECKED);
}

void CTandryFileSelectionDlg::OnBnClickedSelectMultipleFiles() {
    m_radioSingleFile.SetCheck(BST_UNCHECKED);
    m_editFilePath.EnableWindow(FALSE);
    m_btnBrowse.EnableWindow(FALSE);
    m_radioMultipleFiles.SetCheck(BST_CHECKED);
}

void CTandryFileSelectionDlg::OnBnClickedBrowse() {
    // COM is initialised for the file dialog and released after it closes, whether or not a file
    // was chosen; without a kind row the filter is null.
    CoInitialize(nullptr);
    const ArchiveKind* kind = FindArchiveKind(VantrelApp()->m_nArchiveType);
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_ENABLESIZING,
                       kind ? kind->sourceFilter : nullptr, this, 0, TRUE);
    if (dialog.DoModal() == IDOK) {
        const CString path = dialog.GetPathName();
        m_editFilePath.SetWindowText(path);
        // A new path resets the range to the whole file: start 0, and an end equal to its size, or
        // empty for a folder or a file that cannot be opened.
        m_editRangeStart.SetWindowText(L"0");
        m_editRangeEnd.SetWindowText(GetFileSizeText(path));
    }
    CoUninitialize();
}

// The next page reads the source from the application while it initialises, so the source is stored
// before that page is made.
void CTandryFileSelectionDlg::OnBnClickedNext() {
    CVantrelApp* app = VantrelApp();
    if (m_radioSingleFile.GetCheck() == BST_CHECKED) {
        CString path;
        m_editFilePath.GetWindowText(path);
        // A path that is refused gets a notice and leaves the page where it is, with the
        // application's source untouched.
        if (!IsAcceptedPath(path, app->m_nArchiveType)) {
            Inform(L"Please select valid file path to continue the recovery process.");
            return;
        }
        app->m_nSourceMode = SourceSingleArchive;
        app->m_strSourceFile = path;
        OpenNextPage(m_pPreviewPage, IDD_FILE_PREVIEW);
    }
    if (m_radioMultipleFiles.GetCheck() == BST_CHECKED) {
        // List mode empties the single path, since the save page then reads the rows of the list
        // page instead.
        app->m_nSourceMode = SourceArchiveList;
        app->m_strSourceFile.Empty();
        OpenNextPage(m_pFileListPage, IDD_MULTIPLE_FILES);
    }
}
