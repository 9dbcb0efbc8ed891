/*
 * Drives the save page. The destination is either one chosen folder or each archive's own folder.
 * Save builds a SaveJob, checks every destination and then runs RunSaveJob on m_worker, with this
 * page as its observer: each archive start resets the upper bar, and each finish records the
 * outcome and moves the lower bar. The worker's last act posts WM_SAVE_FINISHED, whose handler
 * waits for the thread, removes the working folder, restores the controls and shows the summary.
 */
#include "SaveFilesDlg.h"

#include "engines/ArchiveKinds.h"
#include "engines/EngineFrame.h"
#include "platform/qt/Shell.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

// Posted once by SaveWorker, after RunSaveJob returns or throws.
constexpr UINT WM_SAVE_FINISHED = WM_USER + 152;

constexpr ButtonLook kStopLook = {IDB_STOP, IDB_STOP_HOT, L"Click Stop button to stop the running process."};
constexpr ButtonLook kSaveLook = {IDB_SAVE, IDB_SAVE_HOT, L"Click Save button to save repaired file."};
constexpr wchar_t kOriginalFolderTip[] =
    L"Select this option to save repaired file in its original file folder.";
constexpr wchar_t kWaitForProcess[] = L"Please wait for the running process.";
constexpr DWORD kBrowsePathLength = 520;

// A kind missing from the table needs no working folder.
bool NeedsWorkingFolder(int archiveType) {
    const ArchiveKind* kind = FindArchiveKind(archiveType);
    return kind && kind->needsWorkingFolder;
}

// True when the folder is `outer` or lies inside it, links followed.
bool LiesIn(const std::string& folder, const std::string& outer) {
    // weakly_canonical resolves the part of each path that exists, links included, and normalises
    // the rest; a failure on either side answers false, so this test alone refuses nothing. The
    // comparison goes element by element: with outer /tmp/w, the folder /tmp/w/out matches every
    // element of the base and lies in it, while /tmp/wx differs at its last element and does not.
    std::error_code innerError;
    std::error_code baseError;
    const std::filesystem::path inner = std::filesystem::weakly_canonical(folder, innerError);
    const std::filesystem::path base = std::filesystem::weakly_canonical(outer, baseError);
    if (innerError || baseError)
        return false;
    const auto [end, _] = std::mismatch(base.begin(), base.end(), inner.begin(), inner.end());
    return end == base.end();
}

} // namespace

IMPLEMENT_DYNAMIC(CTandrySaveFilesDlg, CBCGPDialog)

// The frame routes the caption buttons, Help, Close and the hit test; Back, Home and Stop are the
// frame's too.
BEGIN_MESSAGE_MAP(CTandrySaveFilesDlg, CWizardPage)
ON_BN_CLICKED(IDC_BACK, OnBnClickedBack)
ON_BN_CLICKED(IDC_HOME, OnBnClickedHome)
ON_BN_CLICKED(IDC_SAVE, OnBnClickedSave)
ON_BN_CLICKED(IDC_SAVE_STOP, OnBnClickedStop)
ON_BN_CLICKED(IDC_BROWSE_DESTINATION, OnBnClickedBrowse)
ON_BN_CLICKED(IDC_ORIGINAL_FOLDER, OnBnClickedSaveInOriginalFolder)
ON_BN_CLICKED(IDC_ORIGINAL_FOLDER_INFO, OnBnClickedOriginalFolderInfo)
ON_MESSAGE(WM_SCAN_PROGRESS, OnScanProgress)
ON_MESSAGE(WM_SAVE_FINISHED, OnSaveFinished)
END_MESSAGE_MAP()

CTandrySaveFilesDlg::CTandrySaveFilesDlg(CWnd* pParent)
    : CWizardPage(IDD_SAVE_FILES, pParent, m_worker, kWaitForProcess, StopAsks::WhileBusyFlagIsSet) {}

CTandrySaveFilesDlg::~CTandrySaveFilesDlg() {
    DestroyWindow();
}

void CTandrySaveFilesDlg::DoDataExchange(CDataExchange* pDX) {
    CWizardPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SAVE_STOP, m_btnStop);
    DDX_Control(pDX, IDC_SAVE, m_btnSave);
    DDX_Control(pDX, IDC_ORIGINAL_FOLDER, m_chkOriginalFolder);
    DDX_Control(pDX, IDC_DESTINATION, m_editDestination);
    DDX_Control(pDX, IDC_SAVE_PROGRESS_ARCHIVE, m_progressUpper);
    DDX_Control(pDX, IDC_SAVE_WAIT, m_staticWait);
    DDX_Control(pDX, IDC_SAVE_PROGRESS_ALL, m_progressLower);
    DDX_Control(pDX, IDC_SAVE_STATUS, m_staticStatus);
    DDX_Control(pDX, IDC_SAVE_DONE, m_staticDone);
    DDX_Control(pDX, IDC_BACK, m_btnBack);
    DDX_Control(pDX, IDC_HOME, m_btnHome);
    DDX_Control(pDX, IDC_BROWSE_DESTINATION, m_btnBrowse);
    DDX_Control(pDX, IDC_ORIGINAL_FOLDER_INFO, m_btnOriginalFolderInfo);
}

BOOL CTandrySaveFilesDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    InitFrame();
    SetButtonLook(m_btnBack, kBackLook);
    SetButtonLook(m_btnHome, kHomeLook);
    SetButtonLook(m_btnStop, kStopLook);
    SetButtonLook(m_btnSave, kSaveLook);
    m_btnBrowse.SetTooltip(L"Browse folder to save output file.");
    m_btnOriginalFolderInfo.SetIcon(IDI_INFO, IDI_INFO);
    m_btnOriginalFolderInfo.DrawBorder(FALSE);
    m_btnOriginalFolderInfo.DrawTransparent(TRUE);
    m_btnOriginalFolderInfo.SetTooltipText(kOriginalFolderTip);

    // Every process control starts hidden and both bars start at 0; ShowSaving brings them in for
    // a run.
    m_staticWait.ShowWindow(SW_HIDE);
    m_btnStop.ShowWindow(SW_HIDE);
    m_progressUpper.SetPos(0);
    m_progressUpper.ShowWindow(SW_HIDE);
    m_progressLower.SetPos(0);
    m_progressLower.ShowWindow(SW_HIDE);
    m_staticStatus.ShowWindow(SW_HIDE);
    // The source is taken from the application once, when the page initialises.
    m_nSourceMode = VantrelApp()->m_nSourceMode;
    m_nArchiveType = VantrelApp()->m_nArchiveType;
    m_strSourceFile = VantrelApp()->m_strSourceFile;

    SetTitleAndRemoveWorkingFolder();
    return TRUE;
}

void CTandrySaveFilesDlg::OnBnClickedBrowse() {
    if (RefuseWhileBusy(L"Please wait while process is running."))
        return;
    try {
        BROWSEINFOW browse{};
        browse.hwndOwner = m_hWnd;
        browse.lpszTitle = L"Select location to select file(s).";
        browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
        IMalloc* allocator = nullptr;
        // The shell's allocator frees the item list that the folder dialog returns; without the
        // allocator no dialog is shown.
        if (SHGetMalloc(&allocator) != S_OK || !allocator)
            return;
        PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&browse);
        if (!item) {
            allocator->Release();
            return;
        }
        wchar_t path[kBrowsePathLength] = {};
        // The text is trimmed and taken only when it names an existing folder; otherwise the edit
        // keeps its old text.
        if (SHGetPathFromIDListEx(item, path, kBrowsePathLength, 0)) {
            CString folder(path);
            folder.TrimLeft();
            folder.TrimRight();
            if (PathIsDirectoryW(folder))
                m_editDestination.SetWindowText(folder);
        }
        allocator->Free(item);
        allocator->Release();
    } catch (...) {
    }
}

// The edit keeps its text either way.
void CTandrySaveFilesDlg::OnBnClickedSaveInOriginalFolder() {
    // Checked means each archive's own folder, so the typed destination and Browse are disabled;
    // unchecked enables them.
    const BOOL enable = m_chkOriginalFolder.GetCheck() == BST_CHECKED ? FALSE : TRUE;
    m_editDestination.EnableWindow(enable);
    m_btnBrowse.EnableWindow(enable);
}

void CTandrySaveFilesDlg::OnBnClickedOriginalFolderInfo() {
    m_btnOriginalFolderInfo.SetTooltipText(kOriginalFolderTip);
}

LRESULT CTandrySaveFilesDlg::OnScanProgress(WPARAM wParam, LPARAM) {
    // Positions of 0 or below leave the upper bar alone; its range of 0 to 1000 is set when the
    // save starts.
    if (static_cast<INT_PTR>(wParam) > 0)
        m_progressUpper.SetPos(static_cast<int>(wParam));
    return 1;
}

// ---- the save ------------------------------------------------------------------------------------

std::vector<std::string> CTandrySaveFilesDlg::SourceArchives() const {
    std::vector<std::string> sources;
    // In list mode the rows come from the file list page through the application; a null pointer
    // or empty rows give no source, and an empty result makes PrepareJob refuse the save.
    if (m_nSourceMode == SourceArchiveList) {
        if (CListCtrl* list = VantrelApp()->m_pFileList)
            for (int row = 0, rows = list->GetItemCount(); row < rows; ++row)
                if (const CString path = list->GetItemText(row, 0); !path.IsEmpty())
                    sources.push_back(platform::NativePath(path));
    } else if (!m_strSourceFile.IsEmpty()) {
        sources.push_back(platform::NativePath(m_strSourceFile));
    }
    return sources;
}

bool CTandrySaveFilesDlg::PrepareJob() {
    // The job is rebuilt from scratch on each Save, so nothing of the previous run's sources or
    // destination carries over.
    m_job = SaveJob();
    m_job.archiveType = m_nArchiveType;
    m_job.sources = SourceArchives();
    if (m_job.sources.empty()) {
        Inform(L"There is no archive to save.");
        return false;
    }
    m_job.originalFolders = m_chkOriginalFolder.GetCheck() == BST_CHECKED;
    // A set, so each folder is checked once: three archives in one folder give one check.
    std::set<std::string> folders;
    if (m_job.originalFolders) {
        for (const std::string& source : m_job.sources)
            folders.insert(platform::FolderOf(source));
    } else {
        CString typed;
        m_editDestination.GetWindowText(typed);
        typed.TrimLeft();
        typed.TrimRight();
        if (typed.IsEmpty()) {
            Inform(L"Please choose the folder to save the repaired files in.");
            return false;
        }
        m_job.destination = platform::NativePath(typed);
        folders.insert(m_job.destination);
    }
    // The scans of TAR.GZ and 7z archives write into the working folder.
    const CString work = VantrelApp()->CreateTempFolder();
    // The working folder is asked for whatever the kind; only a kind that needs it refuses the
    // save when it is missing, and the others go on with an empty workFolder.
    if (NeedsWorkingFolder(m_nArchiveType) && (work.IsEmpty() || !PathIsDirectoryW(work))) {
        Inform(L"The working folder cannot be created.");
        return false;
    }
    // The engines take the working folder as a file-system path without a separator at its end.
    m_job.workFolder =
        work.IsEmpty() ? std::string() : platform::WithoutTrailingSeparator(platform::NativePath(work));
    // Every destination is tested before anything is written; the working folder is emptied after
    // each archive, so nothing saved may go there.
    for (const std::string& folder : folders) {
        // An empty answer from CheckDestinationFolder accepts the folder, and any text is the
        // reason, shown after the folder's name; the working-folder test runs only after that
        // check passes and only when there is a working folder.
        std::string refused = CheckDestinationFolder(folder);
        if (refused.empty() && !m_job.workFolder.empty() && LiesIn(folder, m_job.workFolder))
            refused = "it is the program's working folder";
        if (!refused.empty()) {
            CString text;
            text.Format(L"The repaired files cannot be saved in \"%s\": %S.",
                        platform::FromNativePath(folder).GetString(), refused.c_str());
            Inform(text);
            return false;
        }
    }
    return true;
}

void CTandrySaveFilesDlg::ShowSaving(bool saving) {
    const int show = saving ? SW_SHOW : SW_HIDE;
    m_btnSave.ShowWindow(saving ? SW_HIDE : SW_SHOW);
    m_btnStop.ShowWindow(show);
    m_staticWait.ShowWindow(show);
    m_progressUpper.ShowWindow(show);
    m_progressLower.ShowWindow(show);
    m_staticStatus.ShowWindow(show);
    // The destination of a running save stays as it was chosen: the box, the edit and the browse button
    // are disabled while it runs. After it the box comes back, and the edit and the browse button as
    // the box says.
    m_chkOriginalFolder.EnableWindow(!saving);
    if (saving) {
        m_editDestination.EnableWindow(FALSE);
        m_btnBrowse.EnableWindow(FALSE);
    } else {
        OnBnClickedSaveInOriginalFolder();
    }
    // The status and the count of archives done are blanked only once the run is over, so they
    // stay visible during it.
    if (!saving) {
        m_staticStatus.SetWindowText(L"");
        m_staticDone.SetWindowText(L"");
    }
}

void CTandrySaveFilesDlg::OnBnClickedSave() {
    if (RefuseWhileBusy(kWaitForProcess))
        return;
    if (!PrepareJob()) {
        // A refused job may already have made the working folder, so it is removed here.
        VantrelApp()->RemoveTempFolder();
        return;
    }
    // The upper bar follows the current archive on 0 to 1000 and the lower one counts archives:
    // with 4 sources it runs from 0 to 4 and the text starts at "0 of 4 archives done."
    const int total = static_cast<int>(m_job.sources.size());
    m_outcomes.clear();
    m_bFaulted = false;
    m_progressUpper.SetRange32(0, 1000);
    m_progressUpper.SetPos(0);
    m_progressLower.SetRange32(0, total);
    m_progressLower.SetPos(0);
    CString done;
    done.Format(L"0 of %d archives done.", total);
    m_staticDone.SetWindowText(done);

    // Both busy flags are set before the worker starts; when no thread can be made, every step is
    // undone and the working folder removed.
    m_bSaving = true;
    VantrelApp()->m_bRunning = 1;
    ShowSaving(true);
    if (!m_worker.Start(&CTandrySaveFilesDlg::SaveWorker, this)) {
        VantrelApp()->m_bRunning = 0;
        m_bSaving = false;
        ShowSaving(false);
        VantrelApp()->RemoveTempFolder();
        Inform(L"The save could not be started.");
    }
}

// On the worker thread. The page's controls are reached by messages, which run on the user-interface
// thread while the worker waits.
UINT CTandrySaveFilesDlg::SaveWorker(void* param) {
    auto* page = static_cast<CTandrySaveFilesDlg*>(param);
    try {
        RunSaveJob(page->m_job, page->m_hWnd, page); // each outcome comes to OnArchiveFinished
    } catch (...) {
        page->m_bFaulted = true; // what was finished before stays, and the summary tells it
    }
    // Posted on every way out, after an exception too, so the page always leaves its running
    // state.
    page->PostMessage(WM_SAVE_FINISHED);
    return 0;
}

void CTandrySaveFilesDlg::OnArchiveStarted(std::size_t, std::size_t, const std::string& source) {
    m_progressUpper.SetPos(0);
    m_staticStatus.SetWindowText(L"Saving " + platform::FromNativePath(source));
}

void CTandrySaveFilesDlg::OnArchiveFinished(std::size_t index, std::size_t total,
                                            const SaveOutcome& outcome) {
    m_outcomes.push_back(outcome);
    // index counts from 0, so the first finished archive of 3 moves the lower bar to 1 and reads
    // "1 of 3 archives done."
    m_progressLower.SetPos(static_cast<int>(index + 1));
    CString done;
    done.Format(L"%d of %d archives done.", static_cast<int>(index + 1), static_cast<int>(total));
    m_staticDone.SetWindowText(done);
}

// The worker has posted its last message: it has ended, or ends in a moment. The message may also
// come while the window waits for the worker to go.
LRESULT CTandrySaveFilesDlg::OnSaveFinished(WPARAM, LPARAM) {
    // The thread is joined first, so the working folder is removed and the flags cleared only once
    // the worker can no longer touch them.
    m_worker.Wait();
    VantrelApp()->m_bRunning = 0;
    VantrelApp()->RemoveTempFolder();
    ShowSaving(false);
    m_bSaving = false;
    if (m_bClosing) // the window is going: the save ends without a word
        return 1;
    // The outcomes can be fewer than the sources when RunSaveJob threw, so both are handed to
    // SaveSummary.
    CString summary = SaveSummary(m_outcomes, m_job.sources.size());
    if (m_bFaulted)
        summary += L"\n\nThe save ended early because of an error.";
    Inform(summary);
    return 1;
}
