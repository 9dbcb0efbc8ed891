#include "BenchSupport.h"

#include <algorithm>
#include <vector>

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

void WriteRandom(std::ostream& out, long long bytes, std::uint64_t seed) {
    FastRandom random(seed);
    std::vector<unsigned char> block(8u << 20);
    for (long long done = 0; done < bytes; done += static_cast<long long>(block.size())) {
        const auto n = static_cast<std::size_t>(std::min<long long>(bytes - done, block.size()));
        random.Fill(block.data(), n);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
}

void CompareWithCat(const char* label, int archiveType, const std::string& path) {
    const std::string cat = "cat '" + path + "' > /dev/null";
    TimeCommand(cat); // the first read brings the file into the page cache
    const double catSeconds = BestOf(3, [&] { return TimeCommand(cat); });
    ScanFigures best;
    best.seconds = 1e300;
    for (int run = 0; run < 3; ++run) {
        const ScanFigures f = ScanFile(archiveType, path);
        if (f.seconds < best.seconds)
            best = f;
    }
    Report(label, FileSize(path), best, "cat", catSeconds);
}

} // namespace bench
