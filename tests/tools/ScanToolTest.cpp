// The developer tool as tests and benchmarks call it: JSON Lines out, exit status 2 for bad usage.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
    ASSERT_EQ(RunIn(dir.path(), "zip -q -X a.zip caf*.txt q*.txt"), 0);

    const Result r = RunTool("--kind zip --progress " + Quote(dir / "a.zip"));
    EXPECT_EQ(r.status, 0);
    // The stored UTF-8 name comes back as it was written.
    EXPECT_NE(r.out.find("{\"entry\":\"caf\xc3\xa9.txt\",\"compressed\":5,\"uncompressed\":5}\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"entry\":\"q\\\"uote.txt\",\"compressed\":0,\"uncompressed\":0}\n"), std::string::npos);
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
        ASSERT_EQ(RunIn(dir.path(), "zip -q -X " + Quote(archive) + names), 0);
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

TEST(ScanTool, BadUsageExitsTwo) {
    for (const std::string args : {"", "--kind zip", "--kind lha x", "--kind zip --range 1 x f", "--kind zip a b",
                                   "--kind zip --bogus f", "--kind zip --stop-after -1 f"}) {
        EXPECT_EQ(RunTool(args).status, 2) << args;
    }
}

} // namespace
