// The last page: where the repaired archives go (each archive's own folder, or one folder typed or
// browsed for), and Save, which writes one repaired archive for each source archive on a worker
// thread, with the progress of the current archive and of the whole list, and Stop in Save's place.
#pragma once

#include "PageWorker.h"
#include "WizardPage.h"

#include "app/SaveArchives.h"

#include <vector>

class CTandrySaveFilesDlg : public CWizardPage, private SaveJobObserver {
    DECLARE_DYNAMIC(CTandrySaveFilesDlg)
public:
    explicit CTandrySaveFilesDlg(CWnd* pParent);
    // Waits for a save still running, asking it to stop: the worker uses the page's controls.
    ~CTandrySaveFilesDlg() override;

    BOOL OnInitDialog() override;
    void OnBnClickedSave();
    void OnBnClickedBrowse();
    void OnBnClickedSaveInOriginalFolder();
    void OnBnClickedOriginalFolderInfo();
    LRESULT OnScanProgress(WPARAM wParam, LPARAM lParam);
    // Posted by the save worker as its last act.
    LRESULT OnSaveFinished(WPARAM wParam, LPARAM lParam);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    // A save runs from the press of Save until the page has taken the worker's end (OnSaveFinished), so
    // the refusals hold after a confirmed Stop too, until the worker has really ended.
    bool WorkUnfinished() const override { return m_bSaving; }

    CBCGPButton m_btnStop;
    CBCGPButton m_btnSave;
    CButton m_chkOriginalFolder;
    CEdit m_editDestination;
    CProgressCtrl m_progressUpper;
    int m_nSourceMode = 0;
    int m_nArchiveType = 0;
    CString m_strSourceFile;
    CBCGPStatic m_staticWait;
    CProgressCtrl m_progressLower;
    CBCGPStatic m_staticStatus;
    CBCGPStatic m_staticDone;
    CBCGPButton m_btnBack;
    CBCGPButton m_btnHome;
    CBCGPButton m_btnBrowse;
    CButtonST m_btnOriginalFolderInfo;

    DECLARE_MESSAGE_MAP()

private:
    // The archives to save: the one of the scan, or every row of the file list.
    std::vector<std::string> SourceArchives() const;
    // Fills m_job from the page; false, after saying why, when there is nothing to do or the
    // destination cannot take the files.
    bool PrepareJob();
    void ShowSaving(bool saving);

    static UINT SaveWorker(void* param);
    void OnArchiveStarted(std::size_t index, std::size_t total, const std::string& source) override;
    void OnArchiveFinished(std::size_t index, std::size_t total, const SaveOutcome& outcome) override;

    bool m_bSaving = false;
    SaveJob m_job;
    // Written by the worker, read by the page once the worker has ended.
    std::vector<SaveOutcome> m_outcomes;
    bool m_bFaulted = false;
    CPageWorker m_worker; // last: the worker ends before any other member goes
};
