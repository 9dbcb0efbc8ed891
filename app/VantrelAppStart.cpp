// The application object's start and end in the windowed program, with help and the about box.
#include "SingleInstanceGuard.h"
#include "VantrelApp.h"

#include "platform/qt/BCGP.h"
#include "platform/qt/Shell.h"

#include "wizard/AboutDlg.h"
#include "wizard/VantrelDlg.h"
#include <algorithm>

// The common controls and control containment need no set-up on this platform.
BOOL CVantrelApp::InitInstance() {
    CWinApp::InitInstance();
    platform::qt::SetUpProgramLook(); // the 2007 visual manager in its black style
    SetRegistryKey(L"Yarrowmere");

    if (g_SingleInstanceGuard.m_dwLastError == ERROR_ALREADY_EXISTS) {
        BCGPMessageBox(nullptr, L"Another instance of application is already running", kAppTitle,
                       MB_OK | MB_ICONINFORMATION);
    } else {
        CVantrelDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    // The first page's loop was the program's only one: no loop of the framework's follows.
    return FALSE;
}

int CVantrelApp::ExitInstance() {
    BCGCBProCleanUp();
    return CWinApp::ExitInstance();
}

// The help file lies beside the executable, and only there.
void CVantrelApp::ShowHelp() {
    const CString executable = platform::ExecutablePath(); // native: '/' separates its folders
    const CString helpPath = platform::FromNativePath(
        platform::JoinPath(platform::FolderOf(platform::NativePath(executable)), "Ostrevin.chm"));
    if (executable.IsEmpty() || _waccess(helpPath, 0) == -1) {
        BCGPMessageBox(nullptr, L"Ostrevin help file not found, please re-install the software.", kAppTitle,
                       MB_OK | MB_ICONINFORMATION);
        return;
    }
    ShellExecuteW(nullptr, L"open", helpPath, nullptr, nullptr, SW_SHOWNORMAL);
}

void CVantrelApp::ShowAboutBox() {
    CTandryAboutDlg dlg;
    dlg.DoModal();
}
