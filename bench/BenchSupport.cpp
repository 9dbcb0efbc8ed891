#include "BenchSupport.h"

namespace bench {

BEGIN_MESSAGE_MAP(CountingWindow, CWnd)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnEntry)
ON_MESSAGE(WM_SCAN_PROGRESS, OnProgress)
END_MESSAGE_MAP()

ScanFigures ScanFile(int archiveType, const std::string& path, const std::string& workDir) {
    ScanFigures figures;
    CountingWindow window;
    window.figures = &figures;
    window.CreateMessageWindow();
    ScanRequest request;
    request.archiveType = archiveType;
    request.path = path;
    request.workDir = workDir;
    request.notify = window.GetSafeHwnd();
    VantrelApp()->m_bRunning = 1;
    const auto start = std::chrono::steady_clock::now();
    figures.result = RunScan(request);
    figures.seconds = Seconds(std::chrono::steady_clock::now() - start);
    VantrelApp()->m_bRunning = 0;
    return figures;
}

} // namespace bench
