#include "FilePreviewDlg.h"

#include "SaveFilesDlg.h"

#include "engines/ScanRunner.h"
#include "platform/qt/Shell.h"

namespace {

// The page's own message: lists the entries that arrived from the scan worker.
constexpr UINT WM_LIST_ARRIVED_ENTRIES = WM_USER + 200;

constexpr LPCWSTR kWaitText = L"Please wait for the running process.";
// A TAR.GZ archive whose decompressed TAR filled the working folder: the scan covered what fitted.
constexpr LPCWSTR kWorkFolderFullText =
    L"The working folder is full: only the part of the archive decompressed before it filled up was scanned.";
constexpr int kBarEnd = 1000; // the bar runs in permille
constexpr int kColumnWidth = 150;
constexpr DWORD kListStyles = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
// How long the listing of arrived entries waits for more before it rests.
constexpr UINT_PTR kListingTimer = 1;
constexpr UINT kListingDelay = 2; // milliseconds

const ButtonLook kScanStopLook = {IDB_STOP, IDB_STOP_HOT, L"Stop the running process."};

// TAR entries carry no compressed size: their list shows the name and the uncompressed size only.
bool ShowsUncompressedSizeOnly(int kind) {
    const ArchiveKind* row = FindArchiveKind(kind);
    return row && !row->showsCompressedSize;
}

} // namespace

IMPLEMENT_DYNAMIC(CTandryFilePreviewDlg, CBCGPDialog)

// The engine's messages first: a scan crossing damage sends millions of them.
BEGIN_MESSAGE_MAP(CTandryFilePreviewDlg, CWizardPage)
ON_MESSAGE(WM_SCAN_PROGRESS, OnScanProgress)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnAddRecoveredEntry)
ON_MESSAGE(WM_LIST_ARRIVED_ENTRIES, OnListArrivedEntries)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
ON_BN_CLICKED(IDC_HOME, OnBnClickedHome)
ON_BN_CLICKED(IDC_NEXT, OnBnClickedNext)
ON_BN_CLICKED(IDC_STOP, OnBnClickedStop)
ON_WM_TIMER()
END_MESSAGE_MAP()

// ---- icons of file types ------------------------------------------------------------------------

// The program's own icons, in this order.
constexpr int kOwnFileIcon = 0;
constexpr int kOwnFolderIcon = 1;

CUseShGetFileInfo::CUseShGetFileInfo() : m_bOwnIcons(!platform::qt::DesktopHasIconTheme()) {
    CoInitialize(nullptr);
}

CUseShGetFileInfo::~CUseShGetFileInfo() {
    CoUninitialize();
}

HIMAGELIST CUseShGetFileInfo::GetSystemImageList() {
    if (!m_bOwnIcons)
        return platform::qt::SystemSmallImageList();
    if (!m_ownIcons.GetSafeHandle() && m_ownIcons.Create(16, 16, ILC_COLOR16 | ILC_MASK, 2, 0)) {
        m_ownIcons.Add(LoadIconW(IDI_ENTRY_FILE));
        m_ownIcons.Add(LoadIconW(IDI_ENTRY_FOLDER));
    }
    return m_ownIcons.GetSafeHandle();
}

// The small and the large icon of a type share one index.
int CUseShGetFileInfo::GetIconIndex(LPCWSTR fileName, BOOL) {
    if (m_bOwnIcons)
        return platform::qt::NamesAFolder(fileName) ? kOwnFolderIcon : kOwnFileIcon;
    return platform::qt::SystemIconIndex(fileName);
}

// ---- the page -------------------------------------------------------------------------------------

CTandryFilePreviewDlg::CTandryFilePreviewDlg(CWnd* pParent)
    : CWizardPage(IDD_FILE_PREVIEW, pParent, m_worker, kWaitText, StopAsks::WhileBusyFlagIsSet) {}

// The worker ends before the page goes; the save page this page created goes with it.
CTandryFilePreviewDlg::~CTandryFilePreviewDlg() {
    DestroyWindow();
}

void CTandryFilePreviewDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDC_LIST_ENTRIES, m_listEntries);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_STATIC_WAIT, m_staticWait);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
    DDX_Control(pDX, IDC_HOME, m_btnHome);
    DDX_Control(pDX, IDC_NEXT, m_btnNext);
    DDX_Control(pDX, IDC_STATIC_FILE_COUNT, m_staticFileCount);
    DDX_Control(pDX, IDC_STATIC_FILE_COUNT_LABEL, m_staticFileCountLabel);
}

BOOL CTandryFilePreviewDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnNext, kNextLook);
    SetButtonLook(m_btnBack, kBackLook);
    SetButtonLook(m_btnHome, kHomeLook);
    SetButtonLook(m_btnStop, kScanStopLook);
    CVantrelApp* app = VantrelApp();

    m_btnStop.ShowWindow(SW_HIDE);
    m_listEntries.InsertColumn(0, L"FILENAME", LVCFMT_LEFT, kColumnWidth);
    const bool sizeOnly = ShowsUncompressedSizeOnly(app->m_nArchiveType);
    if (!sizeOnly)
        m_listEntries.InsertColumn(1, L"COMPRESSED_SIZE", LVCFMT_LEFT, kColumnWidth);
    m_listEntries.InsertColumn(2, L"UNCOMPRESSED_SIZE", LVCFMT_LEFT, kColumnWidth, sizeOnly ? 1 : 2);
    m_listEntries.SetExtendedStyle(m_listEntries.GetExtendedStyle() | kListStyles);
    SetProgress(0);
    m_progress.ShowWindow(SW_HIDE);
    m_staticWait.ShowWindow(SW_HIDE);
    m_hSysImageList = m_shFileInfo.GetSystemImageList();
    m_listEntries.SetImageList(m_hSysImageList, LVSIL_SMALL);
    m_nArchiveType = app->m_nArchiveType;
    m_strSourceFile = app->m_strSourceFile;
    SetWindowText(kAppTitle);
    m_staticFileCount.ShowWindow(SW_HIDE);
    m_staticFileCountLabel.ShowWindow(SW_HIDE);

    StartScan();
    return TRUE;
}

// The engine's messages are handled on the worker that sends them: the bar takes positions from any
// thread, and entries wait in the page's own queue. The window stays until the worker has ended
// (DestroyWindow).
BOOL CTandryFilePreviewDlg::HandlesOnSendingThread(UINT message) const {
    return message == WM_ADD_RECOVERED_ENTRY || message == WM_SCAN_PROGRESS ||
           CWizardPage::HandlesOnSendingThread(message);
}

void CTandryFilePreviewDlg::SetProgress(int position) {
    // A TAR scan crossing damage reports the same permille for thousands of positions in a row.
    if (m_nShownProgress.load(std::memory_order_relaxed) == position)
        return;
    m_nShownProgress.store(position, std::memory_order_relaxed);
    m_progress.SetPos(position);
}

void CTandryFilePreviewDlg::OnBnClickedNext() {
    if (RefuseToLeave())
        return;
    OpenNextPage(m_pSavePage, IDD_SAVE_FILES);
}

void CTandryFilePreviewDlg::BeforeBack() {
    m_listEntries.DeleteAllItems();
}

// On the scan worker: the record is the engine's and lives only during this call, so a copy of it waits
// for the user-interface thread. The first entry after a quiet spell asks for a listing.
LRESULT CTandryFilePreviewDlg::OnAddRecoveredEntry(WPARAM wParam, LPARAM) {
    const auto* info = reinterpret_cast<const RecoveredFileInfo*>(wParam);
    bool askForListing = false;
    {
        std::lock_guard lock(m_arrivalMutex);
        m_arrivedEntries.push_back(*info);
        askForListing = !std::exchange(m_bListingAsked, true);
    }
    if (askForListing)
        PostMessage(WM_LIST_ARRIVED_ENTRIES);
    return 1;
}

// A listing that found entries looks again at once, as entries tend to come in floods; one that found
// none looks again after kListingDelay, and when that finds none either, the next entry asks anew.
LRESULT CTandryFilePreviewDlg::OnListArrivedEntries(WPARAM, LPARAM) {
    KillTimer(kListingTimer);
    if (ListArrivedEntries())
        PostMessage(WM_LIST_ARRIVED_ENTRIES);
    else
        SetTimer(kListingTimer, kListingDelay, nullptr);
    return 0;
}

void CTandryFilePreviewDlg::OnTimer(UINT_PTR id) {
    if (id != kListingTimer)
        return;
    KillTimer(kListingTimer);
    if (!ListArrivedEntries()) {
        std::lock_guard lock(m_arrivalMutex);
        if (m_arrivedEntries.empty()) {
            m_bListingAsked = false;
            return;
        }
    }
    PostMessage(WM_LIST_ARRIVED_ENTRIES);
}

// The worker goes on filling the room of the batch before, so that it seldom waits for memory.
bool CTandryFilePreviewDlg::ListArrivedEntries() {
    std::vector<RecoveredFileInfo> entries = std::move(m_listedEntries);
    entries.clear();
    {
        std::lock_guard lock(m_arrivalMutex);
        entries.swap(m_arrivedEntries);
    }
    for (const RecoveredFileInfo& info : entries)
        AddEntryRow(info);
    const bool listed = !entries.empty();
    m_listedEntries = std::move(entries);
    return listed;
}

void CTandryFilePreviewDlg::AddEntryRow(const RecoveredFileInfo& info) {
    const int row = m_listEntries.GetItemCount();
    const CString& name = info.m_strFileName; // the name as it is ("%s")
    CString compressed;
    CString uncompressed;
    compressed.Format(L"%lld", static_cast<long long>(info.m_nCompressedSize));
    uncompressed.Format(L"%lld", static_cast<long long>(info.m_nUncompressedSize));

    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = row;
    item.pszText = const_cast<wchar_t*>(name.GetString());
    item.iImage = m_shFileInfo.GetIconIndex(name, TRUE);
    m_listEntries.InsertItem(&item);
    if (ShowsUncompressedSizeOnly(VantrelApp()->m_nArchiveType)) {
        m_listEntries.SetItemText(row, 1, uncompressed);
    } else {
        m_listEntries.SetItemText(row, 1, compressed);
        m_listEntries.SetItemText(row, 2, uncompressed);
    }
    if (const int rows = m_listEntries.GetItemCount(); rows > 0)
        m_listEntries.EnsureVisible(rows - 1, FALSE);
}

LRESULT CTandryFilePreviewDlg::OnScanProgress(WPARAM wParam, LPARAM) {
    if (const int position = static_cast<int>(wParam); position > 0)
        SetProgress(position);
    return 1;
}

// ---- the scan worker ------------------------------------------------------------------------------

void CTandryFilePreviewDlg::StartScan() {
    CVantrelApp* app = VantrelApp();
    app->RemoveTempFolder();
    m_strTempFolder = app->CreateTempFolder();
    m_worker.Start(&ScanThreadProc, this); // a worker that cannot start leaves the page idle
}

ScanRequest CTandryFilePreviewDlg::ScanRequestFor(const CString& archive) {
    const CVantrelApp* app = VantrelApp();
    ScanRequest request;
    request.archiveType = m_nArchiveType;
    request.path = platform::NativePath(archive);
    request.workDir = platform::WithoutTrailingSeparator(platform::NativePath(m_strTempFolder));
    request.rangeStart = app->m_nRangeStart; // the runner gives the range to the ZIP, RAR and TAR engines
    request.rangeEnd = app->m_nRangeEnd;
    request.notify = m_hWnd;
    // The TAR scan of a TAR.GZ archive starts from an empty bar.
    request.betweenSteps = [this] {
        SetProgress(kBarEnd);
        m_progress.SetRange32(0, kBarEnd);
        SetProgress(0);
    };
    return request;
}

UINT CTandryFilePreviewDlg::ScanThreadProc(void* pParam) {
    auto* page = static_cast<CTandryFilePreviewDlg*>(pParam);
    CVantrelApp* app = VantrelApp();
    const CString archive = page->m_strSourceFile;

    page->m_progress.ShowWindow(SW_SHOW);
    page->m_progress.SetRange32(0, kBarEnd);
    page->SetProgress(0);
    page->m_staticWait.ShowWindow(SW_SHOW);
    page->m_btnStop.ShowWindow(SW_SHOW);
    page->m_btnNext.ShowWindow(SW_HIDE);

    app->m_bRunning = 1;
    if (page->m_bClosing) // the window went while the worker started: nothing to scan for
        app->m_bRunning = 0;

    // A working folder that filled up says so itself, once the entries found are listed.
    bool workFolderFull = false;
    try {
        if (FindArchiveKind(page->m_nArchiveType)) {
            ScanRequest request = page->ScanRequestFor(archive);
            request.workFolderFull = &workFolderFull;
            if (!RunScan(request) && !workFolderFull && !page->m_bClosing)
                BCGPMessageBox(page, L"Recovery process aborted.", kAppTitle, MB_OK | MB_ICONINFORMATION);
        }
    } catch (...) {
        page->ResetScanControls();
        return 0;
    }

    // Every entry becomes a row before the scan counts as over.
    page->SendMessage(WM_LIST_ARRIVED_ENTRIES);
    if (workFolderFull && !page->m_bClosing)
        BCGPMessageBox(page, kWorkFolderFullText, kAppTitle, MB_OK | MB_ICONINFORMATION);
    page->SetProgress(kBarEnd);
    page->ResetScanControls();
    if (const int rows = page->m_listEntries.GetItemCount(); rows >= 1) {
        page->m_staticFileCount.SetWindowText(FormatString(L"%d", rows));
        page->m_staticFileCountLabel.ShowWindow(SW_SHOW);
        page->m_staticFileCount.ShowWindow(SW_SHOW);
    }
    return 1;
}

void CTandryFilePreviewDlg::ResetScanControls() {
    SetProgress(0);
    m_progress.ShowWindow(SW_HIDE);
    m_staticWait.ShowWindow(SW_HIDE);
    m_btnStop.ShowWindow(SW_HIDE);
    m_btnNext.ShowWindow(SW_SHOW);
    VantrelApp()->m_bRunning = 0;
}
