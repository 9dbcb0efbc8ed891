#include "VantrelApp.h"

constexpr UINT ID_HELP = 0xE146;

BEGIN_MESSAGE_MAP(CVantrelApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CVantrelApp::CVantrelApp() : CWinApp(nullptr) {}

CVantrelApp::~CVantrelApp() = default;

CString CVantrelApp::CreateTempFolder() {
    const CString tempPath = platform::PrivateTempPath();
    if (tempPath.IsEmpty()) {
        // Never a folder relative to whatever the current directory is: that one may be the user's.
        m_strTempFolder.Empty();
        return m_strTempFolder;
    }
    const CString path = platform::JoinPath(tempPath, L"tmpLorva");
    CreateDirectoryW(path, nullptr); // an existing folder is simply reused
    m_strTempFolder = platform::WithTrailingSeparator(path);
    return m_strTempFolder;
}

void CVantrelApp::RemoveTempFolder() {
    if (_waccess(m_strTempFolder, 0) == -1)
        return;
    DeleteFolderContents(m_strTempFolder);
    RemoveDirectoryW(m_strTempFolder);
}

void CVantrelApp::DeleteFolderContents(const CString& folder) {
    platform::DeleteFolderContents(folder);
}
