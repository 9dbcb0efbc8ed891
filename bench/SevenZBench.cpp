// 7z engine benchmark: entries per second and MB/s of decoded data on a large solid archive made by 7z,
// beside "7z t" (which decodes and checks the same archive) in the same run.
//
//   sevenzip_bench [FILES [BYTES_PER_FILE]]     (default 20000 files of 8 KiB)
#include "BenchSupport.h"

#include <filesystem>

#include "app/VantrelApp.h"
#include "engines/EngineFrame.h"
#include "engines/ScanRunner.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Counts what the engine reports.
class Tally : public RecoveredEntryObserver {
public:
    void OnRecoveredEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        ++entries;
        decodedBytes += where.decodedSize;
    }
    long long entries = 0;
    long long decodedBytes = 0;
};

int Run(const std::string& command) {
    return std::system(command.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::atol(argv[1]) : 20000;
    const long bytesPerFile = argc > 2 ? std::atol(argv[2]) : 8192;
    if (files <= 0 || bytesPerFile <= 0) {
        std::fprintf(stderr, "usage: sevenzip_bench [FILES [BYTES_PER_FILE]]\n");
        return 2;
    }

    bench::ScratchFolder temp;
    const std::string tree = temp / "tree";
    std::filesystem::create_directories(tree);
    for (long i = 0; i < files; ++i) {
        const std::string folder = tree + "/d" + std::to_string(i / 500);
        if (i % 500 == 0)
            std::filesystem::create_directories(folder);
        bench::WriteGenerated(folder + "/f" + std::to_string(i) + ".txt",
                                  static_cast<std::size_t>(bytesPerFile / 2 + (i * 7919) % bytesPerFile),
                              static_cast<std::uint64_t>(i) + 1, true);
    }
    const std::string archive = temp / "bench.7z";
    if (Run("cd '" + tree + "' && 7z a -bd -ms=on -mx=3 '" + archive + "' . > /dev/null") != 0) {
        std::fprintf(stderr, "7z could not make the archive\n");
        return 1;
    }

    CVantrelApp app;
    Tally tally;
    SetRecoveredEntryObserver(&tally);
    ScanRequest request;
    request.archiveType = ArchiveSevenZip;
    request.path = archive;
    request.workDir = temp / "work";
    std::filesystem::create_directories(request.workDir);

    // The engine names every entry on standard output; that text is not part of the measurement.
    std::fflush(stdout);
    const int savedOut = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    BOOL result = FALSE;
    app.m_bRunning = 1;
    const double engineSeconds = bench::SecondsOf([&] { result = RunScan(request); });
    std::fflush(stdout);
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(devNull);
    SetRecoveredEntryObserver(nullptr);

    const double testSeconds = bench::SecondsOf([&] { Run("7z t -bd '" + archive + "' > /dev/null"); });
    // The engine decodes on one thread; 7z may use several.
    const double testOneThreadSeconds =
        bench::SecondsOf([&] { Run("7z t -bd -mmt=1 '" + archive + "' > /dev/null"); });

    const double mb = static_cast<double>(tally.decodedBytes) / 1e6;
    std::printf("archive: %ld files, %.1f MB decoded, %.1f MB packed (solid)\n", files, mb,
                static_cast<double>(std::filesystem::file_size(archive)) / 1e6);
    std::printf("sevenZ engine: result %d, %lld entries in %.3f s: %.0f entries/s, %.1f MB/s\n", result,
                tally.entries, engineSeconds, tally.entries / engineSeconds, mb / engineSeconds);
    std::printf("7z t:          %.3f s: %.0f entries/s, %.1f MB/s\n", testSeconds,
                tally.entries / testSeconds, mb / testSeconds);
    std::printf("7z t -mmt=1:   %.3f s: %.0f entries/s, %.1f MB/s\n", testOneThreadSeconds,
                tally.entries / testOneThreadSeconds, mb / testOneThreadSeconds);
    std::printf("ratio (engine time / 7z t time): %.2f; against one thread: %.2f\n",
                engineSeconds / testSeconds, engineSeconds / testOneThreadSeconds);
    return result ? 0 : 1;
}
