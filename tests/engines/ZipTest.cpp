#include "engines/ArchiveKinds.h"
#include "support/BuiltArchiveTest.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>

using namespace testing_support;

namespace {

constexpr std::size_t MiB = 1 << 20;

// What "unzip -Z -l" shows: name, compressed and uncompressed size per entry, in archive order.
std::vector<CapturedEntry> UnzipListing(const std::string& archive) {
    std::vector<CapturedEntry> entries;
    std::istringstream lines(Capture("unzip -Z -l " + Quote(archive)));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || std::string("-dlp").find(line[0]) == std::string::npos || line.size() < 10 ||
            line[10] != ' ')
            continue;
        std::istringstream fields(line);
        std::string perms, version, os, uncompressed, kind, compressed, method, date, time;
        fields >> perms >> version >> os >> uncompressed >> kind >> compressed >> method >> date >> time;
        std::string name;
        std::getline(fields, name);
        entries.push_back({ShownName(name.substr(1)), std::stoll(compressed), std::stoll(uncompressed)});
    }
    return entries;
}

// Offsets of the local headers of an intact archive without descriptors, by walking it. A compressed
// size of 0xFFFFFFFF is read from the extra field's ZIP64 block, wherever that block stands.
std::vector<std::size_t> LocalHeaderOffsets(const Bytes& zip) {
    std::vector<std::size_t> offsets;
    std::size_t p = 0;
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(zip[at] | (zip[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return u16(at) | (u16(at + 2) << 16); };
    while (p + 30 <= zip.size() && zip[p] == 'P' && zip[p + 1] == 'K' && zip[p + 2] == 3 && zip[p + 3] == 4) {
        offsets.push_back(p);
        std::size_t csize = u32(p + 18);
        const std::size_t extra = p + 30 + u16(p + 26);
        for (std::size_t b = extra; csize == 0xFFFFFFFF && b + 4 <= extra + u16(p + 28); b += 4 + u16(b + 2))
            if (u16(b) == 1)
                csize = u32(b + 12);
        p = extra + u16(p + 28) + csize;
    }
    return offsets;
}

void ExpectCleanEnd(const ScanCapture& scan) {
    ASSERT_FALSE(scan.progress.empty());
    EXPECT_EQ(scan.progress.back(), 1000);
    for (long long p : scan.progress) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 1000);
    }
}

class ZipWithRealTool : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string tree = dir / "tree";
        ASSERT_EQ(RunIn(dir.path(), "mkdir -p tree/sub/deeper tree/empty"), 0);
        std::string text;
        for (int i = 0; i < 4000; ++i)
            text += "line " + std::to_string(i) + " of a text that compresses well\n";
        WriteText(tree + "/notes.txt", text);
        WriteBytes(tree + "/sub/random.bin", RandomBytes(3 * MiB + 777, 1));
        WriteBytes(tree + "/sub/deeper/small.bin", RandomBytes(100, 2));
        WriteText(tree + "/caf\xc3\xa9 au lait.txt", "accent");
        WriteText(tree + "/empty.txt", "");
    }

    // Without -X, zip adds its time ("UT") and owner ("ux") blocks to every extra field. Names, times
    // and modes are the same on every run; the owner block holds the ids of whoever runs the test.
    std::string MakeZip(const std::string& name, const std::string& options) {
        EXPECT_EQ(RunIn(dir.path(), FixedZip(name, "tree", "-X- " + options)), 0);
        return dir / name;
    }

    TempDir dir;
};

// With -fz every entry is a ZIP64 one: the marker in the header's sizes, the true sizes in the ZIP64
// block, which comes after zip's time and owner blocks unless -X leaves those out.
TEST_F(ZipWithRealTool, IntactArchiveListsWhatUnzipShows) {
    int index = 0;
    for (const std::string options : {"-X", "-X -0", "-X -9", "-fz", "-fz -0", "-fz -X"}) {
        SCOPED_TRACE("zip options: " + options);
        const std::string archive = MakeZip("plain" + std::to_string(index++) + ".zip", options);
        const std::vector<CapturedEntry> expected = UnzipListing(archive);
        ASSERT_GE(expected.size(), 8u);
        const ScanCapture scan = CaptureScan(ArchiveZip, archive);
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(scan.entries, expected);
        ExpectCleanEnd(scan);
    }
}

// Two archives written to a pipe (sizes deferred to data descriptors), the first one's central
// directory lost: its entry takes its sizes from the 16 bytes before the second's header; the
// second, last, entry keeps the zeros of its header.
TEST_F(ZipWithRealTool, StreamedEntryTakesSizesFromTheDescriptorBeforeTheNextHeader) {
    ASSERT_EQ(RunIn(dir.path(), "seq 1 5000 | zip -q -fz- - - | cat > a.zip"), 0);
    ASSERT_EQ(RunIn(dir.path(), "seq 1 300 | zip -q -fz- - - | cat > b.zip"), 0);
    const std::vector<CapturedEntry> first = UnzipListing(dir / "a.zip");
    ASSERT_EQ(first.size(), 1u);
    Bytes joined = WithoutCentralDirectory(ReadBytes(dir / "a.zip"));
    Append(joined, ReadBytes(dir / "b.zip"));
    WriteBytes(dir / "joined.zip", joined);

    const ScanCapture scan = CaptureScan(ArchiveZip, dir / "joined.zip");
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{first[0], {"-", 0, 0}}));
}

enum class Damage {
    GarbageBefore,
    GarbageBetween,
    GarbageAfter,
    CutInsideData,
    CentralDirectoryCut,
    CutInsideHeader
};

struct DamageCase {
    const char* label;
    Damage damage;
    const char* zipOptions = "-X"; // "-fz": every entry a ZIP64 one, its block after zip's others
    friend std::ostream& operator<<(std::ostream& out, const DamageCase& c) { return out << c.label; }
};

class ZipDamage : public ZipWithRealTool, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ZipDamage, EveryEntryWhoseLocalHeaderSurvivesIsListed) {
    const std::string archive = MakeZip("base.zip", GetParam().zipOptions);
    const std::vector<CapturedEntry> intact = UnzipListing(archive);
    Bytes bytes = ReadBytes(archive);
    const std::vector<std::size_t> offsets = LocalHeaderOffsets(bytes);
    ASSERT_EQ(offsets.size(), intact.size());
    const Bytes garbage = RandomBytes(70000, 99);
    std::vector<CapturedEntry> expected = intact;

    switch (GetParam().damage) {
    case Damage::GarbageBefore:
        bytes.insert(bytes.begin(), garbage.begin(), garbage.end());
        break;
    case Damage::GarbageBetween:
        bytes.insert(bytes.begin() + static_cast<long>(offsets[3]), garbage.begin(), garbage.end());
        break;
    case Damage::GarbageAfter:
        Append(bytes, garbage);
        break;
    case Damage::CentralDirectoryCut: {
        std::size_t last = offsets.back();
        bytes.resize(last + 30 + 200); // the last entry's header and some of its data
        expected.back() = intact.back();
        break;
    }
    case Damage::CutInsideData: {
        // Cut inside the large stored entry: it keeps its header sizes, what follows is gone.
        std::size_t big = 0;
        for (std::size_t i = 0; i < intact.size(); ++i)
            if (intact[i].uncompressed > static_cast<long long>(MiB))
                big = i;
        bytes.resize(offsets[big] + 100000);
        expected.resize(big + 1);
        break;
    }
    case Damage::CutInsideHeader:
        bytes.resize(offsets[4] + 20);
        expected.resize(4);
        break;
    }
    WriteBytes(dir / "damaged.zip", bytes);
    const ScanCapture scan = CaptureScan(ArchiveZip, dir / "damaged.zip");
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries, expected);
    ExpectCleanEnd(scan);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipDamage,
                         ::testing::Values(DamageCase{"GarbageBefore", Damage::GarbageBefore},
                                           DamageCase{"GarbageBetween", Damage::GarbageBetween},
                                           DamageCase{"GarbageAfter", Damage::GarbageAfter},
                                           DamageCase{"CutInsideData", Damage::CutInsideData},
                                           DamageCase{"CentralDirectoryCut", Damage::CentralDirectoryCut},
                                           DamageCase{"CutInsideHeader", Damage::CutInsideHeader},
                                           DamageCase{"Zip64GarbageBefore", Damage::GarbageBefore, "-fz"},
                                           DamageCase{"Zip64GarbageBetween", Damage::GarbageBetween, "-fz"},
                                           DamageCase{"Zip64CutInsideData", Damage::CutInsideData, "-fz"},
                                           DamageCase{"Zip64CentralDirectoryCut", Damage::CentralDirectoryCut,
                                                      "-fz"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Filler that holds no signature byte, so that the window crosses it in single steps.
Bytes Filler(std::size_t count) {
    return Bytes(count, 0x20);
}

ZipLocalEntry Entry(const std::string& name, std::size_t size) {
    ZipLocalEntry e;
    e.name = name;
    e.data = Filler(size);
    return e;
}

class ZipBuilt : public BuiltArchiveTest {
protected:
    ZipBuilt() : BuiltArchiveTest(ArchiveZip, "built.zip") {}
};

// A header whose 30 bytes straddle the end of the first or second chunk is found once, in order.
TEST_F(ZipBuilt, HeaderAcrossTheChunkSeamIsFoundOnce) {
    for (const std::size_t at : {MiB - 31, MiB - 30, MiB - 29, MiB - 10, MiB - 3, MiB, 2 * MiB - 15}) {
        SCOPED_TRACE(at);
        Bytes zip = ZipEntryBytes(Entry("first", 10));
        zip.resize(at, 0x20);
        Append(zip, ZipEntryBytes(Entry("second", 40)));
        Append(zip, Filler(3 * MiB - zip.size() + 12345));
        Append(zip, ZipEntryBytes(Entry("third", 7)));
        const ScanCapture scan = Scan(zip);
        EXPECT_EQ(scan.result, TRUE);
        const std::vector<CapturedEntry> expected = {{"first", 10, 10}, {"second", 40, 40}, {"third", 7, 7}};
        EXPECT_EQ(scan.entries, expected);
        ExpectCleanEnd(scan);
    }
}

// Stored data longer than the rest of the chunk is jumped over; the next header is still found.
TEST_F(ZipBuilt, LargeStoredDataIsJumpedOver) {
    Bytes zip = ZipEntryBytes(Entry("big", 5 * MiB / 2));
    Append(zip, ZipEntryBytes(Entry("after", 3)));
    Append(zip, Filler(MiB));
    Append(zip, ZipEntryBytes(Entry("last", 4)));
    const ScanCapture scan = Scan(zip);
    const std::vector<CapturedEntry> expected = {
        {"big", 5 * MiB / 2, 5 * MiB / 2}, {"after", 3, 3}, {"last", 4, 4}};
    EXPECT_EQ(scan.entries, expected);
}

// A stretch of whole chunks leaves the 30 bytes each window hands on to the remainder pass, which
// examines them to the end of the file.
TEST_F(ZipBuilt, HeaderInTheLastBytesOfAWholeChunkFileIsFound) {
    Bytes zip = ZipEntryBytes(Entry("first", 10));
    zip.resize(2 * MiB - 45, 0x20);
    Append(zip, ZipEntryBytes(Entry("tail", 0)));
    zip.resize(2 * MiB, 0x20);
    const ScanCapture scan = Scan(zip);
    const std::vector<CapturedEntry> expected = {{"first", 10, 10}, {"tail", 0, 0}};
    EXPECT_EQ(scan.entries, expected);
}

TEST_F(ZipBuilt, NameLengthLimitAppliesOnlyInTheChunkPass) {
    // In a chunk: 1024 is recorded, 1025 is dropped (and the search resumes 30 bytes on).
    Bytes zip;
    Append(zip, ZipEntryBytes(Entry(std::string(1024, 'a'), 5)));
    Append(zip, ZipEntryBytes(Entry(std::string(1025, 'b'), 5)));
    zip.resize(MiB + 100, 0x20);
    ScanCapture scan = Scan(zip);
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].name.size(), 1024u);

    // Below 1 MiB only the remainder pass runs, and it records any name length.
    Bytes small = ZipEntryBytes(Entry(std::string(1025, 'b'), 5));
    Append(small, Filler(10));
    scan = Scan(small);
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].name.size(), 1025u);
}

struct HeaderCase {
    const char* label;
    std::vector<ZipLocalEntry> entries;
    std::size_t trailing; // filler bytes after the entries
    std::vector<CapturedEntry> expected;
};

ZipLocalEntry Described(const std::string& name, std::size_t size, std::uint32_t c, std::uint32_t u,
                        long long headerSize = 0) {
    ZipLocalEntry e = Entry(name, size);
    e.flags = 8;
    e.headerCompressed = e.headerUncompressed = headerSize;
    e.descriptor = true;
    e.descriptorCompressed = c;
    e.descriptorUncompressed = u;
    return e;
}

ZipLocalEntry Zip64(const std::string& name, std::uint16_t version, std::uint16_t blockId,
                    std::uint16_t declared, std::size_t supplied, std::uint64_t uncompressed,
                    std::uint64_t compressed, const Bytes& blocksBefore = {}) {
    ZipLocalEntry e = Entry(name, 4);
    e.version = version;
    Bytes block;
    AppendU64(block, uncompressed);
    AppendU64(block, compressed);
    e.extra = blocksBefore;
    AppendU16(e.extra, blockId);
    AppendU16(e.extra, declared);
    e.extra.insert(e.extra.end(), block.begin(), block.begin() + static_cast<long>(supplied));
    return e;
}

// A ZIP64 entry whose header sizes hold the 0xFFFFFFFF marker, as zip -fz writes it.
ZipLocalEntry Zip64Marked(const std::string& name, std::uint16_t version, std::uint64_t uncompressed,
                          std::uint64_t compressed, const Bytes& blocksBefore = {}) {
    ZipLocalEntry e = Zip64(name, version, 1, 16, 16, uncompressed, compressed, blocksBefore);
    e.headerCompressed = e.headerUncompressed = 0xFFFFFFFF;
    return e;
}

// The blocks zip writes before its ZIP64 block: extended time ("UT") and Unix owner ("ux").
Bytes TimeAndOwnerBlocks() {
    Bytes blocks;
    AppendU16(blocks, 0x5455);
    AppendU16(blocks, 9);
    Append(blocks, Bytes(9, 0x11));
    AppendU16(blocks, 0x7875);
    AppendU16(blocks, 11);
    Append(blocks, Bytes(11, 0x22));
    return blocks;
}

constexpr std::uint64_t k2To63 = 1ull << 63;
constexpr long long kLargestSize = 0x7FFFFFFFFFFFFFFF;

std::vector<HeaderCase> HeaderCases() {
    ZipLocalEntry bit11 = Entry("utf8flag", 6);
    bit11.flags = 0x800;
    bit11.headerCompressed = bit11.headerUncompressed = 0;
    ZipLocalEntry z64marker = Zip64("marker", 45, 1, 16, 16, 4, 4);
    z64marker.headerCompressed = z64marker.headerUncompressed = 0xFFFFFFFF;
    return {
        {"DescriptorBeforeNextHeader",
         {Described("a", 9, 9, 21), Entry("b", 2)},
         0,
         {{"a", 9, 21}, {"b", 2, 2}}},
        {"LastDescribedEntryKeepsZeros",
         {Entry("b", 2), Described("a", 9, 9, 21)},
         8,
         {{"b", 2, 2}, {"a", 0, 0}}},
        {"DescriptorIgnoredWhenHeaderHasSizes",
         {Described("a", 9, 100, 200, 9), Entry("b", 1)},
         0,
         {{"a", 9, 9}, {"b", 1, 1}}},
        {"ZeroSizesWithoutBit3StayZero", {bit11, Entry("b", 1)}, 0, {{"utf8flag", 0, 0}, {"b", 1, 1}}},
        {"Zip64BlockGivesCompressedSize",
         {Zip64("z", 45, 1, 16, 16, 4, 77), Entry("b", 1)},
         0,
         {{"z", 77, 4}, {"b", 1, 1}}},
        {"Zip64MarkerTakesUncompressedSizeFromTheBlock",
         {z64marker, Entry("b", 1)},
         0,
         {{"marker", 4, 4}, {"b", 1, 1}}},
        {"Zip64OtherBlockIdKeepsHeaderSize",
         {Zip64("z", 45, 9, 16, 16, 4, 77), Entry("b", 1)},
         0,
         {{"z", 4, 4}, {"b", 1, 1}}},
        {"Version46TakesThePlainPath",
         {Zip64("z", 46, 1, 16, 16, 4, 77), Entry("b", 1)},
         0,
         {{"z", 4, 4}, {"b", 1, 1}}},
        {"Zip64OverlongBlockCopiesOnlyWhatTheFieldHolds",
         {Zip64("z", 45, 1, 40, 12, 4, 0x0000000500000006ull), Entry("b", 1)},
         0,
         // 12 bytes supplied: the compressed size's low half comes from this block, the high half
         // is still zero from the start of the scan.
         {{"z", 6, 4}, {"b", 1, 1}}},
        {"NameEndingAtEndOfFileIsNotReported", {Entry("b", 1), Entry("cut", 0)}, 0, {{"b", 1, 1}}},
        {"Zip64BlockAfterOtherBlocks",
         {Zip64Marked("z", 45, 4, 4, TimeAndOwnerBlocks()), Entry("b", 1)},
         0,
         {{"z", 4, 4}, {"b", 1, 1}}},
        {"Zip64BlockAfterOtherBlocksWithoutMarker",
         {Zip64("z", 45, 1, 16, 16, 4, 77, TimeAndOwnerBlocks()), Entry("b", 1)},
         0,
         {{"z", 77, 4}, {"b", 1, 1}}},
        {"Zip64MarkerWithAnotherVersionNeeded",
         {Zip64Marked("z", 20, 4, 4, TimeAndOwnerBlocks()), Entry("b", 1)},
         0,
         {{"z", 4, 4}, {"b", 1, 1}}},
        // A block that declares more than the field holds ends the walk: the ZIP64 block after it is
        // not looked for there.
        {"BlockRunningPastTheFieldEndsTheWalk",
         {Zip64Marked("z", 45, 4, 4, Bytes{0x55, 0x54, 0xFF, 0x00}), Entry("b", 1)},
         0,
         {{"z", 0xFFFFFFFF, 0xFFFFFFFF}, {"b", 1, 1}}},
        // 64-bit sizes are unsigned: above the largest signed value they are listed as that value.
        {"Zip64SizesOf2To63Less1",
         {Zip64Marked("z", 45, k2To63 - 1, k2To63 - 1), Entry("b", 1)},
         0,
         {{"z", kLargestSize, kLargestSize}, {"b", 1, 1}}},
        {"Zip64SizesOf2To63",
         {Zip64Marked("z", 45, k2To63, k2To63), Entry("b", 1)},
         0,
         {{"z", kLargestSize, kLargestSize}, {"b", 1, 1}}},
        {"Zip64SizesOf2To64Less1",
         {Zip64Marked("z", 45, ~0ull, ~0ull), Entry("b", 1)},
         0,
         {{"z", kLargestSize, kLargestSize}, {"b", 1, 1}}},
    };
}

TEST_F(ZipBuilt, HeaderPassRules) {
    for (const HeaderCase& c : HeaderCases()) {
        SCOPED_TRACE(c.label);
        Bytes zip;
        for (const ZipLocalEntry& e : c.entries)
            Append(zip, ZipEntryBytes(e));
        Append(zip, Filler(c.trailing));
        const ScanCapture scan = Scan(zip);
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(scan.entries, c.expected);
        ExpectCleanEnd(scan);
    }
}

TEST_F(ZipBuilt, SignatureTooCloseToTheEndIsRecordedButNotReported) {
    Bytes zip = ZipEntryBytes(Entry("a", 3));
    Append(zip, Bytes{'P', 'K', 3, 4, 1, 2, 3});
    const ScanCapture scan = Scan(zip);
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{{"a", 3, 3}}));
}

TEST_F(ZipBuilt, StoredNameBytesAreWidenedOneToOne) {
    Bytes zip = ZipEntryBytes(Entry("caf\xe9\xff.txt", 1));
    Append(zip, Filler(8));
    const ScanCapture scan = Scan(zip);
    ASSERT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.entries[0].name, "caf\xc3\xa9\xc3\xbf.txt");
}

TEST_F(ZipBuilt, DescriptorLookupBeforeTheStartOfTheFileEndsTheScanWithAFailure) {
    // A described entry at 0 whose next recorded header starts at 10: the lookup would read at -6.
    Bytes zip = ZipEntryBytes(Described("a", 0, 1, 1));
    zip.resize(10);
    Append(zip, ZipEntryBytes(Entry("b", 5)));
    Append(zip, Filler(20));
    const ScanCapture scan = Scan(zip);
    EXPECT_EQ(scan.result, FALSE);
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_TRUE(scan.progress.empty() || scan.progress.back() != 1000);
}

TEST_F(ZipBuilt, NoLocalHeaderGivesZeroAfterTheFinalProgress) {
    for (const std::size_t size : {std::size_t{100}, 2 * MiB + 5}) {
        const ScanCapture scan = Scan(RandomBytes(size, 3));
        EXPECT_EQ(scan.result, FALSE);
        EXPECT_TRUE(scan.entries.empty());
        ASSERT_FALSE(scan.progress.empty());
        EXPECT_EQ(scan.progress.back(), 1000);
        if (size > 10000) {
            EXPECT_GT(scan.progress.size(), size / 10000 - 2); // a message per 10000 bytes crossed
        }
    }
}

TEST_F(ZipBuilt, StopBeforeAnyHeaderGivesZeroAndAfterOneGivesOne) {
    Bytes zip;
    for (int i = 0; i < 5; ++i)
        Append(zip, ZipEntryBytes(Entry("e" + std::to_string(i), 10)));

    ScanOptions stopAtOnce;
    stopAtOnce.stopAfter = 0;
    ScanCapture scan = Scan(zip, stopAtOnce);
    EXPECT_EQ(scan.result, FALSE);
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_EQ(scan.progress, (std::vector<long long>{1000}));

    // The first messages are the remainder pass's progress after each hit; stopping after the
    // header pass has sent its 0 and one index value ends it before any entry.
    const ScanCapture full = Scan(zip);
    ASSERT_EQ(full.entries.size(), 5u);
    ScanOptions stopInHeaderPass;
    stopInHeaderPass.stopAfter = 5 + 2 + 1; // 5 hits, the 0, the first index, the first entry
    scan = Scan(zip, stopInHeaderPass);
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries.size(), 1u);
    EXPECT_EQ(scan.progress.back(), 1000);
}

// Entries every 10000 bytes, each 5000 bytes past a multiple of 10000: the passes send the progress
// of each hit, then that of the multiple of 10000 their single steps reach, in turn. A stop by the
// message of a hit ends the pass before the next position is examined, so no further progress
// follows: the header pass sends its 0 and the final 1000.
TEST_F(ZipBuilt, StopIsReadBeforeThePositionAfterAHit) {
    struct Case {
        const char* label;
        std::size_t length; // below 1 MiB only the remainder pass runs
    };
    for (const Case& c : {Case{"RemainderPass", 300000}, Case{"ChunkPass", MiB + 5000}}) {
        Bytes zip = Filler(5000);
        for (int k = 0; zip.size() + 10000 < std::min<std::size_t>(c.length, MiB - 10000); ++k) {
            Append(zip, ZipEntryBytes(Entry("e" + std::to_string(k % 10), 100)));
            zip.resize(zip.size() + 10000 - 30 - 2 - 100, 0x20);
        }
        zip.resize(c.length, 0x20);
        const ScanCapture full = Scan(zip);
        for (const long long stopAfter : {1, 3, 25}) {
            SCOPED_TRACE(std::string(c.label) + ", stop after message " + std::to_string(stopAfter));
            // The full scan: the hit's message, then the multiple of 10000 after it.
            ASSERT_GT(full.order.size(), static_cast<std::size_t>(stopAfter + 1));
            const auto hit = static_cast<std::size_t>(5000 + 10000 * (stopAfter / 2));
            const long long position = c.length < MiB ? hit + 4 : hit + 30 + 100;
            EXPECT_EQ(full.order[stopAfter - 1], -1 - static_cast<long long>(Permille(position, zip.size())));
            EXPECT_EQ(full.order[stopAfter],
                      -1 - static_cast<long long>(Permille(static_cast<LONGLONG>(hit + 5000), zip.size())));

            ScanOptions options;
            options.stopAfter = stopAfter;
            const ScanCapture stopped = Scan(zip, options);
            std::vector<long long> expected(full.order.begin(), full.order.begin() + stopAfter);
            expected.push_back(-1 - 0);
            expected.push_back(-1 - 1000);
            EXPECT_EQ(stopped.order, expected);
            EXPECT_EQ(stopped.result, TRUE);
        }
    }
}

// A false local header in garbage whose stored data would end beyond the end of the file is recorded
// and listed as any other, but the chunk pass then steps on 30 bytes instead of jumping: every entry
// after it is still found. So does a ZIP64 size too large to be in the file.
TEST_F(ZipBuilt, FalseHeaderWhoseDataRunsPastTheEndLosesNoLaterEntry) {
    ZipLocalEntry plain = Entry("planted", 0);
    plain.headerCompressed = plain.headerUncompressed = 0x7FFFFFFF;
    struct Case {
        const char* label;
        ZipLocalEntry planted;
        CapturedEntry listed;
    };
    const Case cases[] = {
        {"PlainSize", plain, {"planted", 0x7FFFFFFF, 0x7FFFFFFF}},
        {"Zip64SizeAboveTheFile",
         Zip64Marked("planted", 45, 3 * MiB, 3 * MiB, TimeAndOwnerBlocks()),
         {"planted", 3 * MiB, 3 * MiB}},
        {"Zip64SizeOf2To63Less1",
         Zip64Marked("planted", 45, k2To63 - 1, k2To63 - 1),
         {"planted", kLargestSize, kLargestSize}},
        {"Zip64SizeOf2To63",
         Zip64Marked("planted", 45, k2To63, k2To63),
         {"planted", kLargestSize, kLargestSize}},
        {"Zip64SizeOf2To64Less1",
         Zip64Marked("planted", 45, ~0ull, ~0ull),
         {"planted", kLargestSize, kLargestSize}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes zip = ZipEntryBytes(Entry("before", 1000));
        Append(zip, Filler(20000));
        Append(zip, ZipEntryBytes(c.planted));
        Append(zip, Filler(20000));
        Append(zip, ZipEntryBytes(Entry("after", 300000)));
        Append(zip, ZipEntryBytes(Entry("later", MiB)));
        Append(zip, ZipEntryBytes(Entry("last", 10)));
        const ScanCapture scan = Scan(zip);
        const std::vector<CapturedEntry> expected = {{"before", 1000, 1000},
                                                     c.listed,
                                                     {"after", 300000, 300000},
                                                     {"later", MiB, MiB},
                                                     {"last", 10, 10}};
        EXPECT_EQ(scan.entries, expected);
        ExpectCleanEnd(scan);
    }
}

TEST_F(ZipBuilt, RangeLimitsTheSearchAndTheProgressValues) {
    Bytes zip = ZipEntryBytes(Entry("before", 100000));
    const std::size_t start = zip.size();
    Append(zip, ZipEntryBytes(Entry("inside", 50000)));
    const std::size_t end = zip.size();
    Append(zip, ZipEntryBytes(Entry("after", 100000)));
    const double length = static_cast<double>(zip.size());

    ScanOptions range;
    range.rangeStart = static_cast<LONGLONG>(start);
    range.rangeEnd = static_cast<LONGLONG>(end);
    ScanCapture scan = Scan(zip, range);
    EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{{"inside", 50000, 50000}}));
    EXPECT_EQ(scan.result, TRUE);

    // Position progress of the passes lies between start/L and end/L (in permille).
    scan = Scan(RandomBytes(zip.size(), 11), range);
    for (std::size_t i = 0; i + 1 < scan.progress.size(); ++i) {
        EXPECT_GE(scan.progress[i], static_cast<long long>(start / length * 1000));
        EXPECT_LE(scan.progress[i], static_cast<long long>(end / length * 1000) + 1);
    }

    struct RangeCase {
        LONGLONG r0, r1;
        std::size_t expectedEntries;
    };
    const LONGLONG L = static_cast<LONGLONG>(zip.size());
    for (const RangeCase& c :
         {RangeCase{L + 5, 0, 3}, RangeCase{0, 0, 3}, RangeCase{static_cast<LONGLONG>(start), 3, 2},
          RangeCase{static_cast<LONGLONG>(start), L + 1, 2}, RangeCase{-1, static_cast<LONGLONG>(end), 3},
          RangeCase{L, 0, 0}}) {
        ScanOptions o;
        o.rangeStart = c.r0;
        o.rangeEnd = c.r1;
        scan = Scan(zip, o);
        EXPECT_EQ(scan.entries.size(), c.expectedEntries) << c.r0 << " " << c.r1;
    }
}

TEST(ZipBadInput, UnopenableOrEmptyFilesGiveZeroAndNoMessage) {
    ExpectUnreadableInputGivesZeroAndNoMessage(ArchiveZip, ".zip", ZipEntryBytes(Entry("a", 40)));
}

// Cutting an archive anywhere, or flipping bytes anywhere, never crashes the scan or reads outside
// its buffers (the sanitizer build runs this too).
TEST_F(ZipWithRealTool, TruncationSweepAndRandomDamage) {
    ASSERT_EQ(
        RunIn(dir.path(), FixedZip("-", "tree/notes.txt tree/sub/deeper tree/empty.txt") + " | cat > s.zip"),
        0);
    const Bytes intact = ReadBytes(dir / "s.zip");
    const std::size_t total = UnzipListing(dir / "s.zip").size();
    ForEachCutAndDamagedCopy(intact, dir / "damaged.zip", 300, 150, [&](const DamagedCopy& copy) {
        const ScanCapture scan = CaptureScan(ArchiveZip, dir / "damaged.zip");
        if (copy.truncated) {
            EXPECT_LE(scan.entries.size(), total);
        }
        if (scan.result) {
            EXPECT_EQ(scan.progress.back(), 1000);
        }
    });
}

} // namespace
