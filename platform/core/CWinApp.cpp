/*
 * Keeps the application object in an atomic pointer that AfxGetApp reads. The constructor sets it,
 * and the destructor clears it only while it still points at the object being destroyed. It also
 * starts detached worker threads.
 */
#include "CWinApp.h"

#include "Kernel.h"
#include "NativePath.h"
#include "Paths.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<CWinApp*> g_currentApp{nullptr};

// For example, "/opt/bin/tool.bin" gives "tool". Because dot must be above 0, a name that starts
// with '.' is kept whole.
CString ExecutableBaseName() {
    const CString path = platform::ExecutablePath();
    if (path.IsEmpty())
        return CString(L"app");
    CString name = platform::FromNativePath(platform::FileNameOf(platform::NativePath(path)));
    if (const int dot = name.ReverseFind(L'.'); dot > 0)
        name = name.Left(dot);
    return name;
}

} // namespace

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

CWinApp::CWinApp(LPCWSTR appName) : m_strAppName(appName ? CString(appName) : ExecutableBaseName()) {
    g_currentApp.store(this);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    // Clears the pointer only if it still points here, so a newer application object that
    // registered itself is left in place.
    g_currentApp.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
    m_strRegistryKey = key;
}

int CWinApp::Run() {
    InitInstance();
    return ExitInstance();
}

CWinApp* AfxGetApp() {
    return g_currentApp.load(std::memory_order_relaxed);
}

bool AfxBeginThread(UINT (*proc)(void*), void* param) {
    try {
        // The thread is detached, so its end is never waited for. A failure to start a thread
        // throws system_error, which becomes false.
        std::thread([proc, param] { proc(param); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
