/*
 * Checks the tar engine's walk in three ways: over archives made by GNU tar in ustar and gnu
 * formats, over archives built block by block in memory, and through its field parsers called
 * directly. Scans run through CaptureScan or the TarBuilt fixture's Scan, and the tests compare
 * the entries listed, the progress permille values, the order of messages and, with a
 * LocationRecorder alive across the scan, where each entry's header and data lie. The rules
 * covered include checksum-valid headers, sizes below the file's length, byte-by-byte crossing of
 * damage, 1 MiB moves over data, stopping and byte ranges.
 */
#include "engines/Tar.h"
#include "engines/ArchiveKinds.h"
#include "support/BuiltArchiveTest.h"
#include "support/TarSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <unistd.h>

using namespace testing_support;

namespace {

// The step by which the walk passes over entry data; the progress counts below divide sizes by it.
constexpr std::size_t MiB = 1 << 20;

// Collects where every reported entry lies, as the save step would.
class LocationRecorder : public RecoveredEntryObserver {
public:
    // Installs itself as the observer and keeps the one it replaced, so the destructor can put
    // that back; a recorder must be constructed before the scan it watches and outlive it.
    LocationRecorder() { m_previous = SetRecoveredEntryObserver(this); }
    ~LocationRecorder() override { SetRecoveredEntryObserver(m_previous); }
    void OnRecoveredEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        locations.push_back(where);
    }
    // One location per reported entry, in the order the engine reported them.
    std::vector<RecoveredEntryLocation> locations;

private:
    RecoveredEntryObserver* m_previous;
};

// A scan that ran to its end: 1, progress that never goes back, 1000 last.
void ExpectCompleteWalk(const ScanCapture& scan) {
    // A complete walk answers TRUE, sends at least one progress message, ends on 1000, and never
    // sends a value lower than one before it; is_sorted allows repeats, which the data moves send.
    EXPECT_EQ(scan.result, TRUE);
    ASSERT_FALSE(scan.progress.empty());
    EXPECT_EQ(scan.progress.back(), 1000);
    EXPECT_TRUE(std::is_sorted(scan.progress.begin(), scan.progress.end()));
}

// One tar format under test: label names the instance, option goes to tar, and longName is passed
// to the tree builder and decides whether tree/long is archived.
struct Format {
    const char* label;
    const char* option;
    bool longName;
    // Lets gtest print the parameter by its label.
    friend std::ostream& operator<<(std::ostream& out, const Format& f) { return out << f.label; }
};

class TarWithRealTool : public ::testing::TestWithParam<Format> {
protected:
    // Builds the sample tree afresh for each test in the fixture's own directory.
    void SetUp() override { MakeSampleTree(dir.path(), GetParam().longName); }

    std::string MakeTar(const std::string& name) {
        // Without long names, tree/long is excluded from the archive; for the gnu instance every
        // path under tree goes in.
        const std::string exclude = GetParam().longName ? "" : " --exclude=tree/long";
        EXPECT_EQ(RunIn(dir.path(), FixedTar(GetParam().option + exclude + " -cf " + name + " tree")), 0);
        return dir / name;
    }

    TempDir dir;
};

TEST_P(TarWithRealTool, IntactArchiveListsEveryFileAsTarShowsIt) {
    const std::string archive = MakeTar("intact.tar");
    // tar's own listing is the reference: the expected entries and each member's header offset
    // come from it.
    const std::vector<TarMember> members = ListTarMembers(archive);
    const std::vector<CapturedEntry> expected = ExpectedTarEntries(members);
    // At least six entries, so the comparison cannot pass on a nearly empty tree.
    ASSERT_GE(expected.size(), 6u);

    LocationRecorder recorder;
    const ScanCapture scan = CaptureScan(ArchiveTar, archive);
    EXPECT_EQ(scan.entries, expected);
    ExpectCompleteWalk(scan);

    // Each location holds the entry's header block(s) and exactly the file's bytes.
    const Bytes bytes = ReadBytes(archive);
    ASSERT_EQ(recorder.locations.size(), expected.size());
    std::size_t i = 0;
    for (const TarMember& m : members) {
        // Only regular members with data are reported, so only they consume a location; i walks
        // the recorded locations in step with them.
        if (m.kind != '-' || m.size == 0)
            continue;
        SCOPED_TRACE(m.name);
        const RecoveredEntryLocation& where = recorder.locations[i++];
        EXPECT_EQ(where.headerOffset, static_cast<LONGLONG>(m.offset));
        // A name over 100 bytes takes three blocks (a long-name header, one block of name, the
        // real header); any other name one block.
        EXPECT_EQ(where.headerSize, m.name.size() > 100 ? 3 * 512 : 512);
        EXPECT_EQ(where.dataOffset, where.headerOffset + where.headerSize);
        EXPECT_EQ(where.dataSize, m.size);
        // The data range read straight from the archive must equal the source file on disk, byte
        // for byte.
        EXPECT_EQ(Slice(bytes, static_cast<std::size_t>(where.dataOffset), static_cast<std::size_t>(m.size)),
                  ReadBytes(dir / m.name));
    }
}

// The five damages applied to copies of base.tar; each case below states which entries survive it.
enum class Damage { GarbageBefore, GarbageBetween, DamagedHeader, CutInsideData, CutInsideEndBlocks };

struct DamageCase {
    const char* label;
    Damage damage;
};

// Each kind of damage costs exactly the entries it touches.
TEST_P(TarWithRealTool, DamageCostsOnlyTheEntriesItTouches) {
    const std::string archive = MakeTar("base.tar");
    const std::vector<TarMember> members = ListTarMembers(archive);
    std::vector<TarMember> files;
    for (const TarMember& m : members)
        if (m.kind == '-' && m.size > 0)
            files.push_back(m);
    const std::vector<CapturedEntry> intact = ExpectedTarEntries(members);
    const Bytes original = ReadBytes(archive);
    // The damaged file is the middle one: with seven regular files it is index 3.
    const std::size_t middle = files.size() / 2;
    // End of the last file's data rounded up to whole blocks: a 1000-byte file at offset 5120 ends
    // at 5120 + 512 + 1024 = 6656.
    const std::size_t lastEnd =
        files.back().offset + kTarBlock + (files.back().size + kTarBlock - 1) / kTarBlock * kTarBlock;

    const DamageCase cases[] = {{"GarbageBefore", Damage::GarbageBefore},
                                {"GarbageBetween", Damage::GarbageBetween},
                                {"DamagedHeader", Damage::DamagedHeader},
                                {"CutInsideData", Damage::CutInsideData},
                                {"CutInsideEndBlocks", Damage::CutInsideEndBlocks}};
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = original;
        std::vector<CapturedEntry> expected = intact;
        // 7777 random bytes from seed 99, the same on every run; 7777 is no multiple of 512, so
        // what follows sits off the block grid.
        const Bytes garbage = RandomBytes(7777, 99);
        switch (c.damage) {
        case Damage::GarbageBefore:
            // Every entry moves 7777 bytes on and must still be found, which only a walk trying
            // each byte position can do.
            bytes.insert(bytes.begin(), garbage.begin(), garbage.end());
            break;
        case Damage::GarbageBetween:
            bytes.insert(bytes.begin() + static_cast<long>(files[middle].offset), garbage.begin(),
                         garbage.end());
            break;
        case Damage::DamagedHeader:
            bytes[files[middle].offset + 1] ^= 0x01; // the checksum no longer matches
            // expected lists the non-empty regular files in the same order as files, so erasing
            // index middle drops exactly the damaged one.
            expected.erase(expected.begin() + static_cast<long>(middle));
            break;
        case Damage::CutInsideData:
            // Keeps the middle file's header and half its data; every later entry is gone.
            bytes.resize(files[middle].offset + kTarBlock + static_cast<std::size_t>(files[middle].size) / 2);
            expected.resize(middle);
            // The engine lists an entry whose size is below the whole file's length even when its
            // data is cut: a 1000-byte file at offset 5120 leaves 6132 bytes, so it stays.
            if (files[middle].size < static_cast<long long>(bytes.size())) // its size still fits the file
                expected.push_back(intact[middle]);
            break;
        case Damage::CutInsideEndBlocks:
            // Cuts 100 bytes into the second block after the last file's data; no entry is
            // touched, so all stay expected.
            bytes.resize(lastEnd + kTarBlock + 100);
            break;
        }
        WriteBytes(dir / "damaged.tar", bytes);
        const ScanCapture scan = CaptureScan(ArchiveTar, dir / "damaged.tar");
        EXPECT_EQ(scan.entries, expected);
        ExpectCompleteWalk(scan);
    }
}

// ustar runs without the long-named part of the tree, gnu with it.
INSTANTIATE_TEST_SUITE_P(Formats, TarWithRealTool,
                         ::testing::Values(Format{"ustar", "--format=ustar", false},
                                           Format{"gnu", "--format=gnu", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(TarOctalField, ReadsAsStrtoulWithBaseEightInsideTheField) {
    struct Case {
        const char* label;
        std::string field;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"ElevenDigitsAndZero", std::string("00000001750\0", 12), 01750},
        {"ElevenDigitsAndSpace", "00000001750 ", 01750},
        {"LeadingSpaces", "     1750\0\0\0", 01750},
        {"LeadingTabsAndLineEnds", "\t\n\v\f\r 17\0\0\0\0\0", 017},
        {"SixDigitsZeroSpace", std::string("012345\0 ", 8), 012345},
        {"NoDigits", std::string(12, '\0'), 0},
        {"OnlySpaces", std::string(12, ' '), 0},
        {"StopsAtFirstNonOctal", "0001289     ", 012},
        {"PlusSign", "+17         ", 017},
        {"MinusNegatesModulo2To64", "-1          ", ~std::uint64_t{0}},
        {"Largest32BitValue", "37777777777 ", 0xFFFFFFFFu},
        {"FourGiB", "40000000000 ", 1ull << 32},
        {"FiveGiBInElevenDigitsAndZero", std::string("50000000000\0", 12), 5ull << 30},
        {"FiveGiBInElevenDigitsAndSpace", "50000000000 ", 5ull << 30},
        {"FiveGiBAfterALeadingSpace", " 50000000000", 5ull << 30},
        {"FiveGiBWithPlusSign", "+50000000000", 5ull << 30},
        {"TwelveDigitsWithoutTerminator", "077777777777", 077777777777},
        {"TwelveSevens", "777777777777", 0777777777777},
        {"Base256FormHoldsNoDigits", std::string("\x80\0\0\0\0\0\0\x01\0\0\0\0", 12), 0},
        {"DigitsRunningToTheFieldEnd", "000000000017", 017},
        {"HighByteIsNoSpace",
         "\xa0"
         "17         ",
         0},
        {"ValueBeyond64BitsSaturates", std::string(23, '7'), ~std::uint64_t{0}},
    };
    // Each field is passed with its full width, embedded zero bytes included, and the label marks
    // a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(ParseOctalField(c.field.data(), static_cast<int>(c.field.size())), c.value) << c.label;

    // The field's width bounds the read: digits just past it do not count.
    const char digits[] = "1234567";
    EXPECT_EQ(ParseOctalField(digits, 3), 0123u);
    // Three spaces fill the width; the 7 lies outside it, so no digit is read.
    EXPECT_EQ(ParseOctalField("   7", 3), 0u);
    // A width of 0 reads nothing and gives 0.
    EXPECT_EQ(ParseOctalField(digits, 0), 0u);
}

// Either form GNU tar writes a number in: octal text, or base 256 behind 0x80 (0xFF for a negative
// number); nothing where a base-256 value does not fit in a signed 64-bit number.
TEST(TarNumericField, ReadsOctalTextOrGnuBase256) {
    struct Case {
        const char* label;
        std::string field;
        std::optional<std::int64_t> value;
    };
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    // Base-256 fields are big-endian after the marker byte: in the five-GiB field, 0x01 0x40 0 0 0
    // form 0x140000000 = 5 × 2^30; 2^63 or more, or below -2^63, yields no value.
    const Case cases[] = {
        {"OctalFiveGiB", std::string("50000000000\0", 12), 5ll << 30},
        {"OctalTwelveDigits", "077777777777", 077777777777},
        {"OctalMinusIsNegative", "-1          ", -1},
        {"OctalWithoutDigits", std::string(12, '\0'), 0},
        {"Base256FiveGiB", std::string("\x80\0\0\0\0\0\0\x01\x40\0\0\0", 12), 5ll << 30},
        {"Base256NineGiB", std::string("\x80\0\0\0\0\0\0\x02\x40\0\0\0", 12), 9ll << 30},
        {"Base256Largest", std::string("\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", 12), largest},
        {"Base256Two63", std::string("\x80\0\0\0\x80\0\0\0\0\0\0\0", 12), std::nullopt},
        {"Base256Two64Plus10", std::string("\x80\0\0\x01\0\0\0\0\0\0\0\x0a", 12), std::nullopt},
        {"Base256MinusOne", std::string(12, '\xff'), -1},
        {"Base256Before1970", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x27\x95\xe4", 12), -14182940},
        {"Base256Smallest", std::string("\xff\xff\xff\xff\x80\0\0\0\0\0\0\0", 12), smallest},
        {"Base256BelowSmallest", std::string("\xff\xff\xff\xff\x7f\xff\xff\xff\xff\xff\xff\xff", 12),
         std::nullopt},
        {"Base256MinusTwo64Plus10", std::string("\xff\xff\xff\xff\0\0\0\0\0\0\0\x0a", 12), std::nullopt},
        {"Base256UidInEightBytes", std::string("\x80\0\0\0\0\x2d\xc6\xc0", 8), 3000000},
        {"OtherHighFirstByteHoldsNoDigits", std::string("\x81\0\0\0\0\0\0\x01", 8), 0},
    };
    // As in the octal test, each field is passed at its full width.
    for (const Case& c : cases)
        EXPECT_EQ(ParseNumericField(c.field.data(), static_cast<int>(c.field.size())), c.value) << c.label;
}

TEST(TarOctalField, SpacesAreTheSixWhiteSpaceBytes) {
    // Runs every byte as a signed char holds it, so high bytes such as 0xA0 arrive negative and
    // must not count as space; only the space and bytes 9 to 13 do.
    for (int byte = -128; byte < 128; ++byte) {
        const bool expected = byte == ' ' || (byte >= 9 && byte <= 13);
        EXPECT_EQ(IsOctalFieldSpace(byte), expected) << byte;
    }
}

class TarBuilt : public BuiltArchiveTest {
protected:
    // Scans in-memory archives as tar under the name built.tar.
    TarBuilt() : BuiltArchiveTest(ArchiveTar, "built.tar") {}
};

Bytes Zeros(std::size_t count) {
    return Bytes(count, 0);
}

// Writes text over the header at offset at, then seals it again so the edited block still passes
// the checksum; bytes past the text keep their old values.
Bytes WithField(Bytes header, std::size_t at, const std::string& text) {
    std::copy(text.begin(), text.end(), header.begin() + static_cast<long>(at));
    SealTarHeader(header);
    return header;
}

// A block without a single zero byte whose checksum still matches: its name is the whole block.
Bytes BlockWithoutZeroByte() {
    // Filled with 'x' so no byte is zero; the size field at 124 says 1, and the checksum field at
    // 148 is the only other part written.
    Bytes block(kTarBlock, 'x');
    std::copy_n("00000000001 ", 12, block.begin() + 124);
    // The eight checksum bytes count as spaces while the sum is taken, as tar's checksum rule
    // requires.
    std::fill(block.begin() + 148, block.begin() + 156, ' ');
    unsigned long sum = 0;
    for (unsigned char b : block)
        sum += b;
    char text[9];
    // A sum of 512 bytes is at most 130560, below 0777777, so six digits always fit; the leading 0
    // and the trailing space make the field's eight bytes.
    std::snprintf(text, sizeof text, "0%06lo ", sum); // seven digits and a space
    // snprintf also wrote a zero byte as text[8]; only the eight before it are copied, so the
    // block keeps no zero.
    std::copy_n(text, 8, block.begin() + 148);
    return block;
}

struct HeaderCase {
    const char* label;
    Bytes archive;
    std::vector<CapturedEntry> expected;
};

std::vector<HeaderCase> HeaderCases() {
    // 1024 zero bytes close each built archive.
    const Bytes tail = Zeros(1024);
    Bytes signedSum = TarHeader({"caf\xe9", 3});
    // Sealed with the flag that takes the sum over signed bytes, where 0xE9 counts as negative;
    // the engine refuses this header, so the case lists nothing.
    SealTarHeader(signedSum, true);
    const std::string hundred(100, 'a');
    const Bytes noZero = BlockWithoutZeroByte();
    // Expected entries read {name, compressed, uncompressed}. A name stops at the block's first
    // zero byte, not at the 100-byte field, hence the mode digits after a 100-byte name; a size
    // must be below the whole file's length, so a 2048-byte file refuses 2047 + 1 and lists 2047;
    // leading-space octal 12 reads as 10, and base-256 0x0258 as 600.
    return {
        {"PlainEntries",
         Concat({TarEntry("a.txt", Bytes(10, 'a')), TarEntry("b.txt", Bytes(600, 'b')), tail}),
         {{"a.txt", 0, 10}, {"b.txt", 0, 600}}},
        {"NameOfHundredBytesRunsIntoTheMode",
         Concat({TarEntry(hundred, Bytes(3, 'x')), tail}),
         {{hundred + "0000644", 0, 3}}},
        {"NameWithoutZeroByteIsTheWholeBlock",
         Concat({noZero, Zeros(512), tail}),
         {{std::string(noZero.begin(), noZero.end()), 0, 1}}},
        {"HighNameBytesBecomeCharactersOfTheSameValue",
         Concat({TarEntry("caf\xe9\xff", Bytes(2, 'x')), tail}),
         {{"caf\xc3\xa9\xc3\xbf", 0, 2}}},
        {"EntriesOfSizeZeroAreNotListed",
         Concat({TarEntry("dir/", {}, '5'), TarEntry("empty", {}), TarEntry("link", {}, '2'),
                 TarEntry("c", Bytes(1)), tail}),
         {{"c", 0, 1}}},
        {"LongNameBlockIsPassedOver",
         Concat({TarEntry("././@LongLink", Bytes(700, 'n'), 'L'), TarEntry("short", Bytes(5, 's')), tail}),
         {{"short", 0, 5}}},
        {"SignedChecksumWithHighBytesDoesNotMatch", Concat({signedSum, Bytes(512, 'x'), tail}), {}},
        {"SizeFieldWithLeadingSpaces",
         Concat({WithField(TarHeader({"s", 0}), 124, "      12   "), Bytes(512, 'x'), tail}),
         {{"s", 0, 10}}},
        {"Base256SizeIsRead",
         Concat({WithField(TarHeader({"b256", 0}), 124, std::string("\x80\0\0\0\0\0\0\0\0\0\x02\x58", 12)),
                 Bytes(600, 'x'), Zeros(424), tail}),
         {{"b256", 0, 600}}},
        {"Base256SizeBeyondTheFileIsRefused",
         Concat({WithField(TarHeader({"big", 0}), 124, "\x80\x01\x02"), Bytes(512, 'x'), tail}),
         {}},
        // read modulo 2^64, each of these would be a size of 10
        {"NegativeBase256SizeIsRefused",
         Concat({WithField(TarHeader({"neg", 0}), 124, std::string("\xff\xff\xff\xff\0\0\0\0\0\0\0\x0a", 12)),
                 Bytes(512, 'x'), tail}),
         {}},
        {"Base256SizeBeyond64BitsIsRefused",
         Concat({WithField(TarHeader({"wide", 0}), 124, std::string("\x80\0\0\x01\0\0\0\0\0\0\0\x0a", 12)),
                 Bytes(512, 'x'), tail}),
         {}},
        {"SizeOfFourGiBInAShortFileIsRefused",
         Concat({WithField(TarHeader({"huge", 0}), 124, "40000000000"), Bytes(512, 'x'), tail}),
         {}},
        {"SizeNotBelowTheFileLengthIsRefused", Concat({TarHeader({"long", 2048}), Zeros(1536)}), {}},
        {"SizeJustBelowTheFileLengthIsListed",
         Concat({TarHeader({"fits", 2047}), Zeros(1536)}),
         {{"fits", 0, 2047}}},
        {"GarbageBetweenEntriesIsCrossed",
         Concat({TarEntry("a", Bytes(1)), RandomBytes(3001, 5), TarEntry("b", Bytes(2)), tail}),
         {{"a", 0, 1}, {"b", 0, 2}}},
    };
}

// Each case is scanned on its own; listed or not, every one must walk to the end.
TEST_F(TarBuilt, HeaderRules) {
    for (const HeaderCase& c : HeaderCases()) {
        SCOPED_TRACE(c.label);
        const ScanCapture scan = Scan(c.archive);
        EXPECT_EQ(scan.entries, c.expected);
        ExpectCompleteWalk(scan);
    }
}

TEST_F(TarBuilt, LongNameBlockBelongsToTheHeaderRightAfterIt) {
    const Bytes longName = TarEntry("././@LongLink", Bytes(700, 'n'), 'L'); // 512 + 1024 bytes
    // Offsets: the first long name at 0, short at 1536, next at 2560, the second long name at
    // 3584, 100 zero bytes, then apart at 5220.
    const Bytes archive = Concat({longName, TarEntry("short", Bytes(5, 's')), TarEntry("next", Bytes(1)),
                                  longName, Zeros(100), TarEntry("apart", Bytes(1)), Zeros(1024)});
    LocationRecorder recorder;
    const ScanCapture scan = Scan(archive);
    ASSERT_EQ(scan.entries.size(), 3u);
    ASSERT_EQ(recorder.locations.size(), 3u);
    EXPECT_EQ(recorder.locations[0].headerOffset, 0);
    // The located header spans the long-name header, its 1024 name bytes and short's own header:
    // 512 + 1024 + 512 = 2048.
    EXPECT_EQ(recorder.locations[0].headerSize, 2048);
    EXPECT_EQ(recorder.locations[0].dataOffset, 2048);
    // next has no long-name block before it, so its header is one block.
    EXPECT_EQ(recorder.locations[1].headerOffset, 2560);
    EXPECT_EQ(recorder.locations[1].headerSize, 512);
    // Damage between a long-name block and a header breaks their bond.
    EXPECT_EQ(recorder.locations[2].headerOffset, 3584 + 1536 + 100);
    // The 100 bytes cut the second long name off, so apart is located by its own block alone.
    EXPECT_EQ(recorder.locations[2].headerSize, 512);
}

// Crossing damage sends one progress message per byte position tried, each the permille of the
// position, and tries a block only while at least one byte of the stretch lies after it.
TEST_F(TarBuilt, EveryPositionTriedSendsItsProgress) {
    const std::size_t length = 3000;
    const ScanCapture scan = Scan(RandomBytes(length, 8));
    std::vector<long long> expected;
    // A position q is tried only while q + 512 < 3000, so q runs 0 to 2487: 2488 messages, then
    // 1000.
    for (std::size_t q = 0; q + 512 < length; ++q)
        expected.push_back(static_cast<long long>(Permille(static_cast<LONGLONG>(q), length)));
    expected.push_back(1000);
    EXPECT_EQ(scan.progress, expected);
    // Finding nothing still counts as a complete walk.
    EXPECT_EQ(scan.result, TRUE);
}

TEST_F(TarBuilt, HeaderInTheLastBlockOfTheStretchIsNotRead) {
    // 100 + 512 = 612 bytes: the header ends on the file's last byte, so no block has a byte after
    // it and nothing is read.
    const Bytes archive = Concat({Zeros(100), TarHeader({"last", 1})});
    EXPECT_TRUE(Scan(archive).entries.empty());
    // One more byte lets position 100 be tried; size 1 is below the length 613, so the entry is
    // listed.
    const ScanCapture scan = Scan(Concat({archive, Zeros(1)}));
    EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{{"last", 0, 1}}));
}

// Data is passed over in 1 MiB moves, each announced by the permille of the data's first byte.
TEST_F(TarBuilt, DataIsPassedOverInMovesOfOneMebibyte) {
    const std::size_t size = 2 * MiB + 1000;
    const Bytes archive = Concat({TarEntry("big", Bytes(size, 'b')), Zeros(1)});
    const auto length = static_cast<LONGLONG>(archive.size());
    const ScanCapture scan = Scan(archive);
    EXPECT_EQ(scan.entries, (std::vector<CapturedEntry>{{"big", 0, static_cast<long long>(size)}}));
    // Each move reports the permille of offset 512, where the data begins, not of how far it has
    // got.
    const auto data = static_cast<long long>(Permille(512, length));
    // The try at 0 sends 0, the two whole MiB in 2 MiB + 1000 give two moves, and the single byte
    // after the padded data leaves no block to try before 1000.
    EXPECT_EQ(scan.progress, (std::vector<long long>{0, data, data, 1000}));
    // entries and progress in the order sent: the try, the entry, the two moves, the end
    EXPECT_EQ(scan.order, (std::vector<long long>{-1, 0, -1 - data, -1 - data, -1001}));
}

TEST_F(TarBuilt, StopEndsTheWalkWithOneAndTheFinalProgress) {
    const Bytes archive =
        Concat({TarEntry("big", Bytes(3 * MiB, 'b')), TarEntry("after", Bytes(4)), Zeros(1024)});
    // The permille of offset 512, the big entry's first data byte, which each of its moves
    // announces.
    const auto data = static_cast<long long>(Permille(512, static_cast<LONGLONG>(archive.size())));
    struct Case {
        long long stopAfter;
        std::vector<CapturedEntry> entries;
        std::vector<long long> progress;
    };
    // stopAfter counts messages before the stop is set: 0 leaves only the 1000; at 2 the stop
    // comes with the entry, yet one move still runs; after is never listed and result stays TRUE.
    const Case cases[] = {
        {0, {}, {1000}},
        {2, {{"big", 0, 3 * MiB}}, {0, data, 1000}}, // stopped by the entry: one move, then the end
        {3, {{"big", 0, 3 * MiB}}, {0, data, 1000}}, // stopped by the first move's progress
        {4, {{"big", 0, 3 * MiB}}, {0, data, data, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        ScanOptions options;
        options.stopAfter = c.stopAfter;
        const ScanCapture scan = Scan(archive, options);
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(scan.entries, c.entries);
        EXPECT_EQ(scan.progress, c.progress);
    }
}

// A stop noticed before the first byte of a block's sum cuts the sum short: the block is not valid
// and the walk ends, so a stop never lists a block that the full scan does not. A cut sum of 0 once
// matched a checksum field without digits.
TEST_F(TarBuilt, StopBeforeTheSumListsNothingTheFullScanDoesNot) {
    // Apart from its checksum field of zero bytes, which holds no digits, a valid header; a sum
    // cut short at 0 would match it.
    Bytes zeroChecksum = TarHeader({"zero", 5});
    std::fill(zeroChecksum.begin() + 148, zeroChecksum.begin() + 156, 0);
    Bytes junk(kTarBlock, 0);
    const std::string name = "JUNK-REPORTED-ON-STOP";
    std::copy(name.begin(), name.end(), junk.begin());
    // A junk block: a name, size 6 and a checksum field of letters, which also holds no digits.
    std::copy_n("00000000006", 11, junk.begin() + 124);
    std::copy_n("ZZZZZZZZ", 8, junk.begin() + 148);
    Bytes junkCopies;
    // Eight junk blocks, 4096 bytes, which the walk crosses position by position.
    for (int i = 0; i < 8; ++i)
        junkCopies.insert(junkCopies.end(), junk.begin(), junk.end());
    struct Case {
        const char* label;
        Bytes archive;
        long long stopAfter; // cleared by the progress message of this try
    };
    // 513 messages are the tries at positions 0 to 512, so the stop lands as the walk reaches the
    // second junk block.
    const Case cases[] = {
        {"ChecksumFieldOfZerosAtTheFirstTry", Concat({zeroChecksum, Bytes(512, 'z'), Zeros(1024)}), 1},
        {"JunkAtTheFirstTry", junkCopies, 1},
        {"JunkAfterAWalkOfOneBlock", junkCopies, 513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ScanCapture full = Scan(c.archive);
        EXPECT_TRUE(full.entries.empty());
        ASSERT_GT(full.progress.size(), static_cast<std::size_t>(c.stopAfter));
        ScanOptions options;
        options.stopAfter = c.stopAfter;
        const ScanCapture stopped = Scan(c.archive, options);
        EXPECT_EQ(stopped.result, TRUE);
        EXPECT_TRUE(stopped.entries.empty());
        // The stopped scan must send exactly the full scan's first stopAfter messages, then 1000,
        // and list nothing.
        std::vector<long long> expected(full.progress.begin(), full.progress.begin() + c.stopAfter);
        expected.push_back(1000);
        EXPECT_EQ(stopped.progress, expected);
    }
}

TEST_F(TarBuilt, RangeUsesSignedComparisons) {
    const Bytes a = TarEntry("a", Bytes(1000, 'a'));
    const Bytes b = TarEntry("b", Bytes(1000, 'b'));
    const Bytes archive = Concat({a, b, TarEntry("c", Bytes(1000, 'c')), Zeros(1024)});
    // Each entry takes 512 + 1024 bytes, so L = 3 × 1536 + 1024 = 5632 and b spans 1536 to 3072.
    const auto L = static_cast<LONGLONG>(archive.size());
    const auto startB = static_cast<LONGLONG>(a.size());
    const auto endB = startB + static_cast<LONGLONG>(b.size());
    struct Case {
        LONGLONG r0, r1;
        std::vector<std::string> names;
    };
    // As traced here: 0, 0 covers the whole file; an end at or below the start, or past L, runs to
    // the file's end; a start of -1 begins at 0; ending 512 bytes after b's header leaves no byte
    // after its block, so b is not read; L + 5, 0 covers everything while L, 0 covers nothing.
    const Case cases[] = {
        {0, 0, {"a", "b", "c"}},       {startB, endB + 1, {"b"}},   {startB, startB + 512, {}},
        {startB, startB + 513, {"b"}}, {-1, endB + 1, {"a", "b"}},  {startB, 3, {"b", "c"}},
        {startB, L + 1, {"b", "c"}},   {L + 5, 0, {"a", "b", "c"}}, {L, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.r0) + ", " + std::to_string(c.r1));
        ScanOptions options;
        options.rangeStart = c.r0;
        options.rangeEnd = c.r1;
        const ScanCapture scan = Scan(archive, options);
        std::vector<std::string> names;
        for (const CapturedEntry& e : scan.entries)
            names.push_back(e.name);
        EXPECT_EQ(names, c.names);
        ExpectCompleteWalk(scan);
    }

    // Inside a range the progress values run from about start/L to about end/L.
    ScanOptions inside;
    inside.rangeStart = startB;
    inside.rangeEnd = endB + 600;
    // A file of L zero bytes holds no header anywhere, so every position inside the range is
    // tried.
    const ScanCapture scan = Scan(Concat({Zeros(static_cast<std::size_t>(L))}), inside);
    ASSERT_GE(scan.progress.size(), 2u);
    EXPECT_EQ(scan.progress.front(), static_cast<long long>(Permille(startB, L)));
    // The last try sits at end - 513, the last position with a byte after its block inside the
    // range; 1000 follows it.
    EXPECT_EQ(scan.progress[scan.progress.size() - 2], static_cast<long long>(Permille(endB + 600 - 513, L)));
}

// An entry of 4 GiB or more in a sparse file: its size is read whole, from octal text up to 8 GiB and
// from GNU tar's base 256 above; the walk passes over the data and its padding in 1 MiB moves and
// finds the entry right after it. The walk is stopped after far more messages than it needs, so that
// one crawling through the data byte by byte is cut short instead of sending billions.
TEST_F(TarBuilt, EntriesOfFourGiBAndMoreArePassedOverInMoves) {
    struct Case {
        const char* label;
        std::string sizeField;
        unsigned long long size;
    };
    // Octal 50000001750 is 5 GiB + 01750 = 5 GiB + 1000; the base-256 tail 0x02 0x40 0 0 0x01
    // reads 9 GiB + 1.
    const Case cases[] = {
        {"FourGiBInOctal", "40000000000", 1ull << 32},
        {"FiveGiBAndPaddingInOctal", "50000001750", (5ull << 30) + 1000},
        {"NineGiBInBase256", std::string("\x80\0\0\0\0\0\0\x02\x40\0\0\x01", 12), (9ull << 30) + 1},
    };
    const std::string path = dir / "huge.tar";
    const Bytes after = TarEntry("after", Bytes(1, 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(path, WithField(TarHeader({"huge", 0}), 124, c.sizeField));
        // The next header's offset: the huge header, then its data rounded up to whole blocks; for
        // 5 GiB + 1000 that is 512 + 5 GiB + 1024.
        const unsigned long long next = 512 + (c.size + 511) / 512 * 512;
        const int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Only the header and the after entry are written; the bytes between stay a hole in the
        // sparse file.
        ASSERT_EQ(::pwrite(fd, after.data(), after.size(), static_cast<off_t>(next)),
                  static_cast<ssize_t>(after.size()));
        // 600 bytes after the after entry give 88 tries, the positions q with q + 512 < 600.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(next + after.size() + 600)), 0);
        ::close(fd);

        LocationRecorder recorder;
        ScanOptions options;
        // Far above the roughly 4200 to 9300 messages a correct walk of these cases sends.
        options.stopAfter = 100000;
        const ScanCapture scan = CaptureScan(ArchiveTar, path, options);
        EXPECT_EQ(scan.entries,
                  (std::vector<CapturedEntry>{{"huge", 0, static_cast<long long>(c.size)}, {"after", 0, 1}}));
        ExpectCompleteWalk(scan);
        // the first try, a move per whole MiB, the second try, 88 tries over the last 600 bytes, the end
        EXPECT_EQ(scan.progress.size(), 1 + c.size / MiB + 1 + 88 + 1);
        ASSERT_EQ(recorder.locations.size(), 2u);
        // The size reaches the location whole, not cut to 32 bits.
        EXPECT_EQ(recorder.locations[0].dataSize, static_cast<LONGLONG>(c.size));
        // after sits exactly at the rounded offset, so the moves and padding must add up to it.
        EXPECT_EQ(recorder.locations[1].headerOffset, static_cast<LONGLONG>(next));
    }
    ::unlink(path.c_str());
}

TEST(TarBadInput, UnopenableOrEmptyFilesGiveZeroAndNoMessage) {
    // Same check as for the other engines, with a small tar entry as sample content.
    ExpectUnreadableInputGivesZeroAndNoMessage(ArchiveTar, ".tar", TarEntry("a", Bytes(600, 'a')));
}

TEST(TarScanTool, RunsTheTarEngine) {
    TempDir dir;
    WriteBytes(dir / "a.tar", Concat({TarEntry("one.txt", Bytes(7, 'x')), Zeros(1024)}));
    // Runs the scan tool built with the tests on a 2048-byte archive, its output redirected to
    // out.txt, and expects exit code 0.
    ASSERT_EQ(RunIn(dir.path(), std::string(OSTREVIN_SCAN_TOOL) + " --kind tar a.tar > out.txt"), 0);
    const Bytes out = ReadBytes(dir / "out.txt");
    // 514 messages: the try at 0, then 512 tries over the closing zero bytes (positions 1024 to
    // 1535, each with a byte after its block), then 1000; 7 bytes of data make no move.
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "{\"entry\":\"one.txt\",\"compressed\":0,\"uncompressed\":7}\n"
              "{\"result\":1,\"entries\":1,\"progress_messages\":514,\"last_progress\":1000}\n");
}

// Cutting an archive anywhere, or changing bytes anywhere, never crashes the walk or reads outside
// its buffers (the sanitizer build runs this too), and never lists more than the archive holds.
TEST(TarRobustness, TruncationSweepAndRandomDamage) {
    TempDir dir;
    // The same bytes on every run, so the damage is the same too.
    ASSERT_EQ(RunIn(dir.path(),
                    "mkdir t && seq 1 2000 > t/a && seq 1 30 > t/b && : > t/c && " + FixedTar("-cf s.tar t")),
              0);
    const Bytes intact = ReadBytes(dir / "s.tar");
    // The empty file t/c gives no entry, so this count is the most any damaged copy may list.
    const std::size_t total = ExpectedTarEntries(ListTarMembers(dir / "s.tar")).size();
    // Each damaged copy is written to damaged.tar before the callback scans that path.
    ForEachCutAndDamagedCopy(intact, dir / "damaged.tar", 250, 150, [&](const DamagedCopy& copy) {
        const ScanCapture scan = CaptureScan(ArchiveTar, dir / "damaged.tar");
        EXPECT_LE(scan.entries.size(), total);
        // Only an empty copy answers FALSE; any other must walk to the end and finish on 1000.
        EXPECT_EQ(scan.result, copy.size > 0 ? TRUE : FALSE);
        if (copy.size > 0) {
            EXPECT_EQ(scan.progress.back(), 1000);
        }
    });
}

} // namespace
