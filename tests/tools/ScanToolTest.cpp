// The developer tool as tests and benchmarks call it: JSON Lines out, exit status 2 for bad usage.
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace testing_support;

namespace {

const std::string kTool = OSTREVIN_SCAN_TOOL;

struct Result {
    int status;
    std::string out;
};

// launcher: what runs the tool, such as "timeout 20".
Result RunTool(const std::string& arguments, const std::string& launcher = "") {
    TempDir dir;
    const int status = RunIn(dir.path(), launcher + " " + kTool + " " + arguments + " > out.txt 2> err.txt");
    const Bytes out = ReadBytes(dir / "out.txt");
    return {status, std::string(out.begin(), out.end())};
}

TEST(ScanTool, PrintsEntriesProgressAndTheSummary) {
    TempDir dir;
    WriteText(dir / "caf\xc3\xa9.txt", "hello");
    WriteText(dir / "q\"uote.txt", "");
    ASSERT_EQ(RunIn(dir.path(), FixedZip("a.zip", "caf*.txt q*.txt")), 0);

    const Result r = RunTool("--kind zip --progress " + Quote(dir / "a.zip"));
    EXPECT_EQ(r.status, 0);
    // The stored UTF-8 name comes back as it was written.
    EXPECT_NE(r.out.find("{\"entry\":\"caf\xc3\xa9.txt\",\"compressed\":5,\"uncompressed\":5}\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"entry\":\"q\\\"uote.txt\",\"compressed\":0,\"uncompressed\":0}\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("{\"progress\":1000}\n"), std::string::npos);
    EXPECT_NE(r.out.find("{\"result\":1,\"entries\":2,"), std::string::npos);
    EXPECT_TRUE(r.out.ends_with("\"last_progress\":1000}\n")) << r.out;

    const Result quiet = RunTool("--kind zip " + Quote(dir / "a.zip"));
    EXPECT_EQ(quiet.out.find("\"progress\":"), std::string::npos);

    const Result stopped = RunTool("--kind zip --stop-after 0 " + Quote(dir / "a.zip"));
    EXPECT_EQ(stopped.status, 0);
    EXPECT_NE(stopped.out.find("{\"result\":0,\"entries\":0,\"progress_messages\":1,\"last_progress\":1000}"),
              std::string::npos)
        << stopped.out;
}

// The archive's path is taken as the bytes given, with a backslash or bytes that are not UTF-8 in it;
// each name is reported as the archive wrote it, in valid JSON.
TEST(ScanTool, TakesThePathAsBytesAndReportsNamesAsWritten) {
    TempDir dir;
    std::string names;
    for (const StoredNameCase& name : kStoredNameCases) {
        WriteText(dir / name.stored, "x");
        names += " " + Quote(name.stored);
    }
    for (const std::string archive : {"back\\slash.zip", "caf\xe9.zip"}) {
        SCOPED_TRACE(archive);
        ASSERT_EQ(RunIn(dir.path(), FixedZip(Quote(archive), names)), 0);
        const Result r = RunTool("--kind zip " + Quote(dir / archive));
        EXPECT_EQ(r.status, 0);
        for (const StoredNameCase& name : kStoredNameCases)
            EXPECT_NE(r.out.find("{\"entry\":\"" + std::string(name.shown) +
                                 "\",\"compressed\":1,\"uncompressed\":1}\n"),
                      std::string::npos)
                << name.shown << "\n"
                << r.out;
        EXPECT_TRUE(CString::IsValidUtf8(r.out));
        EXPECT_NE(r.out.find("{\"result\":1,\"entries\":5,"), std::string::npos) << r.out;
    }
}

// A FIFO is refused at once, as a file that cannot be opened; no writer ever comes, and a tool that
// waited for one is ended after the time allowed.
TEST(ScanTool, RefusesAFifoWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
    const Result r = RunTool("--kind zip " + Quote(dir / "pipe.zip"), "timeout 20");
    EXPECT_EQ(r.status, 0) << "124: the tool waited for a writer";
    EXPECT_EQ(r.out, "{\"result\":0,\"entries\":0,\"progress_messages\":0,\"last_progress\":null}\n");
}

TEST(ScanTool, FailedScanStillExitsZeroWithANullProgress) {
    const Result r = RunTool("--kind zip /nonexistent/file.zip");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"result\":0,\"entries\":0,\"progress_messages\":0,\"last_progress\":null}\n");
}

// A working folder for a TAR.GZ scan that already holds a file and a TAR named as the scan names its
// own: both must come out of any run as they went in.
class TarGzWorkFolder {
public:
    explicit TarGzWorkFolder(const std::string& path) : m_path(path) {
        std::filesystem::create_directory(path);
        WriteText(path + "/notes.txt", "kept");
        WriteText(path + "/TmpKEEP00.tar", "kept too");
    }
    const std::string& path() const { return m_path; }
    // What the scan added, by name.
    std::vector<std::string> Added() const {
        std::vector<std::string> names = FolderNames(m_path);
        std::erase_if(names, [](const std::string& n) { return n == "notes.txt" || n == "TmpKEEP00.tar"; });
        return names;
    }
    void ExpectUntouched() const {
        EXPECT_EQ(ReadBytes(m_path + "/notes.txt"), (Bytes{'k', 'e', 'p', 't'}));
        EXPECT_EQ(ReadBytes(m_path + "/TmpKEEP00.tar").size(), 8u);
    }

private:
    std::string m_path;
};

// Eight incompressible members: the GZ step sends many progress messages before the TAR scan's first
// entry, and the TAR scan sends eight entries.
struct TarGzFixture {
    TempDir dir;
    TarGzFixture() {
        std::string names;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "member" + std::to_string(i) + ".bin";
            WriteBytes(dir / name, RandomBytes(256 * 1024, static_cast<std::uint32_t>(i + 1)));
            names += " " + name;
        }
        EXPECT_EQ(RunIn(dir.path(), FixedTar("-cf a.tar" + names) + " && " + FixedGzip("-k a.tar") +
                                        " && : > empty && " + FixedGzip("empty")),
                  0);
    }
};

long long SummaryField(const std::string& out, const std::string& field) {
    const std::size_t at = out.rfind("\"" + field + "\":");
    return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + field.size() + 3);
}

// The TAR that a TAR.GZ scan decompresses into the working folder given goes when the tool ends: after
// a whole scan, a stop before the scan, in the GZ step or in the TAR scan, and a scan that failed in
// either step. Nothing else in the folder changes.
TEST(ScanTool, TarGzScanRemovesItsTarFromTheWorkingFolder) {
    const TarGzFixture fixture;
    const std::string archive = Quote(fixture.dir / "a.tar.gz");

    const TarGzWorkFolder first(fixture.dir / "whole");
    const Result whole = RunTool("--kind targz --progress --workdir " + Quote(first.path()) + " " + archive);
    EXPECT_EQ(SummaryField(whole.out, "entries"), 8) << whole.out;
    EXPECT_EQ(first.Added(), std::vector<std::string>{});
    first.ExpectUntouched();
    // A stop at the first entry's message comes in the TAR scan; one at the second message, in the GZ
    // step, which sends nearly all the messages before the first entry.
    const std::size_t firstEntry = whole.out.find("{\"entry\":");
    ASSERT_NE(firstEntry, std::string::npos);
    const long long beforeFirstEntry = std::count(whole.out.begin(), whole.out.begin() + firstEntry, '\n');
    ASSERT_GE(beforeFirstEntry, 8);
    const std::string atFirstEntry = std::to_string(beforeFirstEntry + 1);

    const struct {
        const char* what;
        std::string arguments;
        long long result;
        long long leastEntries, mostEntries;
    } cases[] = {
        {"stopped before the scan", "--stop-after 0 " + archive, 0, 0, 0},
        {"stopped in the GZ step", "--stop-after 2 " + archive, 1, 0, 0},
        {"stopped in the TAR scan", "--stop-after " + atFirstEntry + " " + archive, 1, 1, 7},
        {"GZ step failed", Quote(fixture.dir / "missing.tar.gz"), 0, 0, 0},
        {"TAR scan failed", Quote(fixture.dir / "empty.gz"), 0, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TarGzWorkFolder work(fixture.dir / ("work" + std::to_string(n++)));
        const Result r = RunTool("--kind targz --workdir " + Quote(work.path()) + " " + c.arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(SummaryField(r.out, "result"), c.result) << r.out;
        const long long entries = SummaryField(r.out, "entries");
        EXPECT_TRUE(entries >= c.leastEntries && entries <= c.mostEntries) << r.out;
        EXPECT_EQ(work.Added(), std::vector<std::string>{});
        work.ExpectUntouched();
    }
}

// Asked to keep it, the tool leaves the whole decompressed TAR in the working folder given, and nothing
// else changes there.
TEST(ScanTool, KeepTarLeavesTheDecompressedTar) {
    const TarGzFixture fixture;
    const TarGzWorkFolder work(fixture.dir / "work");
    const Result r = RunTool("--kind targz --keep-tar --workdir " + Quote(work.path()) + " " +
                             Quote(fixture.dir / "a.tar.gz"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(SummaryField(r.out, "entries"), 8) << r.out;
    const std::vector<std::string> added = work.Added();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].starts_with("Tmp") && added[0].ends_with(".tar")) << added[0];
    // The GZ step also decodes what follows the deflate data, which may add bytes after the TAR.
    const Bytes kept = ReadBytes(work.path() + "/" + added[0]);
    const Bytes tar = ReadBytes(fixture.dir / "a.tar");
    ASSERT_GE(kept.size(), tar.size());
    EXPECT_TRUE(std::equal(tar.begin(), tar.end(), kept.begin()));
    work.ExpectUntouched();
}

// A signal that ends the tool in the middle of the GZ step ends it by that signal, with its TAR gone.
// The archive inflates to 1 GiB of zeros, far more than is written before the signal comes.
class ScanToolSignal : public ::testing::TestWithParam<int> {};

TEST_P(ScanToolSignal, EndsTheToolWithItsTarRemoved) {
    const int signal = GetParam();
    TempDir dir;
    const std::string makeArchive =
        "head -c 64M /dev/zero | gzip -1 > one.gz && for i in $(seq 16); do cat one.gz; done > zeros.tar.gz";
    ASSERT_EQ(RunIn(dir.path(), makeArchive), 0);
    const TarGzWorkFolder work(dir / "work");
    const std::string archive = dir / "zeros.tar.gz";
    const char* argv[] = {kTool.c_str(),       "--kind",        "targz", "--workdir",
                          work.path().c_str(), archive.c_str(), nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, s);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, argv[0], &files, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ASSERT_EQ(spawned, 0);

    // The signal comes once the TAR holds a first MiB.
    bool growing = false;
    for (int waited = 0; waited < 2000 && !growing; ++waited) {
        for (const std::string& name : work.Added()) {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(work.path() + "/" + name, error);
            growing = growing || (!error && size >= (1u << 20));
        }
        if (!growing)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(growing) << "no TAR was written";
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    EXPECT_EQ(work.Added(), std::vector<std::string>{});
    work.ExpectUntouched();
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, ScanToolSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST(ScanTool, BadUsageExitsTwo) {
    for (const std::string args :
         {"", "--kind zip", "--kind lha x", "--kind zip --range 1 x f", "--kind zip a b",
          "--kind zip --bogus f", "--kind zip --stop-after -1 f", "--kind targz --keep-tar f"}) {
        EXPECT_EQ(RunTool(args).status, 2) << args;
    }
}

} // namespace
