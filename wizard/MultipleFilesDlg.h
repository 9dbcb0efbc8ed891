// The file list page: a list of archive paths, one row each, with their number; Remove and Remove All;
// Next to the save page. "Add files" and "Search files" fill the list on a worker thread of their own
// (FileListWorkers.cpp), one worker at a time.
#pragma once

#include "PageWorker.h"
#include "WizardPage.h"

#include "platform/core/Collections.h"

#include <set>
#include <string>
#include <unordered_set>

class CTandrySaveFilesDlg;

class CTandryMultipleFilesDlg : public CWizardPage {
    DECLARE_DYNAMIC(CTandryMultipleFilesDlg)
public:
    explicit CTandryMultipleFilesDlg(CWnd* pParent);
    ~CTandryMultipleFilesDlg() override;

    BOOL OnInitDialog() override;
    // The rows go with the window, once the worker has ended.
    BOOL DestroyWindow() override;

    void OnBnClickedAddFiles();
    void OnBnClickedSearchFiles();
    void OnBnClickedRemoveFiles();
    void OnBnClickedRemoveAll();
    void OnBnClickedNext();

    // The workers; each takes the page and returns 1.
    static UINT AddFilesThreadProc(void* pParam);
    static UINT SearchFilesThreadProc(void* pParam);
    // Appends every file below the folder whose extension is the given one (letter case ignored) to
    // m_arrFoundFiles, depth first; returns m_nFoundFiles. Links are followed, but each real folder is
    // entered and each real file found once, and the kernel's virtual folders (/proc, /sys, /dev) are
    // not entered.
    int SearchFolder(CString strFolder, CString strExtension);
    // TRUE when no row holds the path. Paths compare as the file system names them: names that differ
    // in letter case are other files.
    BOOL IsNotInList(CString strPath);

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CBCGPButton m_btnBack;
    CBCGPButton m_btnAddFiles;
    CBCGPButton m_btnSearchFiles;
    CBCGPButton m_btnRemoveFiles;
    CBCGPButton m_btnRemoveAll;
    CImageList m_imageList;
    CBCGPButton m_btnHome;
    std::unique_ptr<CTandrySaveFilesDlg> m_pSavePage;
    int m_nArchiveType = 0;
    CStringArray m_arrFoundFiles;
    int m_nFoundFiles = 0;
    CBCGPStatic m_staticCurrentFile;
    CBCGPListCtrl m_listFiles;
    CBCGPStatic m_staticWait;
    CBCGPProgressCtrl m_progress;
    CBCGPButton m_btnStop;
    CBCGPStatic m_staticFileCount;
    CBCGPStatic m_staticFileCountLabel;
    CBCGPButton m_btnNext;

    DECLARE_MESSAGE_MAP()

private:
    // The process controls of a run: Stop, the wait text, the current path and the bar in, Next and
    // the file count out; and back.
    void ShowRunning();
    void ShowIdle();
    // The number display: the row count when there are rows; hidden and emptied otherwise.
    void UpdateFileCount();

    // Adds one path as a run of a worker does: a duplicate gets its notice (unless the run's
    // do-not-show-again flag is set) and is passed over; a cleared busy flag ends the walk (false); a
    // path that does not exist gets its notice and is passed over; any other path becomes a new row and
    // the bar's position moves to `position`.
    bool AddOnePath(const CString& path, int position, bool& doNotShowAgain, bool pathInMissingNotice);

    // The rows' texts, kept beside the list so that the duplicate test needs no walk over the rows. The
    // page alone adds and removes rows.
    std::unordered_set<std::wstring> m_listedPaths;

    // One level of the folder search, and what the search has met so far: the real folders it entered
    // and the real files it found, whichever path led to them.
    void SearchOneFolder(const CString& folder, const CString& extension);
    std::set<platform::FileIdentity> m_enteredFolders;
    std::set<platform::FileIdentity> m_foundFiles;

protected:
    // The worker that fills the list. It is claimed at the click on "Add files" or "Search files", so
    // from the click on, while its dialog is open and until it has really ended (also after a
    // confirmed Stop), the page refuses every command that would change the list or leave the page.
    // Last: it ends before any other member goes.
    CPageWorker m_worker;
};
