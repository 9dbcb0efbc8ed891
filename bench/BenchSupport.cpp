/*
 * Implements the benchmark helpers. ScanFile runs an engine through RunScan with a
 * CountingReceiver as the notify target and times it. The generators write reproducible random
 * bytes or text, and Damage overwrites a stretch of an existing file. ScratchFolder and
 * QuietOutput change the current folder and standard output for as long as they live.
 */
#include "BenchSupport.h"

#include "engines/EngineFrame.h"
#include "engines/ScanRunner.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

ScanFigures ScanFile(int archiveType, const std::string& path, const std::string& workDir) {
    ScanFigures figures;
    CountingReceiver receiver;
    ScanRequest request;
    request.archiveType = archiveType;
    request.path = path;
    request.workDir = workDir;
    request.notify = receiver.GetSafeHwnd();
    // The engines read a cleared flag as the stop request, so it is raised for the scan and
    // cleared after it.
    VantrelApp()->m_bRunning = 1;
    const auto start = std::chrono::steady_clock::now();
    figures.result = RunScan(request);
    figures.seconds = Seconds(std::chrono::steady_clock::now() - start);
    figures.entries = receiver.entries;
    figures.progressMessages = receiver.progressMessages;
    VantrelApp()->m_bRunning = 0;
    return figures;
}

void WriteRandom(std::ostream& out, long long bytes, std::uint64_t seed) {
    FastRandom random(seed);
    // One 8 MiB block is reused, and the last pass writes only what remains. For example, 20 MiB
    // is written as 8, 8 and 4 MiB.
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
    // Starts above any real time, so the first run always becomes the best.
    best.seconds = 1e300;
    for (int run = 0; run < 3; ++run) {
        // The whole figures of the fastest run are kept, so its entries and result are the ones
        // reported.
        const ScanFigures f = ScanFile(archiveType, path);
        if (f.seconds < best.seconds)
            best = f;
    }
    Report(label, FileSize(path), best, "cat", catSeconds);
}

namespace {

// splitmix64: fast, and the same seed gives the same stream.
std::uint64_t Next(std::uint64_t& state) {
    // The state is passed by reference, so successive calls continue one stream across buffers.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// std::exit skips the destructors of local objects, so a ScratchFolder in scope is not removed.
void Fail(const std::string& why) {
    std::fprintf(stderr, "benchmark: %s\n", why.c_str());
    std::exit(1);
}

void FillRandom(std::vector<char>& buffer, std::uint64_t& state) {
    // Each value supplies eight bytes, lowest first. The 1 MiB buffers used here are multiples of
    // 8, so every byte is filled.
    for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
        const std::uint64_t v = Next(state);
        for (int k = 0; k < 8; ++k)
            buffer[i + k] = static_cast<char>(v >> (8 * k));
    }
}

} // namespace

ScratchFolder::ScratchFolder() : m_path(MakePrivateFolder()) {
    // Later Shell commands and relative paths run inside the scratch folder; a failure ends the
    // benchmark.
    if (m_path.empty() || ::chdir(m_path.c_str()) != 0)
        Fail("cannot create a scratch folder");
}

ScratchFolder::~ScratchFolder() {
    // Leaves the folder before removing it. If the chdir fails, nothing is removed.
    if (::chdir("/") == 0)
        RemoveFolderTree(m_path);
}

QuietOutput::QuietOutput() {
    // The flush sends text written earlier to the real output before it is redirected.
    std::fflush(stdout);
    // The duplicate keeps the original output so the destructor can put it back.
    m_saved = ::dup(STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::close(devNull);
}

QuietOutput::~QuietOutput() {
    // Text printed while quiet is flushed into /dev/null, so it does not appear after the restore.
    std::fflush(stdout);
    ::dup2(m_saved, STDOUT_FILENO);
    ::close(m_saved);
}

double SecondsOf(const std::function<void()>& code) {
    const auto start = std::chrono::steady_clock::now();
    code();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Shell(const std::string& command) {
    int status = 0;
    const double seconds = SecondsOf([&] { status = std::system(command.c_str()); });
    if (status != 0)
        Fail("command failed: " + command);
    return seconds;
}

void WriteGenerated(const std::string& path, std::uint64_t size, std::uint64_t seed, bool text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::uint64_t state = seed;
    std::vector<char> buffer(1 << 20);
    // Starting the line numbers at seed*1000 makes different seeds give different text.
    std::uint64_t line = seed * 1000;
    while (size > 0) {
        if (text) {
            std::size_t used = 0;
            while (used + 64 < buffer.size()) {
                used += static_cast<std::size_t>(
                    std::snprintf(buffer.data() + used, 64, "record %llu of the log, value %llu\n",
                                  static_cast<unsigned long long>(line++),
                                  static_cast<unsigned long long>(Next(state) % 1000)));
            }
            // Only whole records stay in the buffer; the unwritten tail is trimmed off.
            buffer.resize(used);
        } else {
            buffer.resize(1 << 20);
            FillRandom(buffer, state);
        }
        // The last block may end mid-record so that exactly size bytes are written.
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(size, buffer.size()));
        out.write(buffer.data(), n);
        size -= static_cast<std::uint64_t>(n);
        // Restores the full size that the text branch shrank.
        buffer.resize(1 << 20);
    }
    if (!out)
        Fail("cannot write " + path);
}

void Damage(const std::string& path, std::uint64_t offset, std::uint64_t count, std::uint64_t seed) {
    // Opening for both reading and writing keeps the file from being truncated, so only the count
    // bytes at offset change.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    std::uint64_t state = seed;
    std::vector<char> buffer(1 << 20);
    while (count > 0) {
        FillRandom(buffer, state);
        const auto n = static_cast<std::streamsize>(std::min<std::uint64_t>(count, buffer.size()));
        file.write(buffer.data(), n);
        count -= static_cast<std::uint64_t>(n);
    }
    // A failed seek or write leaves the stream failed, so one check at the end covers them all.
    if (!file)
        Fail("cannot damage " + path);
}

LRESULT CountingReceiver::OnAddRecoveredEntry(WPARAM, LPARAM) {
    ++entries;
    return 0;
}

LRESULT CountingReceiver::OnScanProgress(WPARAM, LPARAM) {
    ++progressMessages;
    return 0;
}

BEGIN_MESSAGE_MAP(CountingReceiver, CWnd)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnAddRecoveredEntry)
ON_MESSAGE(WM_SCAN_PROGRESS, OnScanProgress)
END_MESSAGE_MAP()

void PrintComparison(const std::string& label, double seconds, const std::string& reference,
                     double referenceSeconds) {
    std::printf("%-34s %8.3f s   %-22s %8.3f s   ratio %7.2f\n", label.c_str(), seconds, reference.c_str(),
                referenceSeconds, referenceSeconds > 0 ? seconds / referenceSeconds : 0.0);
}

void PrintCrossing(std::uint64_t bytes, double damagedSeconds, double intactSeconds) {
    // For example, 64 MiB crossed in 3.0 s damaged against 2.0 s intact gives 67108864 / 1.0 / 1e6
    // ≈ 67.1 MB/s. A damaged time no longer than the intact one prints 0.
    const double beyond = damagedSeconds - intactSeconds;
    std::printf("damaged stretch of %.1f MiB crossed at %.1f MB/s (its time beyond the intact file's)\n",
                static_cast<double>(bytes) / (1 << 20),
                beyond > 0 ? static_cast<double>(bytes) / beyond / 1e6 : 0.0);
}

} // namespace bench
