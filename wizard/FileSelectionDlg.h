// The second page: the source of the archives, either one archive (its path typed or browsed) or a list
// of archives. Next opens the scan and preview page for the one archive, or the file list page.
#pragma once

#include "WizardPage.h"

class CTandryFilePreviewDlg;
class CTandryMultipleFilesDlg;

// The size of a file in bytes as decimal text; empty when it is no file that can be opened for reading.
CString GetFileSizeText(const CString& path);

class CTandryFileSelectionDlg : public CWizardPage {
    DECLARE_DYNAMIC(CTandryFileSelectionDlg)
public:
    explicit CTandryFileSelectionDlg(CWnd* pParent);
    ~CTandryFileSelectionDlg() override;

    BOOL OnInitDialog() override;
    void OnBnClickedSelectSingleFile();
    void OnBnClickedSelectMultipleFiles();
    void OnBnClickedBrowse();
    void OnBnClickedNext();

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    CButton m_radioSingleFile;
    CButton m_radioMultipleFiles;
    CEdit m_editFilePath;
    std::unique_ptr<CTandryFilePreviewDlg> m_pPreviewPage;
    std::unique_ptr<CTandryMultipleFilesDlg> m_pFileListPage;
    CBCGPButton m_btnBack;
    CBCGPButton m_btnNext;
    CBCGPButton m_btnBrowse;
    // The byte range of the archive: filled for the whole file, never shown and never read back, so
    // every scan covers the whole file.
    CBCGPStatic m_staticRangeStart;
    CBCGPStatic m_staticRangeEnd;
    CEdit m_editRangeStart;
    CEdit m_editRangeEnd;

    DECLARE_MESSAGE_MAP()
};
