// The developer tool as tests and benchmarks call it: JSON Lines out, exit status 2 for bad usage.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

const std::string kTool = OSTREVIN_SCAN_TOOL;

struct Result {
    int status;
    std::string out;
};

Result RunTool(const std::string& arguments) {
    TempDir dir;
    const int status = RunIn(dir.path(), kTool + " " + arguments + " > out.txt 2> err.txt");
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
    // The stored UTF-8 bytes each become a character, so the name comes back widened byte by byte.
    EXPECT_NE(r.out.find("{\"entry\":\"caf\xc3\x83\xc2\xa9.txt\",\"compressed\":5,\"uncompressed\":5}\n"),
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
