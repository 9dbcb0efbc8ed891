// The application object and the framework's thread start.
#pragma once

#include "CObject.h"
#include "CString.h"

class CWnd;

class CWinApp : public CCmdTarget {
public:
    DECLARE_DYNAMIC(CWinApp)

    // Registers the object as the current application. Without a name the application is named after
    // the executable's file name without its extension.
    explicit CWinApp(LPCWSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    void SetRegistryKey(LPCWSTR key);
    void OnHelp() {}

    // The framework's start: InitInstance, and when it returns FALSE, ExitInstance; the exit code.
    int Run();

    CString m_strAppName;
    CString m_strRegistryKey;
    CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();

// Starts proc(param) on a new thread of its own; the thread is not joined.
bool AfxBeginThread(UINT (*proc)(void*), void* param);
