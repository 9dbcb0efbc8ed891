// Save throughput: a large damaged archive of each kind (ZIP, RAR, TAR, TAR.GZ, 7z) is saved as a
// repaired archive, as the save page does it (scan again, write what the scan lists), beside `cp` of
// the same file into the same folder. Each archive holds text and random files and has a 1 MiB
// stretch of garbage in its middle. TAR.GZ is also set beside gzip -dc | gzip, the inflating and
// deflating that its save cannot avoid.
//
//
// Then the ZIP writer's worst cases, each beside the scan of the same file and `cp` (also with a
// `sync` of the copy, as the save syncs its output before naming it): a file of tiny entries (31
// bytes each, one stored byte of name and none of data, as many as the file holds), whose save should
// cost little more than its scan, with the process's peak memory; and 4 MiB of headers with flag bit
// 3 and no data descriptor, whose descriptor searches once each ran to the end of the file.
//
//   save_bench [--size-mib N]     about N MiB of files in each archive, 128 by default
//              [--tiny-mib N]     the file of tiny entries, 200 MiB by default
//              [--zip-only]       only the ZIP worst cases
#include "BenchSupport.h"
#include "support/RarWriter.h"
#include "support/ZipWriter.h"

#include "app/SaveArchives.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t kGarbage = MiB;

// tree/: files of 100 KiB to 4 MiB, two of three random, one of three text, about total bytes.
void MakeTree(std::uint64_t total) {
    bench::Shell("rm -rf tree && mkdir -p tree/sub");
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; written < total; ++i) {
        const std::uint64_t size = 100 * 1024 + (i * 7919 * 1024) % (4 * MiB);
        const std::string name = (i % 5 == 0 ? "tree/sub/f" : "tree/f") + std::to_string(i);
        bench::WriteGenerated(name, size, i + 1, i % 3 == 0);
        written += size;
    }
}

// RAR has no archiver in the distribution: the tests' writer stores the same kind of files.
void MakeRar(const std::string& path, std::uint64_t total) {
    std::ofstream out(path, std::ios::binary);
    auto put = [&](const testing_support::Bytes& b) {
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    put(testing_support::RarMarkerBlock());
    put(testing_support::RarMainHeaderBlock());
    bench::FastRandom random(7);
    std::uint64_t written = 0;
    for (std::uint64_t i = 0; written < total; ++i) {
        testing_support::RarFile file;
        file.name = "dir\\file" + std::to_string(i) + ".bin";
        file.data.resize(100 * 1024 + (i * 7919 * 1024) % (4 * MiB));
        random.Fill(file.data.data(), file.data.size());
        put(testing_support::RarFileHeaderBlock(file));
        put(file.data);
        written += file.data.size();
    }
    put(testing_support::RarEndBlock());
}

// Runs code with the standard output going nowhere: the 7z engine names every entry it extracts there.
double QuietSecondsOf(const std::function<void()>& code) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    const double seconds = bench::SecondsOf(code);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(null);
    ::close(saved);
    return seconds;
}

// A second reference, run on the archive before it is damaged: the least work a save of its kind does.
void Compare(const bench::ScratchFolder& scratch, const char* label, int kind, const std::string& archive,
             const char* reference = nullptr) {
    bench::Shell("mkdir -p out");
    const double least = reference ? bench::BestOf(3, [&] { return bench::Shell(reference); }) : 0;
    bench::Damage(archive, static_cast<std::uint64_t>(bench::FileSize(archive)) / 2, kGarbage, 99);
    bench::Shell("mkdir -p out work && cat " + archive + " > /dev/null");
    const double cp =
        bench::BestOf(3, [&] { return bench::Shell("cp " + archive + " out/copy && rm out/copy"); });

    bench::CountingReceiver receiver;
    SaveOutcome outcome;
    const double save = bench::BestOf(3, [&] {
        bench::Shell("rm -rf out/* work/*");
        VantrelApp()->m_bRunning = 1;
        const double seconds = QuietSecondsOf([&] {
            outcome = SaveRepairedArchive(kind, scratch / archive, scratch / "out", scratch / "work",
                                          receiver.GetSafeHwnd());
        });
        VantrelApp()->m_bRunning = 0;
        return seconds;
    });
    const double mib = static_cast<double>(bench::FileSize(archive)) / MiB;
    std::printf("%-7s %7.1f MiB  save %7.3f s (%7.1f MiB/s, %lld entries, %.1f MiB out)  cp %7.3f s  "
                "ratio %.2fx\n",
                label, mib, save, mib / save, outcome.entriesSaved,
                static_cast<double>(bench::FileSize(outcome.output)) / MiB, cp, save / cp);
    if (reference)
        std::printf("        %s on the intact archive: %.3f s, save / that %.2fx\n", reference, least,
                    save / least);
    if (outcome.status != SaveOutcome::Status::Saved)
        std::printf("        not saved: %s\n", outcome.detail.c_str());
    bench::Shell("rm -rf out work " + archive);
}

// Writes as many copies of one entry as `bytes` holds.
void WriteRepeatedEntry(const std::string& path, const testing_support::ZipLocalEntry& entry,
                        std::uint64_t bytes) {
    const testing_support::Bytes one = testing_support::ZipEntryBytes(entry);
    testing_support::Bytes block;
    while (block.size() + one.size() <= 8 * MiB)
        block.insert(block.end(), one.begin(), one.end());
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t left = bytes / one.size() * one.size(); left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, block.size());
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// A save of a ZIP beside the scan of the same file and cp: the save's extra work is the writer's.
void CompareZipSave(const bench::ScratchFolder& scratch, const char* label, const std::string& archive) {
    bench::Shell("mkdir -p out work && cat " + archive + " > /dev/null");
    const double cp =
        bench::BestOf(3, [&] { return bench::Shell("cp " + archive + " out/copy && rm out/copy"); });
    // The save makes its output durable before it names it; so does this copy.
    const double cpSync = bench::BestOf(
        3, [&] { return bench::Shell("cp " + archive + " out/copy && sync out/copy && rm out/copy"); });
    bench::ScanFigures scan;
    const double scanSeconds = bench::BestOf(3, [&] {
        scan = bench::ScanFile(ArchiveZip, scratch / archive);
        return scan.seconds;
    });
    bench::CountingReceiver receiver;
    SaveOutcome outcome;
    const double save = bench::BestOf(3, [&] {
        bench::Shell("rm -rf out/*");
        VantrelApp()->m_bRunning = 1;
        const double seconds = bench::SecondsOf([&] {
            outcome = SaveRepairedArchive(ArchiveZip, scratch / archive, scratch / "out", scratch / "work",
                                          receiver.GetSafeHwnd());
        });
        VantrelApp()->m_bRunning = 0;
        return seconds;
    });
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%-22s %7.1f MiB, %lld entries listed: save %7.3f s (%lld saved)  scan %7.3f s  cp %7.3f s  "
                "save / (scan + cp) %.2fx  cp and sync %7.3f s  save / (scan + cp and sync) %.2fx  "
                "peak memory so far %.0f MiB\n",
                label, static_cast<double>(bench::FileSize(archive)) / MiB, scan.entries, save,
                outcome.entriesSaved, scanSeconds, cp, save / (scanSeconds + cp), cpSync,
                save / (scanSeconds + cpSync), static_cast<double>(usage.ru_maxrss) / 1024);
    bench::Shell("rm -rf out work " + archive);
}

void CompareZipWorstCases(const bench::ScratchFolder& scratch, std::uint64_t tinyBytes) {
    testing_support::ZipLocalEntry tiny;
    tiny.name = "t";
    WriteRepeatedEntry("tiny.zip", tiny, tinyBytes);
    CompareZipSave(scratch, "ZIP tiny entries", "tiny.zip");
    testing_support::ZipLocalEntry deferred;
    deferred.name = "d";
    deferred.flags = 8;
    deferred.headerCompressed = deferred.headerUncompressed = 0;
    WriteRepeatedEntry("deferred.zip", deferred, 4 * MiB);
    CompareZipSave(scratch, "ZIP bit 3, no descriptor", "deferred.zip");
}

} // namespace

int main(int argc, char** argv) {
    CVantrelApp app;
    const std::uint64_t total = static_cast<std::uint64_t>(bench::SizeMiBOption(argc, argv, 128)) * MiB;
    std::uint64_t tinyBytes = 200 * MiB;
    bool zipOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--tiny-mib" && i + 1 < argc)
            tinyBytes = static_cast<std::uint64_t>(std::atoll(argv[i + 1])) * MiB;
        zipOnly = zipOnly || std::string(argv[i]) == "--zip-only";
    }
    bench::ScratchFolder scratch;
    if (zipOnly) {
        CompareZipWorstCases(scratch, tinyBytes);
        return 0;
    }
    std::printf("saving damaged archives of about %llu MiB in %s (best of three, beside cp)\n",
                static_cast<unsigned long long>(total / MiB), scratch.path().c_str());
    MakeTree(total);
    bench::Shell("zip -q -r -1 a.zip tree");
    Compare(scratch, "ZIP", ArchiveZip, "a.zip");
    MakeRar("a.rar", total);
    Compare(scratch, "RAR", ArchiveRar, "a.rar");
    bench::Shell("tar -cf a.tar tree");
    Compare(scratch, "TAR", ArchiveTar, "a.tar");
    bench::Shell("tar -czf a.tar.gz tree");
    Compare(scratch, "TAR.GZ", ArchiveTarGz, "a.tar.gz", "gzip -dc a.tar.gz | gzip > out/reference.tar.gz");
    bench::Shell("7z a -bd -mx=1 -ms=off a.7z tree > /dev/null");
    Compare(scratch, "7z", ArchiveSevenZip, "a.7z");
    CompareZipWorstCases(scratch, tinyBytes);
    return 0;
}
