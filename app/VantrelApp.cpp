#include "VantrelApp.h"

constexpr UINT ID_HELP = 0xE146;

BEGIN_MESSAGE_MAP(CVantrelApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CVantrelApp::CVantrelApp() : CWinApp(nullptr) {}

CVantrelApp::~CVantrelApp() = default;

// The working folder operations are filled in with the windows of the program.
void CVantrelApp::CreateTempFolder() {}
void CVantrelApp::RemoveTempFolder() {}
void CVantrelApp::DeleteFolderContents(const CString&) {}
