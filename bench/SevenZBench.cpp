// 7z engine benchmark, beside "7z t -mmt=1" (which decodes and checks the same archive on one thread,
// as the engine decodes) in the same run:
//   - a corpus: one tree of text files packed four ways (solid, one folder per file, solid blocks of
//     4 MB, stored), entries per second and MB/s of decoded data;
//   - placeholders: as many tiny stored entries, whose decoding costs nothing, so that the scan's time
//     is the work of creating folders and placeholders;
//   - Stop during one large entry (300 MB of text): seconds from the stop to the end of the scan,
//     beside the whole scan of that entry.
// Every engine time is the best of three scans, each into a fresh working folder.
//
//   sevenzip_bench [FILES [BYTES_PER_FILE]]     (default 20000 files of 8 KiB)
#include "BenchSupport.h"

#include "app/VantrelApp.h"
#include "engines/EngineFrame.h"
#include "engines/ScanRunner.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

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

struct EngineRun {
    BOOL result = FALSE;
    long long entries = 0;
    long long decodedBytes = 0;
    double seconds = 0;
};

// One scan into a fresh working folder, timed; the folder goes afterwards, untimed. With stopAfter,
// a second thread clears the busy flag that long after the start, and *sinceStop gets the seconds
// from then to the end of the scan.
EngineRun Scan(const std::string& archive, double stopAfter = -1, double* sinceStop = nullptr) {
    const std::string work = MakePrivateFolder();
    Tally tally;
    SetRecoveredEntryObserver(&tally);
    ScanRequest request;
    request.archiveType = ArchiveSevenZip;
    request.path = archive;
    request.workDir = work;
    EngineRun run;
    VantrelApp()->m_bRunning = 1;
    std::atomic<std::chrono::steady_clock::time_point> stoppedAt{};
    std::thread stopper;
    if (stopAfter >= 0) {
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::duration<double>(stopAfter));
            stoppedAt = std::chrono::steady_clock::now();
            VantrelApp()->m_bRunning = 0;
        });
    }
    {
        const bench::QuietOutput quiet;
        run.seconds = bench::SecondsOf([&] { run.result = RunScan(request); });
    }
    const auto end = std::chrono::steady_clock::now();
    if (stopper.joinable()) {
        stopper.join();
        if (sinceStop)
            *sinceStop = bench::Seconds(end - stoppedAt.load());
    }
    VantrelApp()->m_bRunning = 0;
    SetRecoveredEntryObserver(nullptr);
    RemoveFolderTree(work);
    run.entries = tally.entries;
    run.decodedBytes = tally.decodedBytes;
    return run;
}

EngineRun BestScan(const std::string& archive) {
    EngineRun best;
    best.seconds = 1e300;
    for (int i = 0; i < 3; ++i) {
        const EngineRun run = Scan(archive);
        if (run.seconds < best.seconds)
            best = run;
    }
    return best;
}

double TestOneThread(const std::string& archive) {
    return bench::BestOf(3,
                         [&] { return bench::TimeCommand("7z t -bd -mmt=1 '" + archive + "' > /dev/null"); });
}

void MakeTree(const std::string& tree, long files, long bytesPerFile, bool tiny) {
    std::filesystem::create_directories(tree);
    for (long i = 0; i < files; ++i) {
        const std::string folder = tree + "/d" + std::to_string(i / 500);
        if (i % 500 == 0)
            std::filesystem::create_directories(folder);
        const auto size = static_cast<std::size_t>(tiny ? 10 : bytesPerFile / 2 + (i * 7919) % bytesPerFile);
        bench::WriteGenerated(folder + "/f" + std::to_string(i) + ".txt", size,
                              static_cast<std::uint64_t>(i) + 1, true);
    }
}

void Pack(const std::string& tree, const std::string& archive, const std::string& options) {
    bench::Shell("cd '" + tree + "' && 7z a -bd " + options + " '" + archive + "' . > /dev/null");
}

void PrintLine(const std::string& label, const EngineRun& run, double reference) {
    const double mb = static_cast<double>(run.decodedBytes) / 1e6;
    std::printf("%-30s %6lld entries %8.1f MB  engine %7.3f s (%6.1f MB/s, result %d)  7z t -mmt=1 %7.3f s  "
                "ratio %.2f\n",
                label.c_str(), run.entries, mb, run.seconds, mb / run.seconds, run.result, reference,
                run.seconds / reference);
}

} // namespace

int main(int argc, char** argv) {
    const long files = argc > 1 ? std::atol(argv[1]) : 20000;
    const long bytesPerFile = argc > 2 ? std::atol(argv[2]) : 8192;
    if (files <= 0 || bytesPerFile <= 0) {
        std::fprintf(stderr, "usage: sevenzip_bench [FILES [BYTES_PER_FILE]]\n");
        return 2;
    }
    CVantrelApp app;
    bench::ScratchFolder temp;

    std::printf("corpus: %ld text files of about %ld bytes in %ld folders\n", files, bytesPerFile,
                (files + 499) / 500);
    MakeTree(temp / "tree", files, bytesPerFile, false);
    struct Packing {
        const char* label;
        const char* options;
    };
    const Packing corpus[] = {
        {"solid, LZMA2", "-ms=on -mx=3"},
        {"one folder per file, LZMA2", "-ms=off -mx=3"},
        {"solid blocks of 4 MB, LZMA", "-m0=lzma -ms=4m -mx=3"},
        {"stored", "-m0=copy"},
    };
    double engineTotal = 0;
    double referenceTotal = 0;
    bool allRan = true;
    for (const Packing& p : corpus) {
        const std::string archive = temp / (std::string(p.options).substr(1, 6) + ".7z");
        Pack(temp / "tree", archive, p.options);
        const EngineRun run = BestScan(archive);
        const double reference = TestOneThread(archive);
        PrintLine(p.label, run, reference);
        engineTotal += run.seconds;
        referenceTotal += reference;
        allRan = allRan && run.result;
    }
    std::printf("%-30s engine %7.3f s  7z t -mmt=1 %7.3f s  ratio %.2f\n\n", "corpus, all four", engineTotal,
                referenceTotal, engineTotal / referenceTotal);

    MakeTree(temp / "tiny", files, 0, true);
    Pack(temp / "tiny", temp / "tiny.7z", "-m0=copy");
    const EngineRun tiny = BestScan(temp / "tiny.7z");
    PrintLine("tiny stored entries", tiny, TestOneThread(temp / "tiny.7z"));
    std::printf("%-30s %.1f us per entry (the scan, of which decoding is nothing)\n\n", "placeholders",
                tiny.seconds / static_cast<double>(tiny.entries) * 1e6);

    bench::Shell("seq 1 100000000 | head -c 300000000 | 7z a -bd -si'large.txt' -m0=lzma2 -mx=1 '" +
                 temp / "large.7z" + "' > /dev/null");
    const EngineRun whole = BestScan(temp / "large.7z");
    PrintLine("one entry of 300 MB", whole, TestOneThread(temp / "large.7z"));
    double sinceStop = 0;
    const double stopAfter = std::min(1.0, whole.seconds / 3);
    const EngineRun stopped = Scan(temp / "large.7z", stopAfter, &sinceStop);
    std::printf("%-30s stopped %.3f s into the scan: ended %.3f s after the stop (result %d), the whole "
                "scan takes %.3f s\n",
                "stop during that entry", stopAfter, sinceStop, stopped.result, whole.seconds);
    return allRan && tiny.result ? 0 : 1;
}
