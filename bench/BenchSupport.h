// What the benchmarks share: timing, fast generation of large files, and scanning a file the way the
// scan worker does while counting what the engine reports.
#pragma once

#include "app/VantrelApp.h"
#include "engines/EngineFrame.h"
#include "engines/ScanRunner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>

namespace bench {

inline double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Wall-clock seconds of a shell command.
inline double TimeCommand(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double elapsed = Seconds(std::chrono::steady_clock::now() - start);
    if (status != 0)
        std::fprintf(stderr, "warning: '%s' exited with %d\n", command.c_str(), status);
    return elapsed;
}

// Best of a few runs: the figure least disturbed by the rest of the machine.
template <typename F> double BestOf(int runs, F&& f) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double s = f();
        best = s < best ? s : best;
    }
    return best;
}

inline long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// xorshift: fast enough that generating a gigabyte costs less than reading it.
class FastRandom {
public:
    explicit FastRandom(std::uint64_t seed) : m_state(seed | 1) {}
    std::uint64_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    void Fill(unsigned char* out, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t v = Next();
            std::memcpy(out + i, &v, 8);
        }
        for (; i < n; ++i)
            out[i] = static_cast<unsigned char>(Next());
    }

private:
    std::uint64_t m_state;
};

// The value of "--size-mib N" on the command line, or the fallback.
inline long long SizeMiBOption(int argc, char** argv, long long fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--size-mib") == 0)
            return std::atoll(argv[i + 1]);
    return fallback;
}

// Writes bytes from the fast generator, 8 MiB at a time.
void WriteRandom(std::ostream& out, long long bytes, std::uint64_t seed);

struct ScanFigures {
    BOOL result = FALSE;
    long long entries = 0;
    long long progressMessages = 0;
    double seconds = 0;
};

// Scans a file with the engine for the archive kind, as the scan worker does, and times it.
ScanFigures ScanFile(int archiveType, const std::string& path, const std::string& workDir = {});

// Prints one comparison line: the engine's time against a reference command's on the same file.
inline void Report(const char* label, long long bytes, const ScanFigures& scan, const char* reference,
                   double referenceSeconds) {
    const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
    std::printf("%-28s %9.1f MiB  engine %7.3f s (%8.1f MiB/s, %lld entries, result %d)  %s %7.3f s  "
                "ratio %.2fx\n",
                label, mib, scan.seconds, mib / scan.seconds, scan.entries, scan.result, reference,
                referenceSeconds, scan.seconds / referenceSeconds);
}

// Times the engine (best of three scans) and `cat` (best of three, after a first read that brings the
// file into the page cache) on the same file, and prints the comparison.
void CompareWithCat(const char* label, int archiveType, const std::string& path);

// A fresh folder only the user can enter, the current folder while it exists; removed with everything
// in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Standard output goes nowhere while it lives: the 7z engine names every entry there, and no
// measurement should pay for a terminal.
class QuietOutput {
public:
    QuietOutput();
    ~QuietOutput();
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int m_saved;
};

// Wall-clock seconds that the code takes.
double SecondsOf(const std::function<void()>& code);
// Runs a shell command in the current folder; ends the benchmark when it fails. Returns its seconds.
double Shell(const std::string& command);

// Writes size bytes: random bytes, or lines of text that compress well. The same seed gives the same
// bytes.
void WriteGenerated(const std::string& path, std::uint64_t size, std::uint64_t seed, bool text);
// Overwrites count bytes at offset with random bytes.
void Damage(const std::string& path, std::uint64_t offset, std::uint64_t count, std::uint64_t seed);

// Receives an engine's messages on the calling thread and counts them.
class CountingReceiver : public CWnd {
public:
    CountingReceiver() { CreateMessageWindow(); }
    long long entries = 0;
    long long progressMessages = 0;

    LRESULT OnAddRecoveredEntry(WPARAM, LPARAM);
    LRESULT OnScanProgress(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

// One line: what ran, its seconds, the reference's seconds and their ratio.
void PrintComparison(const std::string& label, double seconds, const std::string& reference,
                     double referenceSeconds);

// One line: the speed at which a damaged stretch of `bytes` was crossed, taken from the seconds the
// damaged file needed beyond those of the same file intact.
void PrintCrossing(std::uint64_t bytes, double damagedSeconds, double intactSeconds);

} // namespace bench
