// The 7z scan engine and entry extraction: archives made by the real archiver are listed as it lists
// them with the data it holds, damaged data ends the walk after the entries before it, and hostile
// names touch nothing outside the output folder.
#include "engines/ScanRunner.h"
#include "sevenzip/SevenZ.h"
#include "sevenzip/SevenZExtract.h"
#include "sevenzip/SevenZOpen.h"
#include "support/SevenZFixtures.h"
#include "support/SevenZMemoryStream.h"
#include "support/SevenZWriter.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Keeps the decoded bytes of every reported entry, as the save step would see them.
class DecodedEntries : public RecoveredEntryObserver {
public:
    DecodedEntries() { m_previous = SetRecoveredEntryObserver(this); }
    ~DecodedEntries() override { SetRecoveredEntryObserver(m_previous); }
    void OnRecoveredEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) override {
        const unsigned char* data = where.decodedData;
        bytes[entry.m_strFileName.ToUtf8()] = data ? Bytes(data, data + where.decodedSize) : Bytes();
        indices.push_back(where.entryIndex);
    }
    std::map<std::string, Bytes> bytes;
    std::vector<long long> indices;

private:
    RecoveredEntryObserver* m_previous;
};

class SevenZEngine : public SevenZTreeTest {};

TEST_P(SevenZEngine, ReportsEveryFileWithItsDataAndMakesThePlaceholders) {
    const std::string archive = Make("a.7z", GetParam());
    const std::vector<SevenZListedEntry> listed = ListSevenZ(archive);
    TempDir work;
    DecodedEntries decoded;
    const ScanCapture scan = CaptureScan(ArchiveSevenZip, archive, {work.path()});

    EXPECT_EQ(scan.result, TRUE);
    std::vector<CapturedEntry> expected;
    for (const SevenZListedEntry& e : listed)
        if (!e.isDir)
            expected.push_back({Backslashed(e.path), 0, static_cast<long long>(e.size)});
    EXPECT_EQ(scan.entries, expected);
    ASSERT_EQ(scan.progress.size(), listed.size() + 1);
    EXPECT_EQ(scan.progress.front(), 0);
    EXPECT_EQ(scan.progress.back(), 1000);

    for (const SevenZListedEntry& e : listed) {
        SCOPED_TRACE(e.path);
        const fs::path placed = fs::path(work.path()) / e.path;
        if (e.isDir) {
            EXPECT_TRUE(fs::is_directory(placed));
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(placed));
        EXPECT_EQ(fs::file_size(placed), 0u);
        EXPECT_EQ(decoded.bytes[Backslashed(e.path)], ReadBytes(*s_dir / ("tree/" + e.path)));
    }
    struct stat st {};
    ASSERT_EQ(::stat((work / "ro.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u); // the read-only attribute
    ASSERT_EQ(::stat((work / "rand.bin").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0200, 0u);
}

INSTANTIATE_TEST_SUITE_P(ArchiverOptions, SevenZEngine,
                         ::testing::Values("-mhc=off", "", "-ms=off", "-m0=lzma", "-m0=lzma2 -ms=on -mhc=off",
                                           "-mf=BCJ", "-mf=BCJ2", "-m0=copy", "-mx=1 -ms=e"));

// The packed streams of folder f, found through the reader itself.
std::pair<std::size_t, std::size_t> FolderPackedRange(const Bytes& archive, UInt32 f) {
    SevenZMemoryStream stream(archive);
    ISzAlloc alloc = SevenZHeapAllocator();
    SevenZDatabase db{};
    SevenZInitDatabase(&db);
    EXPECT_EQ(SevenZOpenArchive(&db, stream.stream(), &alloc, &alloc), SZ_OK);
    std::pair<std::size_t, std::size_t> range{0, 0};
    if (f < db.Tables.NumFolders) {
        const UInt32 first = db.FolderFirstPackStream[f];
        range = {db.DataStartPos + db.PackStreamPos[first], db.Tables.PackSizes[first]};
    }
    SevenZFreeDatabase(&db, &alloc);
    return range;
}

TEST_F(SevenZEngine, DamagedDataEndsTheWalkAfterTheEntriesBeforeIt) {
    ASSERT_EQ(RunIn(s_dir->path(),
                    "mkdir -p five && cd five && for i in 1 2 3 4 5 6; do seq $i 7 90000 > f$i.txt; done"),
              0);
    struct Case {
        const char* options;
        UInt32 damagedFolder;
        std::size_t reportedBefore;
    };
    // Five separate files with the third damaged; a solid archive of blocks of three with the second
    // block damaged.
    for (const Case& c : {Case{"-m0=lzma -ms=off", 2, 2}, Case{"-m0=lzma2 -ms=3f", 1, 3}}) {
        SCOPED_TRACE(c.options);
        const std::string archive = *s_dir / "damaged.7z";
        std::remove(archive.c_str());
        ASSERT_EQ(RunIn(*s_dir / "five",
                        FixedSevenZip(Quote(archive),
                                      c.damagedFolder == 2 ? "f1.txt f2.txt f3.txt f4.txt f5.txt" : ".",
                                      c.options)),
                  0);
        Bytes bytes = ReadBytes(archive);
        const auto [start, size] = FolderPackedRange(bytes, c.damagedFolder);
        ASSERT_GT(size, 64u);
        std::fill(bytes.begin() + start + size / 4, bytes.begin() + start + size / 2, 0xA5);
        WriteBytes(archive, bytes);

        TempDir work;
        const ScanCapture scan = CaptureScan(ArchiveSevenZip, archive, {work.path()});
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(scan.entries.size(), c.reportedBefore);
        ASSERT_FALSE(scan.progress.empty());
        EXPECT_EQ(scan.progress.back(), 1000);
    }
}

TEST_F(SevenZEngine, TruncatedAndRandomlyDamagedArchivesNeverCrash) {
    TempDir work;
    for (const char* options : {"-mf=BCJ2", "-m0=lzma -mhc=off", "-ms=off"}) {
        SCOPED_TRACE(options);
        const Bytes sound = ReadBytes(Make("sweep.7z", options));
        const std::string damaged = work / "damaged.7z";
        for (std::size_t cut = 0; cut < sound.size(); cut += 1 + sound.size() / 40) {
            WriteBytes(damaged, Bytes(sound.begin(), sound.begin() + cut));
            EXPECT_EQ(CaptureScan(ArchiveSevenZip, damaged, {work.path()}).result, FALSE) << cut;
        }
        for (std::uint32_t seed = 0; seed < 60; ++seed) {
            Bytes bytes = sound;
            const Bytes noise = RandomBytes(12, seed);
            for (int k = 0; k < 4; ++k)
                bytes[32 + (noise[3 * k] | (noise[3 * k + 1] << 8) | (noise[3 * k + 2] << 16)) %
                               (bytes.size() - 32)] ^= static_cast<unsigned char>(1u + seed % 255);
            WriteBytes(damaged, bytes);
            const ScanCapture scan =
                CaptureScan(ArchiveSevenZip, damaged, {work.path()}); // the sanitizers judge this
            if (scan.result == TRUE) {
                EXPECT_EQ(scan.progress.back(), 1000);
            }
        }
    }
}

TEST_F(SevenZEngine, ArchivesWithoutEntriesAndFilesThatAreNone) {
    TempDir dir;
    WriteText(dir / "gone.txt", "x");
    ASSERT_EQ(RunIn(dir.path(), "7z a -bd e.7z gone.txt >/dev/null && 7z d -bd e.7z gone.txt >/dev/null"), 0);
    WriteBytes(dir / "zeros.7z", Bytes(32, 0));
    WriteBytes(dir / "short.7z", Bytes(31, 0));
    WriteBytes(dir / "empty.7z", Bytes());

    for (const char* name : {"e.7z", "zeros.7z"}) {
        SCOPED_TRACE(name);
        const ScanCapture scan = CaptureScan(ArchiveSevenZip, dir / name);
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_TRUE(scan.entries.empty());
        EXPECT_EQ(scan.progress, std::vector<long long>{1000});
    }
    for (const std::string& path : {dir / "short.7z", dir / "empty.7z", dir / "missing.7z"}) {
        SCOPED_TRACE(path);
        const ScanCapture scan = CaptureScan(ArchiveSevenZip, path);
        EXPECT_EQ(scan.result, FALSE);
        EXPECT_TRUE(scan.order.empty());
    }
}

TEST(SevenZEngineNames, HostileNamesTouchNothingOutsideTheOutputFolder) {
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "out").c_str(), 0700), 0);
    WriteText(dir / "victim.txt", "keep me");
    ASSERT_EQ(::symlink("../victim.txt", (dir / "out/to-victim").c_str()), 0);
    ASSERT_EQ(::symlink("..", (dir / "out/to-parent").c_str()), 0);
    const std::string absolute = "/tmp/ostrevin-hostile-" + std::to_string(::getpid());

    TempDir source;
    const std::string archive = source / "hostile.7z";
    WriteBytes(archive, StoredSevenZArchive({
                            {"../escaped.txt", Bytes{'1'}},
                            {absolute, Bytes{'2'}},
                            {"a\\..\\..\\back.txt", Bytes{'3'}},
                            {"C:/drive.txt", Bytes{'4'}},
                            {"../up-dir", {}, true},
                            {"ok/y.txt", Bytes{'5'}},
                            {"to-victim", Bytes{'6'}},
                            {"to-parent/through.txt", Bytes{'7'}},
                            {"after.txt", Bytes{'8'}},
                        }));
    const ScanCapture scan = CaptureScan(ArchiveSevenZip, archive, {dir / "out"});

    // Names that lead outside are reported without a placeholder; a link is replaced, never followed;
    // a level that is a link is not entered, and its file ends the walk.
    const std::vector<CapturedEntry> expected = {
        {"..\\escaped.txt", 0, 1}, {Backslashed(absolute), 0, 1}, {"a\\..\\..\\back.txt", 0, 1},
        {"C:\\drive.txt", 0, 1},   {"ok\\y.txt", 0, 1},           {"to-victim", 0, 1},
    };
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries, expected);
    EXPECT_EQ(scan.progress.back(), 1000);

    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(dir.path()))
        outside.push_back(e.path().filename());
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"out", "victim.txt"}));
    EXPECT_EQ(ReadBytes(dir / "victim.txt"), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "out/to-victim")));
    EXPECT_TRUE(fs::is_regular_file(dir / "out/ok/y.txt"));
    EXPECT_FALSE(fs::exists(dir / "out/C:"));
}

TEST(SevenZEngineNames, ASecondEntryReplacesAReadOnlyPlaceholder) {
    TempDir source;
    const std::string archive = source / "dup.7z";
    WriteBytes(archive, StoredSevenZArchive({{"dup.txt", Bytes{'a'}, false, 0x01},
                                             {"dup.txt", Bytes{'b', 'b'}, false, 0x01},
                                             {"last.txt", Bytes{'c'}}}));
    TempDir work;
    const ScanCapture scan = CaptureScan(ArchiveSevenZip, archive, {work.path()});
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries,
              (std::vector<CapturedEntry>{{"dup.txt", 0, 1}, {"dup.txt", 0, 2}, {"last.txt", 0, 1}}));
    struct stat st {};
    ASSERT_EQ(::stat((work / "dup.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // The working folder goes, read-only placeholders and all.
    const std::string folder = MakePrivateFolder();
    ASSERT_EQ(CaptureScan(ArchiveSevenZip, archive, {folder}).result, TRUE);
    RemoveFolderTree(folder);
    EXPECT_FALSE(fs::exists(folder));
}

// Without a working folder nothing runs: the placeholders would land in the file system's root.
TEST(SevenZEngineNames, NoWorkingFolderRunsNothing) {
    TempDir source;
    const std::string archive = source / "one.7z";
    WriteBytes(archive, StoredSevenZArchive({{"one.txt", Bytes{'a'}}}));
    const ScanCapture scan = CaptureMessages([&](HWND notify) {
        ScanRequest request;
        request.archiveType = ArchiveSevenZip;
        request.path = archive;
        request.notify = notify;
        return RunScan(request);
    });
    EXPECT_EQ(scan.result, FALSE);
    EXPECT_TRUE(scan.order.empty()) << "no message either";
    EXPECT_FALSE(fs::exists("/one.txt"));
}

TEST(SevenZEngineNames, AnEmptyOrMissingNameOrAMissingFolderEndsTheWalk) {
    TempDir source;
    const std::string empty = source / "empty-name.7z";
    WriteBytes(
        empty,
        StoredSevenZArchive(
            {{"1", Bytes{'1'}}, {"2", Bytes{'2'}}, {"", Bytes{'3'}}, {"4", Bytes{'4'}}, {"5", Bytes{'5'}}}));
    const std::string levels = source / "stored-backslash.7z";
    WriteBytes(levels,
               StoredSevenZArchive({{"a.txt", Bytes{'1'}}, {"x\\y.txt", Bytes{'2'}}, {"b.txt", Bytes{'3'}}}));

    const ScanCapture emptyName = CaptureScan(ArchiveSevenZip, empty);
    EXPECT_EQ(emptyName.result, TRUE);
    EXPECT_EQ(emptyName.entries, (std::vector<CapturedEntry>{{"1", 0, 1}, {"2", 0, 1}}));
    EXPECT_EQ(emptyName.progress.back(), 1000);

    // Entries without names: the scan ends at the first one's name, after its progress.
    const std::string nameless = source / "nameless.7z";
    WriteBytes(nameless,
               SevenZArchiveBytes({}, SevenZBytes().Raw({0x01, 0x05, 0x01, 0x0E, 0x01, 0x80, 0x00}).bytes));
    const ScanCapture noNames = CaptureScan(ArchiveSevenZip, nameless);
    EXPECT_EQ(noNames.result, FALSE);
    EXPECT_EQ(noNames.progress, std::vector<long long>{0});

    // A stored backslash makes no folder level, so x does not exist for x\y.txt.
    const ScanCapture missingFolder = CaptureScan(ArchiveSevenZip, levels);
    EXPECT_EQ(missingFolder.result, TRUE);
    EXPECT_EQ(missingFolder.entries, (std::vector<CapturedEntry>{{"a.txt", 0, 1}}));
}

TEST(SevenZEngineNames, StoppingBetweenEntriesOrRightAfterAPlaceholder) {
    TempDir source;
    const std::string archive = source / "stop.7z";
    WriteBytes(archive, StoredSevenZArchive({{"one.txt", Bytes{'1'}}, {"two.txt", Bytes{'2'}}}));

    TempDir work;
    // Stopped while the first entry is being handled: its placeholder is made, it is not reported.
    const ScanCapture during = CaptureScan(ArchiveSevenZip, archive, {work.path(), 0, 0, 1});
    EXPECT_EQ(during.result, FALSE);
    EXPECT_TRUE(during.entries.empty());
    EXPECT_EQ(during.progress, std::vector<long long>{0});
    EXPECT_TRUE(fs::is_regular_file(work / "one.txt"));

    // Stopped after the first report: the scan ends at the next entry with 1000.
    const ScanCapture after = CaptureScan(ArchiveSevenZip, archive, {work.path(), 0, 0, 2});
    EXPECT_EQ(after.result, TRUE);
    EXPECT_EQ(after.entries.size(), 1u);
    EXPECT_EQ(after.progress, (std::vector<long long>{0, 1000}));
}

// 600 MB of text in one entry (the archive holds 15 MB): its decode takes seconds, and a stop during
// it ends the scan at once, as a stop right after the placeholder would: the placeholder stays, the
// entry is not reported, the result is 0.
TEST(SevenZEngineStop, AStopDuringALargeEntryEndsTheScanWithinASecond) {
    TempDir source;
    WriteBytes(source / "large.7z", LargeTextSevenZ(600, "large.txt"));

    TempDir work;
    ScanCapture scan;
    StopLater stop(std::chrono::milliseconds(200));
    scan = CaptureScan(ArchiveSevenZip, source / "large.7z", {work.path()});
    EXPECT_LT(stop.SecondsSinceStop(), 1.0);
    EXPECT_EQ(scan.result, FALSE);
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_EQ(scan.progress, std::vector<long long>{0});
    EXPECT_TRUE(fs::is_regular_file(work / "large.txt"));
}

// A folder's output is decoded into memory whole: above half of the machine's physical memory it is not
// decoded, and the walk ends as for any folder that cannot be decoded. Here a machine of 2 GiB meets a
// solid block of 3.9 GB of zeros in an archive of 0.9 MB; the same archive of 8 MiB of zeros is decoded.
TEST(SevenZEngineMemory, ABlockAboveHalfOfTheMachinesMemoryIsNotDecoded) {
    struct Case {
        std::uint32_t mebibytes;
        bool decoded;
    };
    struct AssumedMachine {
        AssumedMachine() { SevenZAssumePhysicalMemory(2ull << 30); }
        ~AssumedMachine() { SevenZAssumePhysicalMemory(0); }
    } machine;
    for (const Case& c : {Case{8, true}, Case{3900, false}}) {
        SCOPED_TRACE(c.mebibytes);
        TempDir source;
        WriteBytes(source / "zeros.7z", RepeatedLzma2Archive(Bytes(1u << 20, 0), c.mebibytes, "zeros.bin"));
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        const ScanCapture scan = CaptureScan(ArchiveSevenZip, source / "zeros.7z");
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);

        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(scan.progress, (std::vector<long long>{0, 1000}));
        const std::vector<CapturedEntry> zeros = {
            {"zeros.bin", 0, static_cast<long long>(c.mebibytes) << 20}};
        EXPECT_EQ(scan.entries, c.decoded ? zeros : std::vector<CapturedEntry>{});
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kilobytes more at the peak";
    }
}

// A name may hold 255 UTF-16 units, a file-system name 255 bytes: a name of 100 CJK characters (300
// bytes) gets no placeholder and is reported all the same, as a level of a folder; the walk goes on.
TEST(SevenZEngineNames, ANameLongerThanTheFileSystemAllowsIsReportedWithoutAPlaceholder) {
    std::string cjk;
    for (int i = 0; i < 100; ++i)
        cjk += "\xe6\xbc\xa2"; // U+6F22, three bytes
    TempDir source;
    const std::string archive = source / "long.7z";
    WriteBytes(archive, StoredSevenZArchive({
                            {"before.txt", Bytes{'1'}, false, 0x01},
                            {cjk, Bytes{'2', '2'}, false, 0x01},
                            {cjk + "/inner.txt", Bytes{'3'}},
                            {"dir/" + cjk, {}, true},
                            {"after.txt", Bytes{'4'}},
                        }));
    TempDir work;
    const ScanCapture scan = CaptureScan(ArchiveSevenZip, archive, {work.path()});
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries,
              (std::vector<CapturedEntry>{
                  {"before.txt", 0, 1}, {cjk, 0, 2}, {cjk + "\\inner.txt", 0, 1}, {"after.txt", 0, 1}}));
    EXPECT_EQ(scan.progress.back(), 1000);
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(work.path()))
        made.push_back(fs::relative(e.path(), work.path()).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"after.txt", "before.txt", "dir"}));
}

// Whether a chain of levels stands under a folder, walked one level at a time: deeper than any path
// the file system takes in one string.
bool LevelsExist(const std::string& folder, const std::vector<std::string>& levels, bool lastIsFile) {
    return WalkDownLevels(folder, levels.size(), [&](int at, std::size_t i) {
        const bool file = lastIsFile && i + 1 == levels.size();
        return ::openat(at, levels[i].c_str(),
                        file ? O_RDONLY | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
}

// A name of 2,000 levels is walked down once: its folders and placeholder are made in a moment, as are
// those of a folder entry for each of its levels. Neither holds a descriptor per level.
TEST(SevenZEngineNames, DeepNamesAreWalkedDownOnce) {
    constexpr int kDepth = 2000;
    std::string path;
    std::vector<std::string> levels;
    std::vector<SevenZTestEntry> entries;
    for (int i = 0; i < kDepth; ++i) {
        path += (i ? "/" : "") + std::string("d");
        levels.push_back("d");
        if (i % 500 == 499)
            entries.push_back({path, {}, true});
    }
    entries.push_back({path + "/leaf.txt", Bytes{'x'}});
    entries.push_back({"after.txt", Bytes{'y'}});
    TempDir source;
    WriteBytes(source / "deep.7z", StoredSevenZArchive(entries));

    TempDir work;
    const auto start = std::chrono::steady_clock::now();
    const ScanCapture scan = CaptureScan(ArchiveSevenZip, source / "deep.7z", {work.path()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(scan.result, TRUE);
    ASSERT_EQ(scan.entries.size(), 2u);
    EXPECT_EQ(scan.entries[1].name, "after.txt");
    levels.push_back("leaf.txt");
    EXPECT_TRUE(LevelsExist(work.path(), levels, true));
    EXPECT_LT(seconds, 3.0);
}

TEST(SevenZEngineNames, NamesOnStandardOutputInTheLocaleEncoding) {
    auto convert = [](const std::vector<UInt16>& units, int* res) {
        std::vector<UInt16> name = units;
        name.push_back(0);
        char* buffer = nullptr;
        std::size_t capacity = 0;
        *res = Utf16ToOemString(&buffer, &capacity, name.data());
        EXPECT_EQ(capacity, 3 * units.size() + 100);
        std::string out = *res == SZ_OK ? buffer : "";
        std::free(buffer);
        return out;
    };
    int res = 0;
    EXPECT_EQ(convert({'a', '/', 'b'}, &res), "a/b");
    EXPECT_EQ(convert({}, &res), "");
    EXPECT_EQ(res, SZ_ERROR_FAIL);

    const std::string previous = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(convert({'c', 0xE9, 0xD83D, 0xDE00, '!'}, &res), "c__!");
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_EQ(convert({'c', 0xE9, 0xD83D, 0xDE00, 0xDC00, '!'}, &res), "c\xc3\xa9\xf0\x9f\x98\x80_!");
        EXPECT_EQ(res, SZ_OK);
    }
    std::setlocale(LC_CTYPE, previous.c_str());
}

// --- extraction on its own --------------------------------------------------------------------------

// Counts the main allocator's blocks.
struct CountingAlloc {
    ISzAlloc vt{Alloc, Free};
    int blocks = 0;
    static void* Alloc(void* p, std::size_t size) {
        ++reinterpret_cast<CountingAlloc*>(p)->blocks;
        return size ? std::malloc(size) : nullptr;
    }
    static void Free(void*, void* address) { std::free(address); }
};

class Extraction {
public:
    explicit Extraction(const Bytes& archive) : m_bytes(archive), m_stream(m_bytes) {
        SevenZInitDatabase(&db);
        opened = SevenZOpenArchive(&db, m_stream.stream(), &main.vt, &m_temp);
        m_blocksAfterOpen = main.blocks;
    }
    // Blocks of the main allocator since the open: one per folder decode.
    int Decodes() const { return main.blocks - m_blocksAfterOpen; }
    ~Extraction() {
        main.vt.Free(&main.vt, cache.buffer);
        SevenZFreeDatabase(&db, &main.vt);
    }
    SRes Extract(UInt32 index, UInt32* offset, UInt32* size) {
        return SevenZExtractEntry(&db, m_stream.stream(), index, &cache, offset, size, &main.vt, &m_temp);
    }
    SevenZDatabase db{};
    SevenZDecodeCache cache;
    CountingAlloc main;
    SRes opened;

private:
    Bytes m_bytes;
    SevenZMemoryStream m_stream;
    int m_blocksAfterOpen = 0;
    ISzAlloc m_temp = SevenZHeapAllocator();
};

// One stored folder of 32 bytes whose files are given the sizes in kSize (the last takes the rest).
Bytes FolderOf32(std::initializer_list<std::uint64_t> sizes, std::uint64_t folderSize = 32) {
    SevenZBytes h;
    h.Raw({0x01, 0x04, 0x06, 0x00, 0x01, 0x09, 32, 0x00, 0x07, 0x0B, 0x01, 0x00, 0x01, 0x01, 0x00, 0x0C})
        .Number(folderSize)
        .Raw({0x00, 0x08, 0x0D})
        .Number(sizes.size() + 1)
        .Raw({0x09});
    for (auto s : sizes)
        h.Number(s);
    h.Raw({0x00, 0x00, 0x05}).Number(sizes.size() + 1).Raw({0x00, 0x00});
    Bytes data(32);
    for (int i = 0; i < 32; ++i)
        data[i] = static_cast<unsigned char>(i);
    return SevenZArchiveBytes(data, h.bytes);
}

TEST(SevenZExtraction, OneDecodePerFolderAndEntriesThatDoNotFit) {
    Extraction e(FolderOf32({10, 30}));
    ASSERT_EQ(e.opened, SZ_OK);
    UInt32 offset = 99, size = 99;
    EXPECT_EQ(e.Extract(0, &offset, &size), SZ_OK);
    EXPECT_EQ(std::make_pair(offset, size), std::make_pair(0u, 10u));
    EXPECT_EQ(e.Decodes(), 1);
    EXPECT_EQ(e.Extract(1, &offset, &size), SZ_ERROR_FAIL); // 10 + 30 crosses the end
    EXPECT_EQ(e.Extract(2, &offset, &size), SZ_ERROR_FAIL); // its size wrapped around
    EXPECT_EQ(e.Decodes(), 1);
    EXPECT_EQ(e.Extract(0, &offset, &size), SZ_OK);
    EXPECT_EQ(e.Decodes(), 1);
    EXPECT_EQ(e.cache.buffer[3], 3);

    // An item of 2^32 + 16 bytes in a folder of 32 is taken as 16 bytes.
    Extraction big(FolderOf32({(1ull << 32) + 16}));
    ASSERT_EQ(big.opened, SZ_OK);
    EXPECT_EQ(big.Extract(0, &offset, &size), SZ_OK);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(big.Extract(1, &offset, &size), SZ_OK);
    EXPECT_EQ(std::make_pair(offset, size), std::make_pair(16u, 16u));

    // A folder whose output needs 4 GiB or more is not decoded and leaves the cache as it was.
    Extraction huge(FolderOf32({10}, 1ull << 32));
    ASSERT_EQ(huge.opened, SZ_OK);
    EXPECT_EQ(huge.Extract(0, &offset, &size), SZ_ERROR_MEM);
    EXPECT_EQ(huge.cache.folderIndex, kNoFolder);
    EXPECT_EQ(huge.Decodes(), 0);
}

// The limit of a folder's output is half of the machine's physical memory: a folder above it is refused
// before any memory is taken, and the heap allocator gives no block above it either.
TEST(SevenZExtraction, AFolderAboveHalfOfTheMachinesMemoryTakesNoMemory) {
    struct AssumedMachine {
        AssumedMachine() { SevenZAssumePhysicalMemory(64ull << 20); }
        ~AssumedMachine() { SevenZAssumePhysicalMemory(0); }
    } machine;
    EXPECT_EQ(SevenZMemoryLimit(), 32u << 20);
    struct Case {
        std::uint64_t folderSize;
        SRes result;
        int decodes;
    };
    // A folder at the limit is taken (its 32 stored bytes then do not fill it); one byte more is not.
    for (const Case& c : {Case{32u << 20, SZ_ERROR_DATA, 1}, Case{(32u << 20) + 1, SZ_ERROR_MEM, 0}}) {
        SCOPED_TRACE(c.folderSize);
        Extraction e(FolderOf32({10}, c.folderSize));
        ASSERT_EQ(e.opened, SZ_OK);
        UInt32 offset, size;
        EXPECT_EQ(e.Extract(0, &offset, &size), c.result);
        EXPECT_EQ(e.Decodes(), c.decodes);
        EXPECT_EQ(e.cache.folderIndex, c.decodes ? 0u : kNoFolder);
    }
    ISzAlloc heap = SevenZHeapAllocator();
    void* atLimit = heap.Alloc(&heap, 32u << 20);
    EXPECT_NE(atLimit, nullptr);
    heap.Free(&heap, atLimit);
    EXPECT_EQ(heap.Alloc(&heap, (32u << 20) + 1), nullptr);
}

// Folders one after another share one buffer while they fit in it: a walk over a non-solid archive
// takes new memory only for a folder larger than all before it, and every entry's data is right.
TEST(SevenZExtraction, TheBufferIsKeptForTheNextFolderThatFits) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::size_t>> files = {
        {"a.bin", 3000}, {"b.bin", 1000}, {"c.bin", 2000}, {"d.bin", 5000}, {"e.bin", 4000}};
    std::map<std::string, Bytes> contents;
    for (std::size_t i = 0; i < files.size(); ++i) {
        contents[files[i].first] = RandomBytes(files[i].second, static_cast<std::uint32_t>(40 + i));
        WriteBytes(dir / files[i].first, contents[files[i].first]);
    }
    ASSERT_EQ(RunIn(dir.path(), FixedSevenZip("a.7z", "a.bin b.bin c.bin d.bin e.bin", "-ms=off -m0=lzma")),
              0);
    Extraction e(ReadBytes(dir / "a.7z"));
    ASSERT_EQ(e.opened, SZ_OK);
    ASSERT_EQ(e.db.Tables.NumFolders, 5u);
    int larger = 0;
    std::uint64_t largest = 0;
    for (UInt32 i = 0; i < e.db.Tables.NumFiles; ++i) {
        std::vector<UInt16> name(SevenZGetEntryName(&e.db, i, nullptr));
        SevenZGetEntryName(&e.db, i, name.data());
        const std::string file = Utf16ToWide(name.data()).ToUtf8();
        SCOPED_TRACE(file);
        if (e.db.Tables.Files[i].Size > largest) {
            largest = e.db.Tables.Files[i].Size;
            ++larger;
        }
        UInt32 offset, size;
        ASSERT_EQ(e.Extract(i, &offset, &size), SZ_OK);
        EXPECT_EQ(Bytes(e.cache.buffer + offset, e.cache.buffer + offset + size), contents[file]);
        EXPECT_EQ(e.Decodes(), larger);
    }
    EXPECT_LT(larger, 5);
}

TEST(SevenZExtraction, ItemsWithoutDataInsideAndOutsideFolders) {
    Extraction e(StoredSevenZArchive({{"empty-first", {}},
                                      {"a", Bytes(100, 'a')},
                                      {"inside", {}},
                                      {"b", Bytes(50, 'b')},
                                      {"inside-too", {}},
                                      {"c", Bytes(5, 'c')}}));
    ASSERT_EQ(e.opened, SZ_OK);
    UInt32 offset, size;
    // The item before any data lies outside every folder; the others without data take no place in it.
    const std::vector<std::pair<UInt32, UInt32>> expected = {{0, 0},    {0, 100}, {100, 0},
                                                             {100, 50}, {150, 0}, {150, 5}};
    for (UInt32 i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(e.Extract(i, &offset, &size), SZ_OK);
        EXPECT_EQ(std::make_pair(offset, size), expected[i]);
    }
    EXPECT_EQ(e.Decodes(), 1);
}

TEST(SevenZScanTool, ScansA7zArchiveIntoTheGivenFolder) {
    TempDir dir;
    ASSERT_EQ(
        RunIn(dir.path(), "mkdir -p t/d && echo hi > t/d/x.txt && cd t && " + FixedSevenZip("../a.7z", ".")),
        0);
    ASSERT_EQ(::mkdir((dir / "work").c_str(), 0700), 0);
    ASSERT_EQ(RunIn(dir.path(),
                    std::string(OSTREVIN_SCAN_TOOL) + " --kind 7z a.7z --workdir work > out.txt 2> err.txt"),
              0);
    const Bytes out = ReadBytes(dir / "out.txt");
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "{\"entry\":\"d\\\\x.txt\",\"compressed\":0,\"uncompressed\":3}\n"
              "{\"result\":1,\"entries\":1,\"progress_messages\":3,\"last_progress\":1000}\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "work/d/x.txt"));
}

} // namespace
