/*
 * Runs the file list page: a one-column list of archive paths, mirrored in m_listedPaths for fast
 * duplicate tests, with the row count beside it. Add and Search hand the filling to m_worker, and
 * every command that changes the list or leaves the page first asks RefuseWhileBusy or
 * RefuseToLeave. The list control is published through the application's m_pFileList, which the
 * save page reads when it saves, so the pointer is set at initialisation and withdrawn when this
 * page goes.
 */
#include "MultipleFilesDlg.h"

#include "SaveFilesDlg.h"

#include "platform/qt/WaitCursor.h"

namespace {

// Notices shown when a command arrives while a run is going on.
constexpr wchar_t kBusyText[] = L"Please wait while process is running....";
constexpr wchar_t kRemoveWhileBusyText[] =
    L"Please stop the running process to remove file(s) from the list.";
constexpr wchar_t kAddWhileBusyText[] = L"Please stop the running process to add file(s) in the list.";

const ButtonLook kStopLook = {IDB_STOP, IDB_STOP_HOT, L"Stop the running process."};
const ButtonLook kAddFilesLook = {IDB_ADD_FILES, IDB_ADD_FILES_HOT, L"Add file(s) in the list."};
const ButtonLook kRemoveFilesLook = {IDB_REMOVE_FILES, IDB_REMOVE_FILES_HOT,
                                     L"Remove selected file(s) from the list"};
const ButtonLook kRemoveAllLook = {IDB_REMOVE_ALL, IDB_REMOVE_ALL_HOT, L"Remove all file(s) from the list"};
const ButtonLook kSearchFilesLook = {IDB_SEARCH_FILES, IDB_SEARCH_FILES_HOT,
                                     L"Search file(s) in selected folder"};

constexpr int kColumnWidth = 600; // pixels

} // namespace

IMPLEMENT_DYNAMIC(CTandryMultipleFilesDlg, CBCGPDialog)

BEGIN_MESSAGE_MAP(CTandryMultipleFilesDlg, CWizardPage)
ON_BN_CLICKED(IDC_ADD_FILES, OnBnClickedAddFiles)
ON_BN_CLICKED(IDC_SEARCH_FILES, OnBnClickedSearchFiles)
ON_BN_CLICKED(IDC_REMOVE_FILES, OnBnClickedRemoveFiles)
ON_BN_CLICKED(IDC_REMOVE_ALL, OnBnClickedRemoveAll)
ON_BN_CLICKED(IDC_STOP, OnBnClickedStop)
ON_BN_CLICKED(IDC_NEXT, OnBnClickedNext)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
ON_BN_CLICKED(IDC_HOME, OnBnClickedHome)
END_MESSAGE_MAP()

// Stop asks whatever runs, without looking at the busy flag.
CTandryMultipleFilesDlg::CTandryMultipleFilesDlg(CWnd* pParent)
    : CWizardPage(IDD_MULTIPLE_FILES, pParent, m_worker, kBusyText, StopAsks::Always) {}

// The worker ends before anything it uses goes; the save page goes with this page.
CTandryMultipleFilesDlg::~CTandryMultipleFilesDlg() {
    DestroyWindow();
    // The pointer is cleared only while it still names this list, so a list published elsewhere is
    // left alone.
    if (VantrelApp()->m_pFileList == &m_listFiles)
        VantrelApp()->m_pFileList = nullptr;
}

BOOL CTandryMultipleFilesDlg::DestroyWindow() {
    const BOOL destroyed = CWizardPage::DestroyWindow();
    // The mirror of the row texts is emptied after the base call, matching the rows that went with
    // the window.
    m_listedPaths.clear();
    return destroyed;
}

void CTandryMultipleFilesDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDC_ADD_FILES, m_btnAddFiles);
    DDX_Control(pDX, IDC_SEARCH_FILES, m_btnSearchFiles);
    DDX_Control(pDX, IDC_REMOVE_FILES, m_btnRemoveFiles);
    DDX_Control(pDX, IDC_REMOVE_ALL, m_btnRemoveAll);
    DDX_Control(pDX, IDC_HOME, m_btnHome);
    DDX_Control(pDX, IDC_CURRENT_FILE, m_staticCurrentFile);
    DDX_Control(pDX, IDC_LIST_FILES, m_listFiles);
    DDX_Control(pDX, IDC_LIST_WAIT, m_staticWait);
    DDX_Control(pDX, IDC_LIST_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
    DDX_Control(pDX, IDC_FILE_COUNT, m_staticFileCount);
    DDX_Control(pDX, IDC_FILE_COUNT_LABEL, m_staticFileCountLabel);
    DDX_Control(pDX, IDC_NEXT, m_btnNext);
}

BOOL CTandryMultipleFilesDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnNext, kNextLook);
    SetButtonLook(m_btnHome, kHomeLook);
    SetButtonLook(m_btnBack, kBackLook);
    SetButtonLook(m_btnStop, kStopLook);

    // One column holds the full path; the duplicate test and the removal read it back as column 0.
    m_listFiles.InsertColumn(0, L"File Name", LVCFMT_LEFT, kColumnWidth, 0);
    m_listFiles.SetExtendedStyle(m_listFiles.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT |
                                 LVS_EX_INFOTIP);

    // Every row shows the first image of the strip; black shows transparent.
    m_imageList.Create(16, 16, ILC_COLOR16 | ILC_MASK, 1, 0);
    CBitmap strip;
    if (strip.LoadBitmap(IDB_FILE_TYPES))
        m_imageList.Add(&strip, RGB(0, 0, 0));
    m_listFiles.SetImageList(&m_imageList, LVSIL_SMALL);

    SetButtonLook(m_btnAddFiles, kAddFilesLook);
    SetButtonLook(m_btnRemoveFiles, kRemoveFilesLook);
    SetButtonLook(m_btnRemoveAll, kRemoveAllLook);
    SetButtonLook(m_btnSearchFiles, kSearchFilesLook);

    // The count and every process control start hidden; the count appears with the first row.
    for (CWnd* control : {static_cast<CWnd*>(&m_staticFileCountLabel), static_cast<CWnd*>(&m_staticFileCount),
                          static_cast<CWnd*>(&m_staticCurrentFile), static_cast<CWnd*>(&m_staticWait),
                          static_cast<CWnd*>(&m_progress), static_cast<CWnd*>(&m_btnStop)})
        control->ShowWindow(SW_HIDE);

    m_nArchiveType = VantrelApp()->m_nArchiveType;
    // Published for the save page, whose SourceArchives reads the rows through this pointer.
    VantrelApp()->m_pFileList = &m_listFiles;

    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

void CTandryMultipleFilesDlg::UpdateFileCount() {
    // For example, 3 rows show "3" with its label; 0 rows hide both and blank the number.
    const int rows = m_listFiles.GetItemCount();
    if (rows > 0) {
        CString number;
        number.Format(L"%d", rows);
        m_staticFileCount.SetWindowText(number);
        m_staticFileCountLabel.ShowWindow(SW_SHOW);
        m_staticFileCount.ShowWindow(SW_SHOW);
    } else {
        m_staticFileCountLabel.ShowWindow(SW_HIDE);
        m_staticFileCount.ShowWindow(SW_HIDE);
        m_staticFileCount.SetWindowText(L"");
    }
}

void CTandryMultipleFilesDlg::OnBnClickedRemoveFiles() {
    if (RefuseWhileBusy(kRemoveWhileBusyText))
        return;
    // The wait cursor lasts until the method returns, early returns included.
    const CWaitCursor wait;
    if (m_listFiles.GetItemCount() == 0) {
        Inform(L"No file(s) is present in the list to remove.");
        return;
    }
    if (m_listFiles.GetSelectedCount() == 0) {
        Inform(L"No file(s) selected to remove.");
        return;
    }
    // The first selected row from the top, again and again. No row above the one deleted last is
    // selected, so each search goes on from there rather than from the very top.
    for (int row = m_listFiles.GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = m_listFiles.GetNextItem(row - 1, LVNI_SELECTED)) {
        // Worked case with rows 1 and 4 selected: the search from -1 finds 1; deleting it moves
        // the old row 4 to 3; the next search starts after row 0 and finds 3; after that deletion
        // the search after row 2 finds nothing and the loop ends. The text leaves the mirror
        // before its row is deleted, while it can still be read.
        m_listedPaths.erase(m_listFiles.GetItemText(row, 0).Str());
        m_listFiles.DeleteItem(row);
    }
    UpdateFileCount();
}

void CTandryMultipleFilesDlg::OnBnClickedRemoveAll() {
    if (RefuseWhileBusy(kRemoveWhileBusyText))
        return;
    if (m_listFiles.GetItemCount() == 0) {
        Inform(L"No file is present in the list to remove");
        return;
    }
    m_listFiles.DeleteAllItems();
    m_listedPaths.clear();
    // The last search's findings go as well, so nothing of an earlier run remains once the list is
    // empty.
    if (!m_arrFoundFiles.IsEmpty())
        m_arrFoundFiles.RemoveAll();
    UpdateFileCount();
}

// The rows stay in this page's list, which the save page reads through the application object.
void CTandryMultipleFilesDlg::OnBnClickedNext() {
    // Next is one of the ways off the page that a living worker refuses; the empty list is checked
    // only after that.
    if (RefuseToLeave())
        return;
    if (m_listFiles.GetItemCount() == 0) {
        Inform(L"Please add file(s) to continue the recovery process.");
        return;
    }
    // The rows are not handed over here; the save page reads them when its save starts.
    OpenNextPage(m_pSavePage, IDD_SAVE_FILES);
}

void CTandryMultipleFilesDlg::OnBnClickedAddFiles() {
    if (RefuseWhileBusy(kAddWhileBusyText))
        return;
    // A worker that cannot be started leaves the page as it was.
    m_worker.Start(&AddFilesThreadProc, this);
}

void CTandryMultipleFilesDlg::OnBnClickedSearchFiles() {
    // Search is refused with the same text as Add, since both fill the list.
    if (RefuseWhileBusy(kAddWhileBusyText))
        return;
    // Both are reset before the search worker starts, because SearchFolder appends to
    // m_arrFoundFiles and returns m_nFoundFiles; without this, a second search would also count
    // the first one's files.
    m_nFoundFiles = 0;
    m_arrFoundFiles.RemoveAll();
    m_worker.Start(&SearchFilesThreadProc, this);
}
