// 7z fixtures made by the real archiver, and what its listing says of them.
#pragma once

#include "TestSupport.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// What "7z l -slt" shows of one entry.
struct SevenZListedEntry {
    std::string path; // as the archiver lists it, '/' between levels
    unsigned long long size = 0;
    bool isDir = false;
    std::string attributes; // the letters, e.g. "RA" or "D"
    long long block = -1;   // the folder holding its data; -1 for none
};

// Every entry of an archive, in archive order.
std::vector<SevenZListedEntry> ListSevenZ(const std::string& archive);

// What "7z t" finds wrong in an archive: one line per entry (e.g. "CRC Failed : a/b.bin"), sorted.
std::vector<std::string> SevenZTestErrors(const std::string& archive);

// A 7z archive of one file whose data is `times` copies of `segment`, packed with LZMA2 in one folder.
// 7z packs the segment once; its packed stream, which begins with a reset of the dictionary, is then
// repeated, so that gigabytes of data cost a few hundred kilobytes of archive and no time to pack.
Bytes RepeatedLzma2Archive(const Bytes& segment, std::uint32_t times, const std::string& name);

// A 7z archive of one file of the given mebibytes of text (lines of counting numbers), which LZMA2 packs
// to about a fortieth and decodes in about a second per 300 MB.
Bytes LargeTextSevenZ(std::uint32_t mebibytes, const std::string& name);

// Clears the busy flag after a while, as a Stop confirmed then would, and tells how long ago it did.
class StopLater {
public:
    explicit StopLater(std::chrono::milliseconds after);
    ~StopLater();
    StopLater(const StopLater&) = delete;
    StopLater& operator=(const StopLater&) = delete;
    // Seconds from the stop to now; waits for the stop first.
    double SecondsSinceStop();

private:
    std::chrono::steady_clock::time_point m_at;
    std::thread m_thread;
};

// Makes folder/tree with what an archive can hold: data that compresses and data that does not, an
// executable, empty files and folders, levels, names beyond ASCII and a read-only file. Its content,
// times and modes are the same on every run (the executable is this machine's /bin/true).
void MakeSevenZTree(const std::string& folder);

// Makes an archive of folder/tree with 7z and the given options, the same bytes on every run; returns
// its path.
std::string MakeSevenZArchive(const std::string& folder, const std::string& name, const std::string& options);

// Tests over archives of one fixture tree, made once for the test suite; the parameter is the
// archiver's options.
class SevenZTreeTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // An archive of the tree, made with the given options.
    static std::string Make(const std::string& name, const std::string& options);
    static TempDir* s_dir;
};

} // namespace testing_support
