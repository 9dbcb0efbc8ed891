// The scan and preview page: one archive is scanned on a worker thread while the page lists every entry
// the engine reports and moves its bar; once the scan is over it shows how many entries were found and
// leads on to the save page.
//
// The engine's two messages are handled on the worker that sends them (HandlesOnSendingThread), so that
// a scan shown here runs about as fast as one without windows: a position goes straight to the bar,
// which takes it from any thread; an entry is copied and waits for the user-interface thread, which
// lists the entries that arrived, in order, a batch at a time.
#pragma once

#include "PageWorker.h"
#include "WizardPage.h"

#include "engines/EngineFrame.h"

#include <atomic>
#include <mutex>
#include <vector>

class CTandrySaveFilesDlg;
struct ScanRequest;

// The desktop's small icons of file types, found by a file's name alone (the file need not exist). On a
// desktop without an icon theme, the program's own icons of a file and a folder stand in for them.
class CUseShGetFileInfo {
public:
    CUseShGetFileInfo();
    virtual ~CUseShGetFileInfo();
    CUseShGetFileInfo(const CUseShGetFileInfo&) = delete;
    CUseShGetFileInfo& operator=(const CUseShGetFileInfo&) = delete;

    // The desktop's list is shared by every list that shows it, and nobody destroys it; the program's
    // own lives as long as this object.
    HIMAGELIST GetSystemImageList();
    int GetIconIndex(LPCWSTR fileName, BOOL smallIcon);

private:
    bool m_bOwnIcons; // the desktop has no icon theme
    CImageList m_ownIcons;
};

class CTandryFilePreviewDlg : public CWizardPage {
    DECLARE_DYNAMIC(CTandryFilePreviewDlg)
public:
    explicit CTandryFilePreviewDlg(CWnd* pParent);
    ~CTandryFilePreviewDlg() override;

    BOOL OnInitDialog() override;
    BOOL HandlesOnSendingThread(UINT message) const override;

    void OnBnClickedNext();
    LRESULT OnAddRecoveredEntry(WPARAM wParam, LPARAM lParam);
    LRESULT OnScanProgress(WPARAM wParam, LPARAM lParam);
    LRESULT OnListArrivedEntries(WPARAM wParam, LPARAM lParam);
    void OnTimer(UINT_PTR id);

    // The scan worker: StartScan renews the working folder and starts ScanThreadProc with this page,
    // which runs the engine for the archive kind and puts the page back into its idle state with
    // ResetScanControls.
    void StartScan();
    static UINT ScanThreadProc(void* pParam);
    void ResetScanControls();

    // From the start of the scan worker until it has really ended, also after a confirmed Stop.
    bool IsScanWorkerRunning() const { return m_worker.IsRunning(); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // Back empties the list first.
    void BeforeBack() override;

    CBCGPButton m_btnBack;
    std::unique_ptr<CTandrySaveFilesDlg> m_pSavePage;
    int m_nArchiveType = 0;
    CString m_strSourceFile;
    CBCGPListCtrl m_listEntries;
    CBCGPProgressCtrl m_progress;
    CUseShGetFileInfo m_shFileInfo;
    HIMAGELIST m_hSysImageList = nullptr;
    CStatic m_staticWait;
    CBCGPButton m_btnStop;
    CBCGPButton m_btnHome;
    CBCGPButton m_btnNext;
    CString m_strTempFolder;
    CStatic m_staticFileCount;
    CStatic m_staticFileCountLabel;

    DECLARE_MESSAGE_MAP()

private:
    // Every position of the bar goes through here; the bar hears only of a change.
    void SetProgress(int position);
    // User-interface thread: one row for the entry, at the end of the list, which follows it.
    void AddEntryRow(const RecoveredFileInfo& info);
    // User-interface thread: the entries that arrived, in order; false when none had.
    bool ListArrivedEntries();
    // The scan of the archive as the engines' runner takes it: the kind, the working folder, this page.
    ScanRequest ScanRequestFor(const CString& archive);

    std::mutex m_arrivalMutex;
    std::vector<RecoveredFileInfo> m_arrivedEntries;
    std::vector<RecoveredFileInfo> m_listedEntries; // user-interface thread: the batch listed last
    bool m_bListingAsked = false;                   // a listing is on its way: posted, or its timer runs
    std::atomic<int> m_nShownProgress{-1};
    CPageWorker m_worker; // last: the worker ends before any other member goes
};
