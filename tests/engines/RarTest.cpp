#include "engines/Rar.h"
#include "app/VantrelApp.h"
#include "engines/ArchiveKinds.h"
#include "platform/core/MessageBox.h"
#include "support/BuiltArchiveTest.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace testing_support;

namespace {

constexpr std::size_t MiB = 1 << 20;
const std::string kStopNotice = "ABORTED BY USER ..";

// Stored data of spaces: no byte of it is a block type the walk looks at.
Bytes Filler(std::size_t count) {
    return Bytes(count, 0x20);
}

RarFile File(const std::string& name, std::size_t size) {
    RarFile f;
    f.name = name;
    f.data = Filler(size);
    return f;
}

CapturedEntry Listed(const std::string& name, long long size) {
    return {name, size, size};
}

std::vector<CapturedEntry> Prefix(const std::vector<CapturedEntry>& all, std::size_t count) {
    return {all.begin(), all.begin() + static_cast<long>(std::min(count, all.size()))};
}

void ExpectCleanEnd(const ScanCapture& scan) {
    EXPECT_EQ(scan.result, TRUE);
    ASSERT_FALSE(scan.progress.empty());
    EXPECT_EQ(scan.progress.back(), 1000);
    for (long long p : scan.progress) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 1000);
    }
}

// Records where each reported entry lies, as the save step sees it.
class LocationLog : public RecoveredEntryObserver {
public:
    LocationLog() { m_previous = SetRecoveredEntryObserver(this); }
    ~LocationLog() override { SetRecoveredEntryObserver(m_previous); }
    void OnRecoveredEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        places.push_back(
            {static_cast<std::size_t>(where.headerOffset), static_cast<std::size_t>(where.headerSize),
             static_cast<std::size_t>(where.dataOffset), static_cast<std::size_t>(where.dataSize)});
    }
    std::vector<RarFilePlace> places;

private:
    RecoveredEntryObserver* m_previous = nullptr;
};

// Answers every message box and remembers it.
class BoxLog {
public:
    BoxLog() {
        m_previous = platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            boxes.push_back(r);
            return IDOK;
        });
    }
    ~BoxLog() { platform::SetMessageBoxPresenter(m_previous); }
    std::vector<platform::MessageBoxRequest> boxes;

private:
    platform::MessageBoxPresenter m_previous;
};

class RarScan : public BuiltArchiveTest {
protected:
    RarScan() : BuiltArchiveTest(ArchiveRar, "built.rar") {}
};

TEST_F(RarScan, WrittenArchivesAreWhatSevenZipReads) {
    RarFile large = File("big.bin", 3000);
    large.largeFile = true;
    RarFile plain = File("plain.txt", 17);
    plain.extendedTime = false;
    const RarArchive archive = BuildRarArchive({File("a.txt", 10), plain, File("dir\\b.bin", 0), large});
    WriteBytes(dir / "w.rar", archive.bytes);
    EXPECT_EQ(RunIn(dir.path(), "7z t w.rar > /dev/null"), 0);

    std::istringstream lines(Capture("cd " + Quote(dir.path()) + " && 7z l -slt w.rar"));
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Path = ", 0) == 0 || line.rfind("Size = ", 0) == 0)
            listed.push_back(line);
    const std::vector<std::string> expected = {"Path = w.rar",     "Path = a.txt",   "Size = 10",
                                               "Path = plain.txt", "Size = 17",      "Path = dir/b.bin",
                                               "Size = 0",         "Path = big.bin", "Size = 3000"};
    EXPECT_EQ(listed, expected);
    // The end block every RAR 4.x archive closes with.
    EXPECT_EQ(RarEndBlock(), (Bytes{0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00}));
}

TEST_F(RarScan, IntactArchiveListsEveryFileInOrderWithItsPlace) {
    RarFile packed = File("packed.bin", 100);
    packed.unpSize = 12345;
    RarFile nameEndsTheBlock = File("last-in-block", 3);
    nameEndsTheBlock.extendedTime = false;
    RarFile unicode = File(std::string("plain\0\x01\x02", 8), 4);
    const std::vector<RarFile> files = {File("a.txt", 10),
                                        File("dir\\sub\\empty", 0),
                                        File("one-mib", MiB),
                                        File("two-and-a-bit", 2 * MiB + 123),
                                        packed,
                                        nameEndsTheBlock,
                                        File("caf\xe9\xff", 1),
                                        unicode,
                                        File(std::string(512, 'n'), 2)};
    const RarArchive archive = BuildRarArchive(files);
    LocationLog locations;
    const ScanCapture scan = Scan(archive.bytes);

    const std::vector<CapturedEntry> expected = {Listed("a.txt", 10),
                                                 Listed("dir\\sub\\empty", 0),
                                                 Listed("one-mib", MiB),
                                                 Listed("two-and-a-bit", 2 * MiB + 123),
                                                 {"packed.bin", 100, 12345},
                                                 Listed("last-in-block", 3),
                                                 Listed("caf\xc3\xa9\xc3\xbf", 1),
                                                 Listed("plain", 4),
                                                 Listed(std::string(512, 'n'), 2)};
    EXPECT_EQ(scan.entries, expected);
    ExpectCleanEnd(scan);
    EXPECT_TRUE(std::is_sorted(scan.progress.begin(), scan.progress.end()));
    ASSERT_EQ(locations.places.size(), archive.places.size());
    for (std::size_t i = 0; i < archive.places.size(); ++i) {
        EXPECT_EQ(locations.places[i].headerOffset, archive.places[i].headerOffset) << i;
        EXPECT_EQ(locations.places[i].headerSize, archive.places[i].headerSize) << i;
        EXPECT_EQ(locations.places[i].dataOffset, archive.places[i].dataOffset) << i;
        EXPECT_EQ(locations.places[i].dataSize, archive.places[i].dataSize) << i;
    }
}

// Archive-wide damage: what is lost, and what is found again after it.
struct DamageCase {
    const char* label;
    void (*damage)(Bytes& bytes, const RarArchive& archive);
    std::vector<std::size_t> listed; // which of the files are listed
    friend std::ostream& operator<<(std::ostream& out, const DamageCase& c) { return out << c.label; }
};

void Insert(Bytes& bytes, std::size_t at, const Bytes& more) {
    bytes.insert(bytes.begin() + static_cast<long>(at), more.begin(), more.end());
}

const std::vector<std::size_t> kAllFive = {0, 1, 2, 3, 4};

const DamageCase kDamageCases[] = {
    {"GarbageBeforeTheFirstBlock", [](Bytes& b, const RarArchive&) { Insert(b, 0, RandomBytes(70000, 5)); },
     kAllFive},
    {"GarbageBetweenBlocks",
     [](Bytes& b, const RarArchive& a) { Insert(b, a.places[2].headerOffset, RandomBytes(200000, 6)); },
     kAllFive},
    {"ZerosBetweenBlocks",
     [](Bytes& b, const RarArchive& a) { Insert(b, a.places[1].headerOffset, Bytes(5000)); }, kAllFive},
    {"ArchiveWithoutMarkerAndMainHeader",
     [](Bytes& b, const RarArchive&) { b.erase(b.begin(), b.begin() + 20); }, kAllFive},
    {"DamagedMainHeaderType", [](Bytes& b, const RarArchive&) { b[9] = 0x00; }, kAllFive},
    {"MainHeaderShorterThanItsFixedPart", [](Bytes& b, const RarArchive&) { b[12] = 5; }, kAllFive},
    {"MainHeaderOfSizeZero", [](Bytes& b, const RarArchive&) { b[12] = 0; }, kAllFive},
    // Flag 0x8000 with the reserved bytes read as a size of added data: the flag is not followed.
    {"MainHeaderWithAddedDataFlag",
     [](Bytes& b, const RarArchive&) {
         b[11] = 0x80;
         std::fill(b.begin() + 14, b.begin() + 18, 0x7F);
     },
     kAllFive},
    {"MainHeaderWithACommentInside",
     [](Bytes& b, const RarArchive&) {
         b.erase(b.begin() + 7, b.begin() + 20);
         Insert(b, 7, RarMainHeaderBlock(0x0002, Bytes(40, 'c')));
     },
     kAllFive},
    // The walk starts inside the second file's data and finds the third header by resynchronising.
    {"MainHeaderSizeBeyondTheSecondHeader",
     [](Bytes& b, const RarArchive&) { b[12] = b[13] = 0xFF; },
     {2, 3, 4}},
    {"CutInsideTheMainHeader", [](Bytes& b, const RarArchive&) { b.resize(12); }, {}},
    {"CutInsideAHeader",
     [](Bytes& b, const RarArchive& a) { b.resize(a.places[2].headerOffset + 20); },
     {0, 1}},
    {"CutInsideTheNameOfAHeader",
     [](Bytes& b, const RarArchive& a) { b.resize(a.places[2].dataOffset - 7); },
     {0, 1}},
    {"CutRightAfterAHeader",
     [](Bytes& b, const RarArchive& a) { b.resize(a.places[2].dataOffset); },
     {0, 1, 2}},
    {"CutInsidePackedData",
     [](Bytes& b, const RarArchive& a) { b.resize(a.places[3].dataOffset + MiB - 10); },
     {0, 1, 2, 3}},
    // A packed size no longer below the length of what is left fails the header's test.
    {"CutInsidePackedDataLongerThanWhatIsLeft",
     [](Bytes& b, const RarArchive& a) { b.resize(a.places[3].dataOffset + 5000); },
     {0, 1, 2}},
    {"FileHeaderTypeDamaged",
     [](Bytes& b, const RarArchive& a) { b[a.places[1].headerOffset + 2] = 0x70; },
     {0, 2, 3, 4}},
};

class RarDamage : public RarScan, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(RarDamage, FilesWhoseHeadersSurviveAreListed) {
    const RarArchive archive = BuildRarArchive({File("first", 100), File("second", 70000), File("third", 5),
                                                File("fourth", MiB + 1), File("fifth", 0)});
    const std::vector<CapturedEntry> all = {Listed("first", 100), Listed("second", 70000), Listed("third", 5),
                                            Listed("fourth", MiB + 1), Listed("fifth", 0)};
    Bytes bytes = archive.bytes;
    GetParam().damage(bytes, archive);
    std::vector<CapturedEntry> expected;
    for (const std::size_t i : GetParam().listed)
        expected.push_back(all[i]);
    const ScanCapture scan = Scan(bytes);
    EXPECT_EQ(scan.entries, expected);
    ExpectCleanEnd(scan);
}

INSTANTIATE_TEST_SUITE_P(Cases, RarDamage, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.label); });

// One file header between two good files: how the walk takes it, and that it goes on to the next.
struct HeaderCase {
    const char* label;
    std::vector<Bytes> middle;        // blocks between the good files
    std::vector<CapturedEntry> shown; // what is listed for them
};

Bytes FileBlock(const RarFile& file) {
    Bytes out;
    AppendRarFile(out, file);
    return out;
}

template <typename Change> Bytes Changed(RarFile file, Change change) {
    change(file);
    return FileBlock(file);
}

std::vector<HeaderCase> HeaderCases() {
    const RarFile hidden = File("hidden", 20);
    const Bytes hiddenBlock = FileBlock(hidden);
    Bytes largeData = Filler(100);
    Append(largeData, hiddenBlock);
    RarFile large = File("large", 0);
    large.largeFile = true;
    large.data = largeData;

    std::vector<HeaderCase> cases = {
        {"NameEndsTheBlock",
         {Changed(File("short", 3), [](RarFile& f) { f.extendedTime = false; })},
         {Listed("short", 3)}},
        // The first place begins with the high byte of NAME_SIZE (1), then come ATTR's bytes.
        {"LongNameEndsTheBlock",
         {Changed(File(std::string(300, 'n'), 3), [](RarFile& f) { f.extendedTime = false; })},
         {Listed("\x01 ", 3)}},
        {"NameSizeZero", {FileBlock(File("", 9))}, {Listed("", 9)}},
        {"NameSize512", {FileBlock(File(std::string(512, 'm'), 1))}, {Listed(std::string(512, 'm'), 1)}},
        {"NameSize513", {FileBlock(File(std::string(513, 'm'), 1))}, {}},
        {"NameWithAZeroByte", {FileBlock(File(std::string("ab\0cd", 5), 2))}, {Listed("ab", 2)}},
        {"HostOs0", {Changed(File("dos", 4), [](RarFile& f) { f.hostOs = 0; })}, {}},
        {"HostOs5", {Changed(File("beos", 4), [](RarFile& f) { f.hostOs = 5; })}, {Listed("beos", 4)}},
        {"HostOs6", {Changed(File("bad-os", 4), [](RarFile& f) { f.hostOs = 6; })}, {}},
        {"PackSizeNotBelowTheFileLength",
         {Changed(File("huge", 4), [](RarFile& f) { f.packSize = 0xFFFFFFF0; })},
         {}},
        // NAME_SIZE leaves no room for the 5 bytes after the name: the name is the block's last bytes.
        {"NameWithoutRoomForTheTail",
         {Changed(File(std::string(36, 'q'), 4),
                  [](RarFile& f) {
                      f.extendedTime = false;
                      f.nameSize = 66; // HEAD_SIZE 68: the name would start 3 bytes before the block
                  })},
         {{"t", 4, 4}}},
        {"NameLongerThanTheBlock",
         {Changed(File("abc", 4), [](RarFile& f) { f.nameSize = 100; })},
         {{"", 4, 4}}},
        {"LargeFileIsListedAndPassedOver",
         {FileBlock(large)},
         {Listed("large", static_cast<long long>(largeData.size()))}},
        {"LargeFileWithPackedSizeBeyondTheFileIsCrossed",
         {Changed(large, [](RarFile& f) { f.highPackSize = 1; })},
         {Listed("hidden", 20)}},
        // A packed size of 2^63 or more reads as negative: the walk moves nothing after the header,
        // which cannot be listed.
        {"LargeFileWithPackedSizeOfTwoToThe63OrMore",
         {Changed(large, [](RarFile& f) { f.highPackSize = 0xFFFFFF00; })},
         {Listed("hidden", 20)}},
        {"LargeFileHeaderAboveItsLimit",
         {Changed(large, [](RarFile& f) { f.headSize = 1025; })},
         {Listed("hidden", 20)}},
        {"OtherBlockTypesAreCrossedByteByByte",
         {RarOtherBlock(0x75, Filler(30)), RarOtherBlock(0x7A, Filler(8), hiddenBlock), RarEndBlock()},
         {Listed("hidden", 20)}},
    };
    // HEAD_SIZE below the fixed part (32, or 40 with the large-file halves) would keep the walk in
    // place; such a header is given up like any other that fails.
    for (const unsigned size : {0u, 1u, 7u, 31u}) {
        cases.push_back({"HeadSizeBelowTheFixedPart",
                         {Changed(File("stuck", 0), [size](RarFile& f) { f.headSize = size; })},
                         {}});
    }
    for (const unsigned size : {0u, 32u, 39u}) {
        cases.push_back({"LargeHeadSizeBelowTheFixedPart",
                         {Changed(File("stuck", 0),
                                  [size](RarFile& f) {
                                      f.largeFile = true;
                                      f.headSize = size;
                                  })},
                         {}});
    }
    return cases;
}

TEST_F(RarScan, HeaderRules) {
    BoxLog boxes;
    for (const HeaderCase& c : HeaderCases()) {
        SCOPED_TRACE(c.label);
        Bytes bytes = RarMarkerBlock();
        Append(bytes, RarMainHeaderBlock());
        AppendRarFile(bytes, File("before", 10));
        for (const Bytes& block : c.middle)
            Append(bytes, block);
        AppendRarFile(bytes, File("after", 11));
        Append(bytes, RarEndBlock());

        ScanOptions guard; // a walk that stood still would be stopped here, and show the notice
        guard.stopAfter = 10000;
        const ScanCapture scan = Scan(bytes, guard);
        std::vector<CapturedEntry> expected = {Listed("before", 10)};
        expected.insert(expected.end(), c.shown.begin(), c.shown.end());
        expected.push_back(Listed("after", 11));
        EXPECT_EQ(scan.entries, expected);
        ExpectCleanEnd(scan);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

TEST_F(RarScan, HeaderBlockRunningPastTheEndOfTheFileIsNotListed) {
    for (const bool largeFile : {false, true}) {
        SCOPED_TRACE(largeFile ? "large-file header" : "normal header");
        RarFile cut = File("cut", 0);
        cut.largeFile = largeFile;
        RarArchive archive = BuildRarArchive({File("kept", 4), cut});
        archive.bytes.resize(archive.bytes.size() - RarEndBlock().size());
        archive.bytes[archive.places[1].headerOffset + 5] = 0xFF; // HEAD_SIZE 255 where 40 or 48 are left
        const ScanCapture scan = Scan(archive.bytes);
        EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{Listed("kept", 4)}));
        ExpectCleanEnd(scan);
    }
}

// A false file header in damage whose packed data would end beyond the end of the file: a normal
// header and a large-file header are listed as any header that passes; the walk then resynchronises
// one byte on instead of leaving the file, and every file after it is still found.
TEST_F(RarScan, FalseHeaderWhoseDataRunsPastTheEndLosesNoLaterFile) {
    BoxLog boxes;
    for (const bool largeFile : {false, true}) {
        SCOPED_TRACE(largeFile ? "large-file header" : "normal header");
        Bytes bytes = RarMarkerBlock();
        Append(bytes, RarMainHeaderBlock());
        AppendRarFile(bytes, File("before", 10));
        Append(bytes, Filler(3000));
        RarFile planted = File("planted", 0);
        planted.largeFile = largeFile;
        const RarFilePlace place = AppendRarFile(bytes, planted);
        Append(bytes, Filler(5000));
        AppendRarFile(bytes, File("after", 11));
        AppendRarFile(bytes, File("later", MiB + 3));
        Append(bytes, RarEndBlock());
        // PACK_SIZE just below the file's length: the test passes, the data cannot be in the file.
        const auto packSize = static_cast<std::uint32_t>(bytes.size() - 1);
        for (int k = 0; k < 4; ++k)
            bytes[place.headerOffset + 7 + k] = static_cast<unsigned char>(packSize >> (8 * k));

        ScanOptions guard;
        guard.stopAfter = 100000;
        const ScanCapture scan = Scan(bytes, guard);
        std::vector<CapturedEntry> expected = {Listed("before", 10), {"planted", packSize, 0}};
        expected.push_back(Listed("after", 11));
        expected.push_back(Listed("later", MiB + 3));
        EXPECT_EQ(scan.entries, expected);
        ExpectCleanEnd(scan);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

// Resynchronisation looks at the type bytes of several positions at once and reads ahead in spans;
// a header is found at every offset from where it starts, and across the end of a span.
TEST_F(RarScan, ResynchronisationFindsAHeaderAtEveryOffset) {
    std::vector<std::size_t> gaps;
    for (std::size_t gap = 1; gap <= 17; ++gap)
        gaps.push_back(gap);
    for (std::size_t gap = 65520; gap <= 65545; ++gap)
        gaps.push_back(gap);
    for (const std::size_t gap : gaps) {
        SCOPED_TRACE(gap);
        Bytes bytes = RarMarkerBlock();
        Append(bytes, RarMainHeaderBlock());
        AppendRarFile(bytes, File("a", 3));
        Append(bytes, Bytes(gap));
        AppendRarFile(bytes, File("b", 4));
        Append(bytes, Bytes(gap % 9)); // the end of the file a few bytes after the header
        const ScanCapture scan = Scan(bytes);
        EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{Listed("a", 3), Listed("b", 4)}));
        ExpectCleanEnd(scan);
    }
}

TEST_F(RarScan, ResynchronisationReportsEveryThousandthPosition) {
    // Zero bytes carry no candidate: the walk crosses positions 1 to N - 7 one by one.
    const std::size_t n = 5500;
    ScanCapture scan = Scan(Bytes(n));
    EXPECT_TRUE(scan.entries.empty());
    EXPECT_EQ(scan.progress, (std::vector<long long>{181, 363, 545, 727, 909, 1000}));
    EXPECT_EQ(scan.result, TRUE);

    // In a range the crossing ends 7 bytes before its end; progress still counts against the file.
    ScanOptions range;
    range.rangeStart = 2000;
    range.rangeEnd = 4007;
    scan = Scan(Bytes(10000), range);
    EXPECT_EQ(scan.progress, (std::vector<long long>{300, 400, 1000}));
    range.rangeEnd = 4006;
    scan = Scan(Bytes(10000), range);
    EXPECT_EQ(scan.progress, (std::vector<long long>{300, 1000}));
}

TEST_F(RarScan, RangeSetsWhereTheWalkStartsAndWhereResynchronisationEnds) {
    const RarArchive archive =
        BuildRarArchive({File("one", 10), File("two", 20), File("three", 30), File("four", 40)});
    const auto at = [&](std::size_t i) { return static_cast<LONGLONG>(archive.places[i].headerOffset); };
    const auto L = static_cast<LONGLONG>(archive.bytes.size());
    struct RangeCase {
        LONGLONG r0, r1;
        std::vector<std::string> names;
    };
    // A file header that passes leads straight to the next block, even beyond the end of the range.
    const RangeCase cases[] = {
        {0, 0, {"one", "two", "three", "four"}},
        {at(1), 0, {"two", "three", "four"}},
        {at(1), at(2), {"two", "three", "four"}},
        {at(1) + 1, at(2), {}},
        {at(1) + 1, 0, {"three", "four"}},
        {L + 5, 0, {"one", "two", "three", "four"}},
        {-1, at(2), {"one", "two", "three", "four"}},
        {at(3), L + 1, {"four"}},
        {L, 0, {}},
        {L - 7, 0, {}},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.r0) + "," + std::to_string(c.r1));
        ScanOptions options;
        options.rangeStart = c.r0;
        options.rangeEnd = c.r1;
        const ScanCapture scan = Scan(archive.bytes, options);
        std::vector<std::string> names;
        for (const CapturedEntry& e : scan.entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.names);
        ExpectCleanEnd(scan);
    }
}

TEST(RarBadInput, UnopenableEmptyAndTinyFiles) {
    TempDir dir;
    WriteText(dir / "empty.rar", "");
    for (const std::string& path : {dir / "missing.rar", dir / "empty.rar", dir.path()}) {
        const ScanCapture scan = CaptureScan(ArchiveRar, path);
        EXPECT_EQ(scan.result, FALSE) << path;
        EXPECT_TRUE(scan.order.empty()) << path;
    }
    // Seven bytes or fewer: no candidate is tried.
    for (const Bytes& tiny : {RarMarkerBlock(), Bytes{0x74}, Bytes(6, 0x74)}) {
        WriteBytes(dir / "tiny.rar", tiny);
        const ScanCapture scan = CaptureScan(ArchiveRar, dir / "tiny.rar");
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(scan.progress, (std::vector<long long>{1000}));
        EXPECT_TRUE(scan.entries.empty());
    }
}

// Receives the engine's messages in one log with the message boxes between them, and stops the scan
// at a chosen message as a confirmed Stop would.
class EventLog : public CWnd {
public:
    std::vector<std::string> events;
    long long stopAt = -1;

    LRESULT OnEntry(WPARAM wParam, LPARAM) {
        events.push_back("entry " +
                         reinterpret_cast<const RecoveredFileInfo*>(wParam)->m_strFileName.ToUtf8());
        return Count();
    }
    LRESULT OnProgress(WPARAM wParam, LPARAM) {
        events.push_back("progress " + std::to_string(static_cast<int>(wParam)));
        return Count();
    }
    DECLARE_MESSAGE_MAP()

private:
    LRESULT Count() {
        if (static_cast<long long>(events.size()) == stopAt)
            VantrelApp()->m_bRunning = 0;
        return 0;
    }
};

BEGIN_MESSAGE_MAP(EventLog, CWnd)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnEntry)
ON_MESSAGE(WM_SCAN_PROGRESS, OnProgress)
END_MESSAGE_MAP()

struct StopRun {
    BOOL result = FALSE;
    std::vector<std::string> events;
};

StopRun RunStoppedAt(const std::string& path, long long stopAt) {
    EventLog log;
    log.stopAt = stopAt;
    log.CreateMessageWindow();
    auto previous = platform::SetMessageBoxPresenter([&log](const platform::MessageBoxRequest& r) {
        log.events.push_back(std::string(r.plain && r.style == MB_OK ? "plain box " : "other box ") +
                             r.text.ToUtf8());
        return IDOK;
    });
    rar engine;
    engine.m_hWndNotify = log.GetSafeHwnd();
    VantrelApp()->m_bRunning = stopAt == 0 ? 0 : 1;
    StopRun run;
    run.result = engine.ScanArchive(CString::FromUtf8(path));
    VantrelApp()->m_bRunning = 0;
    platform::SetMessageBoxPresenter(previous);
    run.events = log.events;
    return run;
}

std::size_t IndexOf(const std::vector<std::string>& events, const std::string& event) {
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

TEST(RarStop, NoticeIsShownOnceThenTheFinalProgress) {
    TempDir dir;
    Bytes bytes = RarMarkerBlock();
    Append(bytes, RarMainHeaderBlock());
    AppendRarFile(bytes, File("first", 3 * MiB + 5));
    Append(bytes, Bytes(30000));           // damage without candidates: progress every 1000 bytes
    Append(bytes, RandomBytes(300000, 9)); // damage with a candidate every few dozen bytes
    AppendRarFile(bytes, File("second", 10));
    Append(bytes, RarEndBlock());
    WriteBytes(dir / "s.rar", bytes);
    const std::string path = dir / "s.rar";

    const StopRun full = RunStoppedAt(path, -1);
    ASSERT_EQ(full.result, TRUE);
    ASSERT_EQ(IndexOf(full.events, "entry first"), 1u);
    const std::size_t second = IndexOf(full.events, "entry second");
    ASSERT_LT(second, full.events.size());
    ASSERT_GT(second, 200u);

    struct StopCase {
        const char* label;
        std::size_t stopAt; // the message, counted from 1, during which the stop is asked for
        std::size_t after;  // messages the walk still sends before it sees the stop
    };
    const StopCase cases[] = {
        {"AtTheFirstCandidate", 1, 1}, // the header is still read and listed
        {"AtTheFirstEntry", 2, 0},     // seen after the first 1 MiB move over its data
        {"WhileCrossingZeros", 12, 0},     {"WhileCrossingRandomBytes", second - 60, 0},
        {"AtTheLastCandidate", second, 1},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.after == 1 || full.events[c.stopAt].rfind("progress", 0) == 0);
        const StopRun run = RunStoppedAt(path, static_cast<long long>(c.stopAt));
        EXPECT_EQ(run.result, TRUE);
        std::vector<std::string> expected(full.events.begin(),
                                          full.events.begin() + static_cast<long>(c.stopAt + c.after));
        expected.push_back("plain box " + kStopNotice);
        expected.push_back("progress 1000");
        EXPECT_EQ(run.events, expected);
    }

    // Stopped before the walk began: the walk ends at its first test, without a notice.
    const StopRun early = RunStoppedAt(path, 0);
    EXPECT_EQ(early.result, TRUE);
    EXPECT_EQ(early.events, (std::vector<std::string>{"progress 1000"}));
}

// ---- Large-file headers (flag 0x100: the high halves of both sizes follow the fixed part) ----------------

constexpr long long kLargestSize = 0x7FFFFFFFFFFFFFFF;

RarFile LargeFile(const std::string& name, std::size_t size) {
    RarFile f = File(name, size);
    f.largeFile = true;
    return f;
}

// A header that passes a normal header's tests as well is listed with its 64-bit sizes; its name lies
// behind the high halves. Its packed data is read through and the walk goes on to the next file.
TEST_F(RarScan, LargeFileHeaderIsListedWithItsSixtyFourBitSizes) {
    struct LargeCase {
        const char* label;
        RarFile file;
        CapturedEntry shown;
    };
    const auto withHigh = [](RarFile f, std::uint32_t highUnp, std::uint32_t unp) {
        f.highUnpSize = highUnp;
        f.unpSize = unp;
        return f;
    };
    RarFile bare = LargeFile("abcd", 30);
    bare.extendedTime = false;
    // One byte after the name: the place 5 bytes before the block's end starts at HIGH_UNP_SIZE, whose
    // low byte (1) is not zero. A name is never taken from the high halves: it is the last 4 bytes.
    RarFile oneByteAfter = withHigh(bare, 1, 30);
    oneByteAfter.afterName = Bytes{'z'};
    const LargeCase cases[] = {
        {"HighHalvesZero", LargeFile("zero-high.bin", 300), {"zero-high.bin", 300, 300}},
        {"UnpackedAboveFourGiB", withHigh(LargeFile("a", 9), 1, 5), {"a", 9, (1ll << 32) + 5}},
        {"LargestSignedUnpackedSize",
         withHigh(LargeFile("b", 9), 0x7FFFFFFF, 0xFFFFFFFF),
         {"b", 9, kLargestSize}},
        {"UnpackedOfTwoToThe63Clamps", withHigh(LargeFile("c", 9), 0x80000000, 0), {"c", 9, kLargestSize}},
        {"LargestUnpackedClamps",
         withHigh(LargeFile("d", 9), 0xFFFFFFFF, 0xFFFFFFFF),
         {"d", 9, kLargestSize}},
        {"NameEndsTheBlock", bare, Listed("abcd", 30)},
        {"NameNeverFromTheHighHalves", oneByteAfter, {"bcdz", 30, (1ll << 32) + 30}},
        {"NameSize512", LargeFile(std::string(512, 'm'), 1), Listed(std::string(512, 'm'), 1)},
        {"HostOs5",
         [] {
             RarFile f = LargeFile("beos", 4);
             f.hostOs = 5;
             return f;
         }(),
         Listed("beos", 4)},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = RarMarkerBlock();
        Append(bytes, RarMainHeaderBlock());
        AppendRarFile(bytes, File("before", 10));
        const RarFilePlace place = AppendRarFile(bytes, c.file);
        AppendRarFile(bytes, File("after", MiB + 11));
        Append(bytes, RarEndBlock());
        LocationLog locations;
        const ScanCapture scan = Scan(bytes);
        EXPECT_EQ(scan.entries,
                  (std::vector<CapturedEntry>{Listed("before", 10), c.shown, Listed("after", MiB + 11)}));
        ExpectCleanEnd(scan);
        ASSERT_EQ(locations.places.size(), 3u);
        EXPECT_EQ(locations.places[1].headerOffset, place.headerOffset);
        EXPECT_EQ(locations.places[1].headerSize, place.headerSize);
        EXPECT_EQ(locations.places[1].dataOffset, place.dataOffset);
        EXPECT_EQ(locations.places[1].dataSize, place.dataSize);
    }
}

// A stored file just above 4 GiB, its data a hole in a sparse file: listed with its full sizes, and
// the walk reads through the data to the file after it. 7z lists the same sizes.
TEST_F(RarScan, FileAboveFourGiBIsListedWithItsFullSizes) {
    constexpr std::uint64_t size = (1ull << 32) + 4096;
    RarFile huge = LargeFile("huge.bin", 0);
    huge.packSize = huge.unpSize = static_cast<std::uint32_t>(size);
    huge.highPackSize = huge.highUnpSize = static_cast<std::uint32_t>(size >> 32);
    Bytes head = RarMarkerBlock();
    Append(head, RarMainHeaderBlock());
    const RarFilePlace place = AppendRarFile(head, huge);
    Bytes tail;
    AppendRarFile(tail, File("after", 11));
    Append(tail, RarEndBlock());
    const std::string path = dir / "huge.rar";
    WriteBytes(path, head);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + size)),
              static_cast<ssize_t>(tail.size()));
    ::close(fd);

    LocationLog locations;
    const ScanCapture scan = CaptureScan(ArchiveRar, path);
    const auto listed = static_cast<long long>(size);
    EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{{"huge.bin", listed, listed}, Listed("after", 11)}));
    ExpectCleanEnd(scan);
    ASSERT_EQ(locations.places.size(), 2u);
    EXPECT_EQ(locations.places[0].headerOffset, place.headerOffset);
    EXPECT_EQ(locations.places[0].dataOffset, place.dataOffset);
    EXPECT_EQ(locations.places[0].dataSize, size);

    std::vector<std::string> sizes;
    std::istringstream lines(Capture("7z l -slt " + Quote(path) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Size = ", 0) == 0 || line.rfind("Packed Size = ", 0) == 0)
            sizes.push_back(line);
    const std::string text = std::to_string(size);
    EXPECT_EQ(sizes, (std::vector<std::string>{"Size = " + text, "Packed Size = " + text, "Size = 11",
                                               "Packed Size = 11"}));
}

// Damage holds many bytes that pass the large-file tests alone: a header that fails a normal
// header's further tests is not listed, and the walk over it is that over one that passes, message
// for message, whether its data lies in the file or would run past its end.
TEST(RarLargeFileHeader, HeaderFailingTheFurtherTestsIsNotListedAndWalkedAlike) {
    // Each change touches one field of a header that passes, never the size of its block.
    struct UnlistedCase {
        const char* label;
        std::string name; // of the header that passes
        void (*change)(RarFile&);
    };
    const UnlistedCase cases[] = {
        {"NameSize0", "large", [](RarFile& f) { f.nameSize = 0; }},
        {"NameSize513", std::string(512, 'n'), [](RarFile& f) { f.nameSize = 513; }},
        {"HostOs0", "large", [](RarFile& f) { f.hostOs = 0; }},
        {"HostOs6", "large", [](RarFile& f) { f.hostOs = 6; }},
        // Room for the name behind a normal header's 32 bytes, not behind the 40 of a large file's.
        {"NameNotBehindTheHighHalves", "large", [](RarFile& f) { f.nameSize = 5 + 5 + 8; }},
        {"NameLongerThanTheBlock", "large", [](RarFile& f) { f.nameSize = 300; }},
    };
    TempDir dir;
    const auto walk = [&dir](const RarFile& large, bool dataRunsPastTheEnd) {
        Bytes bytes = RarMarkerBlock();
        Append(bytes, RarMainHeaderBlock());
        AppendRarFile(bytes, File("before", 10));
        Append(bytes, Filler(3000));
        const RarFilePlace place = AppendRarFile(bytes, large);
        Append(bytes, Filler(5000));
        AppendRarFile(bytes, File("after", 11));
        Append(bytes, RarEndBlock());
        if (dataRunsPastTheEnd) {
            const auto packSize = static_cast<std::uint32_t>(bytes.size() - 1);
            for (int k = 0; k < 4; ++k)
                bytes[place.headerOffset + 7 + k] = static_cast<unsigned char>(packSize >> (8 * k));
        }
        WriteBytes(dir / "l.rar", bytes);
        return RunStoppedAt(dir / "l.rar", -1);
    };
    for (const bool dataRunsPastTheEnd : {false, true}) {
        for (const UnlistedCase& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (dataRunsPastTheEnd ? ", data past the end" : ""));
            const RarFile passing = LargeFile(c.name, 2 * MiB + 5);
            const StopRun reference = walk(passing, dataRunsPastTheEnd);
            ASSERT_EQ(reference.result, TRUE);
            std::vector<std::string> unlisted;
            std::copy_if(reference.events.begin(), reference.events.end(), std::back_inserter(unlisted),
                         [&c](const std::string& e) { return e != "entry " + c.name; });
            RarFile failing = passing;
            c.change(failing);
            const StopRun run = walk(failing, dataRunsPastTheEnd);
            EXPECT_EQ(run.result, TRUE);
            EXPECT_EQ(run.events, unlisted);
            EXPECT_LT(IndexOf(run.events, "entry after"), run.events.size());
        }
    }
}

TEST(RarEngineClass, RunTimeClassMessageMapAndMembers) {
    rar engine;
    EXPECT_STREQ(engine.GetRuntimeClass()->m_lpszClassName, "rar");
    EXPECT_EQ(engine.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(CWnd));
    EXPECT_EQ(engine.GetRuntimeClass()->m_pfnCreateObject, nullptr);
    const AFX_MSGMAP* map = engine.GetMessageMap();
    EXPECT_EQ(map->lpEntries[0].pfnHandler, nullptr);
    EXPECT_EQ(map->pfnGetBaseMap(), CWnd::GetThisMessageMap());
    EXPECT_EQ(engine.m_hWndNotify, nullptr);
    EXPECT_EQ(engine.m_nRangeStart, 0);
    EXPECT_EQ(engine.m_nRangeEnd, 0);
    EXPECT_EQ(engine.GetSafeHwnd(), nullptr);
}

TEST_F(RarScan, ScanToolRunsTheRarEngine) {
    WriteBytes(dir / "t.rar", BuildRarArchive({File("x.txt", 5)}).bytes);
    const std::string out = Capture(std::string(OSTREVIN_SCAN_TOOL) + " --kind rar " + Quote(dir / "t.rar"));
    EXPECT_EQ(out, "{\"entry\":\"x.txt\",\"compressed\":5,\"uncompressed\":5}\n"
                   "{\"result\":1,\"entries\":1,\"progress_messages\":2,\"last_progress\":1000}\n");
}

// Cutting an archive anywhere lists exactly the files whose header blocks are whole and whose packed
// size is below what is left; flipping bytes
// anywhere never crashes, never reads outside a buffer (the sanitizer build runs this too) and
// always ends.
TEST_F(RarScan, TruncationSweepAndRandomDamage) {
    RarFile large = File("large", 300);
    large.largeFile = true;
    RarFile noName = File("", 40);
    RarFile ending = File("ending", 25);
    ending.extendedTime = false;
    const RarArchive archive =
        BuildRarArchive({File("a0", 120), large, noName, File("b1.dat", 0), ending, File("c2", 64)});
    const std::vector<CapturedEntry> all = {Listed("a0", 120),   Listed("large", 300), Listed("", 40),
                                            Listed("b1.dat", 0), Listed("ending", 25), Listed("c2", 64)};

    BoxLog boxes;
    for (std::size_t cut = 0; cut <= archive.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const ScanCapture scan =
            Scan(Bytes(archive.bytes.begin(), archive.bytes.begin() + static_cast<long>(cut)));
        if (cut == 0) {
            EXPECT_EQ(scan.result, FALSE);
            continue;
        }
        std::size_t whole = 0;
        for (std::size_t i = 0; i < archive.places.size(); ++i)
            if (archive.places[i].headerOffset + archive.places[i].headerSize <= cut &&
                archive.places[i].dataSize < cut)
                ++whole;
        EXPECT_EQ(scan.entries, Prefix(all, whole));
        ExpectCleanEnd(scan);
    }

    std::mt19937 gen(1234);
    ScanOptions guard;
    guard.stopAfter = 100000;
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = archive.bytes;
        for (int k = 0; k < 1 + round % 12; ++k)
            damaged[gen() % damaged.size()] = static_cast<unsigned char>(gen());
        // Every other round also rewrites the sizes of one header with extreme values.
        if (round % 2) {
            const RarFilePlace& place = archive.places[gen() % archive.places.size()];
            for (const std::size_t field : {5u, 7u, 26u})
                damaged[place.headerOffset + field + gen() % 2] =
                    static_cast<unsigned char>(gen() % 3 ? 0 : 0xFF);
        }
        const ScanCapture scan = Scan(damaged, guard);
        ExpectCleanEnd(scan);
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
