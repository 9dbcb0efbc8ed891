// The application object and the state that the pages, the worker threads and the engines share.
#pragma once

#include "engines/ArchiveKinds.h"
#include "platform/core/Platform.h"

#include <atomic>

class CListCtrl;

// The application title: every page's title and the caption of every message box of the program.
constexpr wchar_t kAppTitle[] = L"Ostrevin v1.0";

enum SourceMode { SourceSingleArchive = 1, SourceArchiveList = 2 };

class CVantrelApp : public CWinApp {
public:
    CVantrelApp();
    ~CVantrelApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    void ShowHelp();
    void ShowAboutBox();
    // The working folder: "tmpLorva" in the user's private temporary folder, with a trailing
    // backslash. CreateTempFolder creates it (or reuses it), stores it in m_strTempFolder and returns
    // it; it stays empty when no private temporary folder can be had.
    CString CreateTempFolder();
    // Empties and removes the working folder last created, if it exists.
    void RemoveTempFolder();
    // Deletes what a folder holds, never anything outside it (symbolic links are not followed).
    void DeleteFolderContents(const CString& folder);

    // Busy flag: 1 while a scan, a folder search or an adding of files runs; writing 0 is the stop
    // request. Written by the worker threads and the user-interface thread, read by the engines.
    std::atomic<int> m_bRunning{0};
    CListCtrl* m_pFileList = nullptr;
    int m_nArchiveType = 0;
    int m_nSourceMode = 0;
    CString m_strSourceFile;
    LONGLONG m_nRangeStart = 0;
    LONGLONG m_nRangeEnd = 0;
    CString m_strTempFolder;

    DECLARE_MESSAGE_MAP()
};

// The application object as every part of the program reaches it.
inline CVantrelApp* VantrelApp() {
    return static_cast<CVantrelApp*>(AfxGetApp());
}
