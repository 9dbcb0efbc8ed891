#include "CWinApp.h"

#include "NativePath.h"

#include <atomic>
#include <climits>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<CWinApp*> g_currentApp{nullptr};

CString ExecutableBaseName() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return CString(L"app");
    std::string path(buffer, static_cast<std::size_t>(n));
    path = path.substr(path.find_last_of('/') + 1);
    if (const auto dot = path.find_last_of('.'); dot != std::string::npos && dot > 0)
        path.resize(dot);
    return platform::FromNativePath(path);
}

} // namespace

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

CWinApp::CWinApp(LPCWSTR appName) : m_strAppName(appName ? CString(appName) : ExecutableBaseName()) {
    g_currentApp.store(this);
}

CWinApp::~CWinApp() {
    CWinApp* self = this;
    g_currentApp.compare_exchange_strong(self, nullptr);
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(LPCWSTR key) { m_strRegistryKey = key; }

int CWinApp::Run() {
    InitInstance();
    return ExitInstance();
}

CWinApp* AfxGetApp() { return g_currentApp.load(std::memory_order_relaxed); }

bool AfxBeginThread(UINT (*proc)(void*), void* param) {
    try {
        std::thread([proc, param] { proc(param); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
