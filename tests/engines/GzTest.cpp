#include "engines/ArchiveKinds.h"
#include "engines/GzToTar.h"
#include "support/TarSupport.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <zlib.h>

using namespace testing_support;

namespace {

constexpr std::size_t MiB = 1 << 20;

constexpr unsigned char kHeaderCrc = 0x02;
constexpr unsigned char kExtra = 0x04;
constexpr unsigned char kName = 0x08;
constexpr unsigned char kComment = 0x10;

Bytes Text(std::size_t lines, const std::string& word) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i)
        text += word + " " + std::to_string(i) + "\n";
    return Bytes(text.begin(), text.end());
}

bool StartsWith(const Bytes& bytes, const Bytes& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Where needle first occurs in haystack at or after from, or npos.
std::size_t Find(const Bytes& haystack, const Bytes& needle, std::size_t from = 0) {
    if (from > haystack.size())
        return std::string::npos;
    const auto it =
        std::search(haystack.begin() + static_cast<long>(from), haystack.end(), needle.begin(), needle.end());
    return it == haystack.end() ? std::string::npos : static_cast<std::size_t>(it - haystack.begin());
}

// The one file the TAR.GZ scan left in its working folder.
std::string LeftTarFile(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().string());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files.front();
}

// Memory for the inflaters that runs out after a number of allocations.
class ScarceInflateMemory {
public:
    explicit ScarceInflateMemory(int allowed) : m_allowed(allowed) {
        SetRawInflateMemory(&Alloc, &Free, this);
    }
    ~ScarceInflateMemory() { SetRawInflateMemory(nullptr, nullptr, nullptr); }

private:
    static voidpf Alloc(voidpf opaque, uInt items, uInt size) {
        auto* self = static_cast<ScarceInflateMemory*>(opaque);
        if (self->m_calls++ >= self->m_allowed)
            return nullptr;
        return std::calloc(items, size);
    }
    static void Free(voidpf, voidpf address) { std::free(address); }

    int m_allowed;
    int m_calls = 0;
};

class GzStep : public ::testing::Test {
protected:
    // Runs the GZ step alone, from gz to the TAR path, with its progress captured.
    ScanCapture Inflate(const std::string& gz, const std::string& tarPath, long long stopAfter = -1) {
        return CaptureMessages(
            [&](HWND notify) {
                tar engine;
                engine.m_hWndNotify = notify;
                return tar::GzToTar(&engine, CString::FromUtf8(gz), CString::FromUtf8(tarPath));
            },
            stopAfter);
    }
    // Inflates bytes written as a gzip file; returns what the TAR file holds.
    Bytes InflateBytes(const Bytes& gz, ScanCapture* capture = nullptr) {
        WriteBytes(dir / "in.gz", gz);
        const ScanCapture scan = Inflate(dir / "in.gz", dir / "out.tar");
        if (capture)
            *capture = scan;
        return ReadBytes(dir / "out.tar");
    }
    // One gzip member of content as gzip writes it without a name: flags 0.
    Bytes Gzip(const Bytes& content) {
        WriteBytes(dir / "plain", content);
        EXPECT_EQ(RunIn(dir.path(), FixedGzip("-c plain > plain.gz")), 0);
        return ReadBytes(dir / "plain.gz");
    }
    // name.tgz made by tar and gzip from what is given, the same bytes on every run, and name.tar beside
    // it made by "gzip -dc".
    std::string GzipTar(const std::string& name, const std::string& what) {
        EXPECT_EQ(RunIn(dir.path(),
                        FixedTarGz(name + ".tgz", what) + " && gzip -dc " + name + ".tgz > " + name + ".tar"),
                  0);
        return dir / (name + ".tgz");
    }
    TempDir dir;
};

// A gzip member whose header carries the optional fields that the flags announce.
Bytes WithHeaderFields(const Bytes& member, unsigned char flags, const Bytes& fields) {
    Bytes out(member.begin(), member.begin() + 10);
    out[3] = flags;
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), member.begin() + 10, member.end());
    return out;
}

TEST_F(GzStep, SoundTarGzGivesWhatGzipGivesAndTheScanListsEveryFile) {
    MakeSampleTree(dir.path(), true);
    const std::string tgz = GzipTar("sound", "tree");
    const Bytes expectedTar = ReadBytes(dir / "sound.tar");
    const std::vector<CapturedEntry> expected = ExpectedTarEntries(ListTarMembers(dir / "sound.tar"));

    ScanOptions options;
    options.workDir = dir / "work";
    ASSERT_EQ(RunIn(dir.path(), "mkdir -m 700 work"), 0);
    const ScanCapture scan = CaptureScan(ArchiveTarGz, tgz, options);
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.entries, expected);
    ASSERT_FALSE(scan.progress.empty());
    EXPECT_EQ(scan.progress.back(), 1000);
    EXPECT_GE(std::count(scan.progress.begin(), scan.progress.end(), 1000),
              2); // the step's end, the scan's end

    const std::string left = LeftTarFile(options.workDir);
    EXPECT_TRUE(std::filesystem::path(left).filename().string().starts_with("Tmp"));
    EXPECT_EQ(std::filesystem::path(left).extension(), ".tar");
    EXPECT_TRUE(StartsWith(ReadBytes(left), expectedTar));
}

// Progress follows the input's read position: one value per pass, in steps of 1 MiB blocks.
TEST_F(GzStep, ProgressFollowsTheBlocksRead) {
    WriteBytes(dir / "r.bin", RandomBytes(3 * MiB + 5000, 7));
    ASSERT_EQ(RunIn(dir.path(), FixedGzip("-c r.bin > r.gz")), 0);
    const auto length = static_cast<LONGLONG>(ReadBytes(dir / "r.gz").size());
    const ScanCapture scan = Inflate(dir / "r.gz", dir / "out.tar");
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_TRUE(StartsWith(ReadBytes(dir / "out.tar"), ReadBytes(dir / "r.bin")));
    ASSERT_GE(scan.progress.size(), 3 * MiB / 65536);
    EXPECT_EQ(scan.progress.back(), 1000);
    for (std::size_t i = 0; i + 1 < scan.progress.size(); ++i) {
        const long long p = scan.progress[i];
        bool atABlockEnd = p == static_cast<long long>(Permille(length, length));
        for (LONGLONG k = 1; k * static_cast<LONGLONG>(MiB) < length; ++k)
            atABlockEnd =
                atABlockEnd || p == static_cast<long long>(Permille(k * static_cast<LONGLONG>(MiB), length));
        EXPECT_TRUE(atABlockEnd) << p;
    }
    EXPECT_TRUE(std::is_sorted(scan.progress.begin(), scan.progress.end()));
}

TEST(GzHeaderSkip, SkipsWhatTheFlagsAnnounceAndNeverPastTheInput) {
    struct Case {
        const char* label;
        Bytes header;
        std::size_t skipped;
    };
    auto fixed = [](unsigned char flags, unsigned char first = 0x1f, unsigned char second = 0x8b) {
        return Bytes{first, second, 8, flags, 0, 0, 0, 0, 0, 3};
    };
    const Bytes extra258 = Concat({Bytes{0x02, 0x01}, Bytes(258, 'e')});
    const Bytes name = {'n', 'a', 'm', 'e', 0};
    const Bytes comment = {'a', ' ', 'n', 'o', 't', 'e', 0};
    const Case cases[] = {
        {"NoFlags", fixed(0), 10},
        {"ExtraOf258Bytes", Concat({fixed(kExtra), extra258}), 10 + 2 + 258},
        {"Name", Concat({fixed(kName), name}), 15},
        {"NameAndComment", Concat({fixed(kName | kComment), name, comment}), 22},
        {"NameCommentAndHeaderCrc",
         Concat({fixed(kName | kComment | kHeaderCrc), name, comment, {0xAB, 0xCD}}), 24},
        {"EveryField",
         Concat(
             {fixed(kExtra | kName | kComment | kHeaderCrc), {3, 0, 'x', 'y', 'z'}, name, comment, {1, 2}}),
         29},
        {"MagicAndMethodAreNotTested", Concat({fixed(kName, 'P', 'K'), name}), 15},
        {"ReservedFlagsAreIgnored", fixed(0xE0), 10},
    };
    const Bytes body = {'B', 'O', 'D', 'Y'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.header.size(), c.skipped);
        Bytes input = Concat({c.header, body});
        z_stream stream{};
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(input.size());
        SkipGzipHeader(&stream);
        EXPECT_EQ(stream.next_in, input.data() + c.skipped);
        EXPECT_EQ(stream.avail_in, body.size());
    }

    // Headers that run past the input leave none of it.
    const Bytes shortInputs[] = {
        Bytes{0x1f, 0x8b, 8, kName, 0, 0, 0},                  // fewer than the 10 fixed bytes
        Concat({fixed(kExtra), {0x05}}),                       // the extra length cut in half
        Concat({fixed(kExtra), {100, 0}, Bytes(20, 'e')}),     // the extra field cut short
        Concat({fixed(kName), Bytes(30, 'n')}),                // a name without its zero byte
        Concat({fixed(kComment | kHeaderCrc), {'c', 0}, {1}}), // the header CRC cut in half
        Bytes{},
    };
    for (const Bytes& input : shortInputs) {
        Bytes copy = input;
        z_stream stream{};
        stream.next_in = copy.data();
        stream.avail_in = static_cast<uInt>(copy.size());
        SkipGzipHeader(&stream);
        EXPECT_EQ(stream.avail_in, 0u) << input.size();
        EXPECT_EQ(stream.next_in, copy.data() + copy.size());
    }
}

// What a raw inflater set up afresh makes of count bytes in its first call: its result, and how many
// bytes it wrote.
std::pair<int, uInt> FirstInflate(const Bytes& input, uInt count) {
    z_stream stream;
    EXPECT_TRUE(InitRawInflate(&stream, input.data(), count));
    Bytes out(65536);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&stream, Z_NO_FLUSH);
    const uInt written = static_cast<uInt>(out.size()) - stream.avail_out;
    inflateEnd(&stream);
    return {result, written};
}

// Bits as deflate packs them: from the least significant bit of each byte on.
class DeflateBits {
public:
    DeflateBits& Put(unsigned value, int count) {
        for (int i = 0; i < count; ++i, ++m_at) {
            if (m_at % 8 == 0)
                m_bytes.push_back(0);
            m_bytes.back() |= static_cast<unsigned char>(((value >> i) & 1u) << (m_at % 8));
        }
        return *this;
    }
    // Whole bytes from the next byte boundary on, as a stored block's lengths follow its header.
    DeflateBits& AlignedBytes(std::initializer_list<unsigned char> bytes) {
        m_at = (m_at + 7) / 8 * 8;
        m_bytes.insert(m_bytes.end(), bytes);
        m_at += 8 * bytes.size();
        return *this;
    }
    // A dynamic block header: HLIT, HDIST, then the code-length code's lengths (HCLEN + 4 of them).
    static DeflateBits Dynamic(unsigned hlit, unsigned hdist, std::initializer_list<unsigned> lengths) {
        DeflateBits bits;
        bits.Put(0, 1).Put(2, 2).Put(hlit, 5).Put(hdist, 5).Put(static_cast<unsigned>(lengths.size() - 4), 4);
        for (const unsigned length : lengths)
            bits.Put(length, 3);
        return bits;
    }
    Bytes Done() const { return m_bytes; }

private:
    Bytes m_bytes;
    std::size_t m_at = 0;
};

// A trial start is ruled out only where inflate's first call would fail before writing anything, and
// each rule does rule out what it names once the header is whole in the input, and nothing before.
TEST(GzTrialStart, RuledOutExactlyWhereTheFirstBlockHeaderFails) {
    struct Case {
        const char* label;
        Bytes header;
        uInt wholeFrom; // the count of bytes from which the header is whole (0: never ruled out)
    };
    const Case cases[] = {
        {"ReservedBlockType", DeflateBits().Put(1, 1).Put(3, 2).Done(), 1},
        {"StoredLengthsDisagree", DeflateBits().Put(0, 1).Put(0, 2).AlignedBytes({5, 0, 0xFA, 0xFE}).Done(),
         5},
        {"StoredLengthsAgree", DeflateBits().Put(0, 1).Put(0, 2).AlignedBytes({5, 0, 0xFA, 0xFF}).Done(), 0},
        {"FixedCodes", DeflateBits().Put(1, 1).Put(1, 2).Done(), 0},
        {"TooManyLengthSymbols", DeflateBits::Dynamic(30, 0, {1, 1, 0, 0}).Done(), 3},
        {"TooManyDistanceSymbols", DeflateBits::Dynamic(0, 30, {1, 1, 0, 0}).Done(), 3},
        {"CodeLengthCodeOverSubscribed", DeflateBits::Dynamic(0, 0, {1, 1, 1, 0}).Done(), 4},
        {"CodeLengthCodeIncomplete", DeflateBits::Dynamic(0, 0, {1, 0, 0, 0}).Done(), 4},
        {"LongCodeLengthCodeIncomplete",
         DeflateBits::Dynamic(29, 29, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}).Done(), 10},
        {"CodeLengthCodeComplete", DeflateBits::Dynamic(0, 0, {1, 2, 2, 0}).Done(), 0},
        {"CodeLengthCodeEmpty", DeflateBits::Dynamic(0, 0, {0, 0, 0, 0}).Done(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes input = Concat({c.header, RandomBytes(64, 5)});
        for (uInt count = 1; count <= 16; ++count) {
            const bool ruledOut = CannotStartDeflateBlock(input.data(), count);
            EXPECT_EQ(ruledOut, c.wholeFrom != 0 && count >= c.wholeFrom) << count;
            if (ruledOut) {
                EXPECT_EQ(FirstInflate(input, count), std::make_pair(Z_DATA_ERROR, 0u)) << count;
            } else if (count < c.wholeFrom) { // inflate waits for the rest of the header
                EXPECT_EQ(FirstInflate(input, count).first, Z_OK) << count;
            }
        }
    }

    // Random starts, as a damaged stretch offers them: every one ruled out fails as inflate fails.
    int ruledOut = 0;
    const Bytes noise = RandomBytes(200000, 31);
    for (std::size_t at = 0; at + 40 <= noise.size(); ++at) {
        const uInt count = 1 + static_cast<uInt>(at % 40);
        if (!CannotStartDeflateBlock(noise.data() + at, count))
            continue;
        ++ruledOut;
        const Bytes input(noise.begin() + static_cast<long>(at),
                          noise.begin() + static_cast<long>(at) + count);
        ASSERT_EQ(FirstInflate(input, count), std::make_pair(Z_DATA_ERROR, 0u)) << at;
    }
    EXPECT_GT(ruledOut, 100000); // most random starts are ruled out without an inflater
}

// Members with the optional header fields that gzip itself does not write: decoding starts right behind
// them.
TEST_F(GzStep, OptionalHeaderFieldsAreSkipped) {
    const Bytes content = Text(5000, "optional");
    const Bytes member = Gzip(content);
    struct Case {
        const char* label;
        unsigned char flags;
        Bytes fields;
    };
    const Case cases[] = {
        {"Extra", kExtra, Concat({Bytes{0x02, 0x01}, Bytes(258, 0)})},
        {"NameAndComment", kName | kComment, Bytes{'f', '.', 't', 'a', 'r', 0, 'h', 'i', 0}},
        {"NameCommentAndHeaderCrc", kName | kComment | kHeaderCrc, Bytes{'f', 0, 'c', 0, 0x12, 0x34}},
        {"EveryField", kExtra | kName | kComment | kHeaderCrc, Bytes{1, 0, 0xFF, 'f', 0, 'c', 0, 0x12, 0x34}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScanCapture scan;
        const Bytes out = InflateBytes(WithHeaderFields(member, c.flags, c.fields), &scan);
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_TRUE(StartsWith(out, content));
        EXPECT_EQ(scan.progress.back(), 1000);
    }
}

// Both members in the file's last block: the restart behind the first one skips its trailer and the
// second one's header, and both are written, one after the other.
TEST_F(GzStep, SecondMemberInTheLastBlockIsReached) {
    const Bytes first = Text(3000, "first");
    const Bytes second = Text(3000, "second");
    ScanCapture scan;
    const Bytes out = InflateBytes(Concat({Gzip(first), Gzip(second)}), &scan);
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_TRUE(StartsWith(out, Concat({first, second})));
}

// Members whose ends lie before the file's last block: each one follows the one before it, whole.
TEST_F(GzStep, MembersBeforeTheLastBlockFollowOneAnother) {
    const Bytes parts[] = {RandomBytes(300000, 11), RandomBytes(300000, 12), RandomBytes(MiB, 13)};
    const Bytes out = InflateBytes(Concat({Gzip(parts[0]), Gzip(parts[1]), Gzip(parts[2])}));
    EXPECT_TRUE(StartsWith(out, Concat({parts[0], parts[1], parts[2]})));
}

// The optional fields of a gzip member header, as the flags byte announces them.
struct HeaderFields {
    std::optional<Bytes> extra = {}; // written behind its 16-bit length
    std::optional<std::string> name = {};
    std::optional<std::string> comment = {};
    bool headerCrc = false; // the low 16 bits of the CRC-32 of the header before it, as gzip checks it
};

// A gzip member as Gzip makes it, its header given the fields.
Bytes WithHeader(const Bytes& member, const HeaderFields& h) {
    Bytes out(member.begin(), member.begin() + 10);
    out[3] = static_cast<unsigned char>((h.extra ? kExtra : 0) | (h.name ? kName : 0) |
                                        (h.comment ? kComment : 0) | (h.headerCrc ? kHeaderCrc : 0));
    if (h.extra) {
        out.push_back(static_cast<unsigned char>(h.extra->size()));
        out.push_back(static_cast<unsigned char>(h.extra->size() >> 8));
        out.insert(out.end(), h.extra->begin(), h.extra->end());
    }
    for (const std::optional<std::string>& text : {h.name, h.comment}) {
        if (text) {
            out.insert(out.end(), text->begin(), text->end());
            out.push_back(0);
        }
    }
    if (h.headerCrc) {
        const uLong crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
        out.push_back(static_cast<unsigned char>(crc));
        out.push_back(static_cast<unsigned char>(crc >> 8));
    }
    out.insert(out.end(), member.begin() + 10, member.end());
    return out;
}

// A sound gzip file gives all that "gzip -dc" gives, followed at most by what fresh inflaters make of
// the last trailer's bytes behind the end of the last member's deflate data: fewer than 64 bits, so
// fewer than 8 codes of at least 7 bits, each of which gives at most 258 bytes.
constexpr std::size_t kMostFromATrailer = 8 * 258;

class GzMembers : public GzStep {
protected:
    // A TAR of random files above the 32 KiB window, text files, an empty file and a folder: about
    // 2.7 MB, most of it stored blocks once compressed.
    void SetUp() override {
        ASSERT_EQ(RunIn(dir.path(), "mkdir -p t/empty"), 0);
        for (int i = 0; i < 20; ++i)
            WriteBytes(dir / ("t/r" + std::to_string(10 + i) + ".bin"), RandomBytes(120000, 40 + i));
        for (int i = 0; i < 10; ++i)
            WriteBytes(dir / ("t/n" + std::to_string(10 + i) + ".txt"),
                       Text(3000, "note " + std::to_string(i)));
        WriteBytes(dir / "t/zero", {});
        ASSERT_EQ(RunIn(dir.path(), FixedTar("-cf t.tar t")), 0);
        tarBytes = ReadBytes(dir / "t.tar");
        ASSERT_GT(tarBytes.size(), 2 * MiB + MiB / 2);
    }

    // The gzip file of the members given, one after another: the step writes what "gzip -dc" gives
    // (which is the TAR when gzip reads the file as sound), and the scan lists the TAR's entries.
    void ExpectEveryMember(const Bytes& gz, bool wholeTar = true, bool listed = true) {
        WriteBytes(dir / "m.tgz", gz);
        ASSERT_EQ(RunIn(dir.path(), "gzip -dc m.tgz > m.tar"), 0);
        const Bytes expected = ReadBytes(dir / "m.tar");
        if (wholeTar) {
            ASSERT_EQ(expected, tarBytes);
        }
        ScanCapture step;
        const Bytes out = InflateBytes(gz, &step);
        EXPECT_EQ(step.result, TRUE);
        EXPECT_TRUE(StartsWith(out, expected)) << out.size() << " bytes, " << expected.size() << " expected";
        EXPECT_LE(out.size(), expected.size() + kMostFromATrailer);
        if (!listed)
            return;
        const ScanCapture scan = CaptureScan(ArchiveTarGz, dir / "m.tgz");
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(scan.entries, ExpectedTarEntries(ListTarMembers(dir / "m.tar")));
    }

    Bytes Part(std::size_t from, std::size_t count = std::string::npos) const {
        return Slice(tarBytes, from, std::min(count, tarBytes.size() - from));
    }

    Bytes tarBytes;
};

// Members of every size and header, one after another: the TAR is whole, and every entry is listed.
TEST_F(GzMembers, EveryMemberIsInflated) {
    struct Piece {
        std::size_t size; // of the TAR; npos: the rest
        HeaderFields header;
    };
    const Bytes blockSizeField = {'B', 'C', 2, 0, 0xFF, 0xFF}; // as block-indexed writers put in each header
    struct Case {
        const char* label;
        std::vector<Piece> pieces;
    };
    std::vector<Piece> blockIndexed; // a member every 64 KiB of the TAR, as block-indexed writers make
    for (std::size_t at = 0; at < 2 * MiB; at += 65280)
        blockIndexed.push_back({65280, {.extra = blockSizeField}});
    blockIndexed.push_back({std::string::npos, {.extra = blockSizeField}});
    blockIndexed.push_back({0, {.extra = blockSizeField}}); // the end-of-file marker: an empty member
    const Case cases[] = {
        {"BelowAndAbove1MiB",
         {{300000, {.name = "part.aa"}},
          {1500000, {}},
          {40000, {.extra = blockSizeField}},
          {200000, {.headerCrc = true}},
          {100000, {.name = "part.ae", .comment = "a comment"}},
          {std::string::npos, {Bytes(300, 'x'), "part.af", "note", true}}}},
        {"EmptyMembers", {{0, {}}, {700000, {}}, {0, {.name = "empty"}}, {std::string::npos, {}}, {0, {}}}},
        {"BlockIndexed", blockIndexed},
        {"OneMemberThenATinyOne", {{tarBytes.size() - 1000, {}}, {std::string::npos, {.name = "last"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes gz;
        std::size_t at = 0;
        for (const Piece& piece : c.pieces) {
            const Bytes part = Part(at, piece.size);
            gz = Concat({gz, WithHeader(Gzip(part), piece.header)});
            at += part.size();
        }
        ASSERT_EQ(at, tarBytes.size());
        ExpectEveryMember(gz);
    }
}

// The end of a member's deflate data, its trailer and the next header where the first 1 MiB input
// block ends: the first member, a little below 1 MiB, gets a name long enough to put its trailer at
// the offset from the block's end that the case gives. The TAR written is the whole TAR, so the scan
// of the archive is left to the tests above.
TEST_F(GzMembers, MemberBoundaryAtTheBlockEnd) {
    std::size_t firstPart = MiB;
    Bytes first = Gzip(Part(0, firstPart));
    for (int i = 0; i < 5 && (first.size() > MiB - 100 || first.size() < MiB - 3000); ++i) {
        firstPart = firstPart + MiB - 1000 - first.size();
        first = Gzip(Part(0, firstPart));
    }
    struct Case {
        const char* label;
        long trailerFromBlockEnd; // where the first member's trailer starts, from the block's end
        HeaderFields second;
    };
    const Case cases[] = {
        {"HeaderEndsOneByteBeforeTheBlockEnd", -19, {}},
        {"HeaderEndsWithTheBlock", -18, {}},
        {"NamedHeaderAcrossTheBlockEnd", -14, {.name = "part.ab"}},
        {"ExtraFieldAcrossTheBlockEnd", -20, {.extra = Bytes(300, 'e')}},
        {"HeaderCrcAcrossTheBlockEnd", -19, {.headerCrc = true}},
        {"MagicAcrossTheBlockEnd", -9, {}},
        {"HeaderAtTheBlockStart", -8, {.name = "part.ab"}},
        {"TrailerAcrossTheBlockEnd", -3, {}},
        {"DeflateDataEndsWithTheBlock", 0, {}},
        {"DeflateDataEndsInTheNextBlock", 1, {}},
    };
    const Bytes second = Gzip(Part(firstPart, 500000));
    const Bytes third = WithHeader(Gzip(Part(firstPart + 500000)), {.name = "part.ac"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto trailer = static_cast<std::size_t>(static_cast<long>(MiB) + c.trailerFromBlockEnd);
        const std::size_t nameLength = trailer + 8 - first.size() - 1;
        ASSERT_LT(nameLength, 3000u);
        const Bytes gz = Concat(
            {WithHeader(first, {.name = std::string(nameLength, 'n')}), WithHeader(second, c.second), third});
        ASSERT_EQ(Slice(gz, trailer + 8, 2), (Bytes{0x1f, 0x8b}));
        ExpectEveryMember(gz, true, false);
    }
}

// A TAR cut in parts and each part compressed on its own onto the end of one file, as
// "gzip -c part >> x.tar.gz" does: every member lies in the file's last block.
TEST_F(GzMembers, AppendedPartsAreAllInflated) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir a && for i in $(seq 10 29); do seq $i 15000 > a/f$i.txt; done && " +
                                    FixedTar("-cf a.tar a") + " && " +
                                    GzipMembersOfParts("a.tgz", "a.tar", 400000) +
                                    " && gzip -dc a.tgz | cmp - a.tar"),
              0);
    const Bytes gz = ReadBytes(dir / "a.tgz");
    ASSERT_LT(gz.size(), MiB);
    ExpectEveryMember(gz, false);
    EXPECT_EQ(CaptureScan(ArchiveTarGz, dir / "a.tgz").entries.size(), 20u);
}

// Damage inside the second of four members: in a file above 1 MiB, and at the start of the second
// member's deflate data in a file below 1 MiB, whose members all lie in its last block. The entries
// before the damage and those of the members after the damaged one are listed.
TEST_F(GzMembers, MembersAfterADamagedOneAreFound) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir s && for i in $(seq 10 29); do seq $i 15000 > s/f$i.txt; done && " +
                                    FixedTar("-cf s.tar s")),
              0);
    struct Case {
        const char* label;
        std::string tar;
        std::size_t memberSize;     // of the TAR
        std::size_t damageInSecond; // from the member's first byte
    };
    const Case cases[] = {
        {"AboveOneMiB", dir / "t.tar", 700000, 300000},
        {"BelowOneMiB", dir / "s.tar", 400000, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes tar = ReadBytes(c.tar);
        Bytes gz;
        std::size_t damageAt = 0;
        for (std::size_t at = 0; at < tar.size(); at += c.memberSize) {
            if (at == c.memberSize)
                damageAt = gz.size() + c.damageInSecond;
            const Bytes part = Slice(tar, at, std::min(c.memberSize, tar.size() - at));
            gz = Concat({gz, WithHeader(Gzip(part), {.name = "part"})});
        }
        ASSERT_LT(damageAt + 5000, gz.size());
        const Bytes garbage = RandomBytes(3000, 99);
        std::copy(garbage.begin(), garbage.end(), gz.begin() + static_cast<long>(damageAt));
        WriteBytes(dir / "d.tgz", gz);

        const ScanCapture scan = CaptureScan(ArchiveTarGz, dir / "d.tgz");
        EXPECT_EQ(scan.result, TRUE);
        std::vector<TarMember> kept;
        for (const TarMember& m : ListTarMembers(c.tar))
            if (m.offset + static_cast<std::size_t>(m.size) + kTarBlock < c.memberSize ||
                m.offset >= 2 * c.memberSize)
                kept.push_back(m);
        const std::vector<CapturedEntry> mustShow = ExpectedTarEntries(kept);
        ASSERT_GE(mustShow.size(), 10u);
        for (const CapturedEntry& e : mustShow)
            EXPECT_NE(std::find(scan.entries.begin(), scan.entries.end(), e), scan.entries.end()) << e.name;
    }
}

// A TAR.GZ below 1 MiB, all of it the file's last block, sound, with its first bytes overwritten, or
// with garbage in front of its header. The search passes over the damage, and from the first entry it
// finds on, every entry up to the archive's end is listed; the files are larger than the 32 KiB window,
// so no header after the damage is coded against bytes before it. The sound file ends after the search
// has tried the last bytes of its trailer: its TAR begins with all that gzip gives, and every entry is
// listed. How many entries a damaged copy keeps depends on the archive's exact bytes: in random data,
// which deflate stores as it is, a false start in the damage often decodes on over the true block
// starts. The archive is the same on every run, and the counts are those of its bytes.
TEST_F(GzStep, DamageInAFileBelowOneMiBIsPassedOver) {
    enum class Damage { None, FirstBytesOverwritten, GarbageInFront };
    struct Case {
        const char* label;
        int files;
        std::size_t fileSize;
        Damage damage;
        std::size_t listed; // the archive's last entries
    };
    const Case cases[] = {
        {"NineFilesSound", 9, 90000, Damage::None, 9},
        {"NineFilesFirstBytesOverwritten", 9, 90000, Damage::FirstBytesOverwritten, 8},
        {"NineFilesGarbageInFront", 9, 90000, Damage::GarbageInFront, 8},
        {"TwentyFilesFirstBytesOverwritten", 20, 40000, Damage::FirstBytesOverwritten, 10},
        {"TwentyFilesGarbageInFront", 20, 40000, Damage::GarbageInFront, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = "d" + std::to_string(c.files);
        ASSERT_EQ(RunIn(dir.path(), "mkdir -p " + folder), 0);
        for (int i = 0; i < c.files; ++i)
            WriteBytes(dir / (folder + "/f" + std::to_string(10 + i) + ".bin"),
                       RandomBytes(c.fileSize, 200 + static_cast<std::uint32_t>(i)));
        const std::string tgz = GzipTar(folder, folder);
        const Bytes sound = ReadBytes(tgz);
        const Bytes tar = ReadBytes(dir / (folder + ".tar"));
        ASSERT_LT(sound.size(), MiB);
        const std::vector<CapturedEntry> all = ExpectedTarEntries(ListTarMembers(dir / (folder + ".tar")));
        ASSERT_EQ(all.size(), static_cast<std::size_t>(c.files));

        Bytes damaged = sound;
        const auto seed = static_cast<std::uint32_t>(300 + c.files);
        if (c.damage == Damage::GarbageInFront)
            damaged = Concat({RandomBytes(3000, seed), sound});
        if (c.damage == Damage::FirstBytesOverwritten) {
            const Bytes garbage = RandomBytes(16, seed);
            std::copy(garbage.begin(), garbage.end(), damaged.begin());
        }
        ScanCapture step;
        const Bytes out = InflateBytes(damaged, &step);
        EXPECT_EQ(step.result, TRUE);
        EXPECT_EQ(step.progress.back(), 1000);

        const ScanCapture scan = CaptureScan(ArchiveTarGz, dir / "in.gz");
        EXPECT_EQ(scan.result, TRUE);
        if (c.damage == Damage::None) {
            EXPECT_TRUE(StartsWith(out, tar));
            EXPECT_LE(out.size(), tar.size() + kMostFromATrailer);
            EXPECT_EQ(scan.entries, all);
            continue;
        }
        ASSERT_LE(c.listed, all.size());
        EXPECT_EQ(scan.entries,
                  std::vector<CapturedEntry>(all.end() - static_cast<long>(c.listed), all.end()))
            << scan.entries.size() << " entries listed";
    }
}

// A damaged stretch in the first block of a file above 1 MiB: the output stops at the damage, resumes
// behind it, and the scan lists the entries whose headers come after it. The files are larger than
// the 32 KiB window, so no header after the damage is coded against bytes before it.
TEST_F(GzStep, DamagedStretchInTheFirstBlockIsPassedOver) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir d"), 0);
    for (int i = 0; i < 50; ++i)
        WriteBytes(dir / ("d/f" + std::to_string(100 + i) + ".bin"), RandomBytes(40000, 100 + i));
    const std::string tgz = GzipTar("d", "d");
    const Bytes real = ReadBytes(dir / "d.tar");
    Bytes damaged = ReadBytes(tgz);
    ASSERT_GT(damaged.size(), MiB + 100000);
    const std::size_t at = 500000;
    const Bytes garbage = RandomBytes(2000, 77);
    std::copy(garbage.begin(), garbage.end(), damaged.begin() + static_cast<long>(at));
    WriteBytes(dir / "damaged.tgz", damaged);

    ScanOptions options;
    options.workDir = dir / "work";
    ASSERT_EQ(RunIn(dir.path(), "mkdir -m 700 work"), 0);
    const ScanCapture scan = CaptureScan(ArchiveTarGz, dir / "damaged.tgz", options);
    EXPECT_EQ(scan.result, TRUE);

    // The output holds the archive up to the damage (less at most one 64 KiB call), then from some
    // point behind it to the end. Where decoding takes the archive up again depends on the bytes (a
    // false start in the damage can decode on over true block starts); for these bytes, at 704938 of
    // the TAR.
    const Bytes out = ReadBytes(LeftTarFile(options.workDir));
    EXPECT_TRUE(StartsWith(out, Slice(real, 0, at - 100000)));
    const std::size_t resumeFrom = 704938;
    const std::size_t resumed = Find(out, Slice(real, resumeFrom, 4096), at - 100000);
    ASSERT_NE(resumed, std::string::npos);
    EXPECT_EQ(Slice(out, resumed, real.size() - resumeFrom),
              Slice(real, resumeFrom, real.size() - resumeFrom));

    // Entries before and after the damage are listed, nothing that the archive does not hold, in order.
    std::vector<TarMember> members = ListTarMembers(dir / "d.tar");
    std::vector<CapturedEntry> mustShow;
    for (const TarMember& m : members)
        if (m.kind == '-' && (m.offset + 41000 < at - 100000 || m.offset > resumeFrom))
            mustShow.push_back({m.name, 0, m.size});
    const std::vector<CapturedEntry> all = ExpectedTarEntries(members);
    auto isSubsequence = [](const std::vector<CapturedEntry>& part, const std::vector<CapturedEntry>& whole) {
        std::size_t j = 0;
        for (const CapturedEntry& e : whole)
            if (j < part.size() && part[j] == e)
                ++j;
        return j == part.size();
    };
    EXPECT_TRUE(isSubsequence(scan.entries, all));
    EXPECT_TRUE(isSubsequence(mustShow, scan.entries));
    EXPECT_GE(mustShow.size(), 40u);
}

// A name that runs to the end of the first block: the first call fails there, and in a file above
// 1 MiB decoding starts again at the beginning of the second block.
TEST_F(GzStep, HeaderFillingTheFirstBlockRestartsAtTheSecond) {
    const Bytes content = Text(4000, "second block");
    const Bytes member = Gzip(content);
    Bytes gz(member.begin(), member.begin() + 10);
    gz[3] = kName;
    gz.resize(MiB, 'n');
    gz.insert(gz.end(), member.begin() + 10, member.end());
    ScanCapture scan;
    const Bytes out = InflateBytes(gz, &scan);
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_TRUE(StartsWith(out, content));
}

TEST_F(GzStep, EmptyTruncatedAndForeignInputsEndTheRunWithOne) {
    const Bytes content = Text(20000, "truncated");
    const Bytes whole = Gzip(content);
    struct Case {
        const char* label;
        Bytes gz;
    };
    const Case cases[] = {
        {"Empty", {}},
        {"NotGzipAtAll", RandomBytes(5000, 3)},
        {"Truncated", Slice(whole, 0, whole.size() / 2)},
        {"OnlyTheFixedHeader", Slice(whole, 0, 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScanCapture scan;
        const Bytes out = InflateBytes(c.gz, &scan);
        EXPECT_EQ(scan.result, TRUE);
        ASSERT_FALSE(scan.progress.empty());
        EXPECT_EQ(scan.progress.back(), 1000);
        if (c.gz.empty()) {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(scan.progress, (std::vector<long long>{0, 1000}));
        }
        if (c.gz.size() > 10 && c.gz[0] == 0x1f) { // what decoded is the start of the content
            EXPECT_GT(out.size(), 0u);
            EXPECT_TRUE(StartsWith(content, out));
        }
    }
}

TEST_F(GzStep, FilesThatCannotBeOpenedGiveZeroAndNoMessage) {
    WriteBytes(dir / "ok.gz", Gzip(Text(10, "x")));
    struct Case {
        const char* label;
        std::string gz, tarPath;
    };
    const Case cases[] = {
        {"MissingInput", dir / "missing.gz", dir / "a.tar"},
        {"InputIsAFolder", dir.path(), dir / "b.tar"},
        {"OutputInAMissingFolder", dir / "ok.gz", dir / "no/such/c.tar"},
        {"OutputIsAFolder", dir / "ok.gz", dir.path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ScanCapture scan = Inflate(c.gz, c.tarPath);
        EXPECT_EQ(scan.result, FALSE);
        EXPECT_TRUE(scan.order.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "a.tar")); // nothing is created when the input is missing
}

// An inflater that cannot be set up writes its line to standard error and ends the run with 0; the
// program goes on, and what was written stays.
TEST_F(GzStep, InflaterThatCannotBeSetUpEndsTheRunWithZero) {
    const Bytes content = Text(2000, "kept");
    WriteBytes(dir / "in.gz", Gzip(content));

    {
        ScarceInflateMemory none(0);
        ::testing::internal::CaptureStderr();
        const ScanCapture scan = Inflate(dir / "in.gz", dir / "first.tar");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(scan.result, FALSE);
        EXPECT_TRUE(scan.order.empty());
        EXPECT_TRUE(err.starts_with("inflateInit2: ")) << err;
        EXPECT_TRUE(std::filesystem::exists(dir / "first.tar"));
    }
    {
        // The first inflater gets its state and its window; the restart behind the member gets nothing.
        ScarceInflateMemory two(2);
        ::testing::internal::CaptureStderr();
        const ScanCapture scan = Inflate(dir / "in.gz", dir / "restart.tar");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(scan.result, FALSE);
        EXPECT_TRUE(err.starts_with("inflateInit2: ")) << err;
        EXPECT_EQ(ReadBytes(dir / "restart.tar"), content);
    }
    {
        // Through the scan runner: the failed step runs no TAR scan, though its TAR holds an archive.
        WriteBytes(dir / "t.bin", RandomBytes(1000, 5));
        const std::string tgz = GzipTar("t", "t.bin");
        ScarceInflateMemory two(2);
        ::testing::internal::CaptureStderr();
        const ScanCapture scan = CaptureScan(ArchiveTarGz, tgz);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(scan.result, FALSE);
        EXPECT_TRUE(scan.entries.empty());
    }
}

TEST_F(GzStep, StopEndsTheRunAfterTheCurrentPass) {
    const Bytes content = RandomBytes(2 * MiB, 21);
    WriteBytes(dir / "big.gz", Gzip(content));
    const auto length = static_cast<LONGLONG>(ReadBytes(dir / "big.gz").size());
    const ScanCapture scan = Inflate(dir / "big.gz", dir / "out.tar", 1);
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(scan.progress, (std::vector<long long>{static_cast<long long>(Permille(MiB, length)), 1000}));
    EXPECT_EQ(ReadBytes(dir / "out.tar"), Slice(content, 0, 65536));
}

// A TAR.GZ of text files that inflates to far more than the room given below.
constexpr std::size_t kRoom = 300 * 1024;

class GzRoom : public GzStep {
protected:
    void SetUp() override {
        ASSERT_EQ(RunIn(dir.path(), "mkdir t && for i in $(seq 10 49); do seq 1 7000 > t/f$i.txt; done && "
                                    "mkdir -m 700 work small"),
                  0);
        tgz = GzipTar("t", "t");
        ASSERT_GT(ReadBytes(dir / "t.tar").size(), 4 * kRoom);
    }

    // The scan of the archive with the working folder given, checked as a working folder that filled
    // up must leave it; empty when all is well, else what is wrong.
    std::string ScanCutShort(const std::string& workDir) {
        bool full = false;
        ScanOptions options;
        options.workDir = workDir;
        options.workFolderFull = &full;
        const ScanCapture scan = CaptureScan(ArchiveTarGz, tgz, options);
        std::string wrong;
        auto expect = [&](bool holds, const std::string& what) {
            if (!holds)
                wrong += what + "; ";
        };
        expect(scan.result == TRUE, "the scan's result is " + std::to_string(scan.result));
        expect(full, "the working folder is not said to be full");
        const Bytes left = ReadBytes(LeftTarFile(workDir));
        expect(!left.empty() && left.size() <= kRoom,
               "the TAR holds " + std::to_string(left.size()) + " bytes");
        expect(StartsWith(ReadBytes(dir / "t.tar"), left), "the TAR is not what gzip gives");
        std::vector<TarMember> before;
        for (const TarMember& m : ListTarMembers(dir / "t.tar"))
            if (m.offset + kTarBlock < left.size())
                before.push_back(m);
        expect(!ExpectedTarEntries(before).empty(), "no entry lies in the part written");
        expect(scan.entries == ExpectedTarEntries(before), "the entries are not those of the part written");
        expect(std::count(scan.progress.begin(), scan.progress.end(), 1000) >= 2 &&
                   scan.progress.back() == 1000,
               "the step and the scan do not both end with 1000");
        return wrong;
    }

    std::string tgz;
};

// The working folder takes no more (here: the file size limit makes the writes fail with EFBIG): the
// step keeps what it wrote, ends with 1 and its final progress and says so, and the TAR scan lists the
// entries of the part written.
TEST_F(GzRoom, AFileSizeLimitKeepsWhatWasInflated) {
    {
        FileSizeLimit limit(kRoom);
        bool full = false;
        const ScanCapture step = CaptureMessages([&](HWND notify) {
            tar engine;
            engine.m_hWndNotify = notify;
            return tar::GzToTar(&engine, CString::FromUtf8(tgz), CString::FromUtf8(dir / "step.tar"), &full);
        });
        EXPECT_EQ(step.result, TRUE);
        EXPECT_TRUE(full);
        ASSERT_FALSE(step.progress.empty());
        EXPECT_EQ(step.progress.back(), 1000);
        EXPECT_EQ(ReadBytes(dir / "step.tar"), Slice(ReadBytes(dir / "t.tar"), 0, kRoom));
        EXPECT_EQ(ScanCutShort(dir / "work"), "");
    }
    // With room enough nothing is said.
    bool full = true;
    ScanOptions options;
    options.workFolderFull = &full;
    EXPECT_EQ(CaptureScan(ArchiveTarGz, tgz, options).entries.size(), 40u);
    EXPECT_FALSE(full);
}

// The same on a small file system that fills up for real (ENOSPC), where one can be mounted.
TEST_F(GzRoom, ASmallFileSystemKeepsWhatWasInflated) {
    const std::optional<std::string> wrong =
        InSmallFileSystem(dir / "small", kRoom, [&] { return ScanCutShort(dir / "small"); });
    if (!wrong)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(*wrong, "");
}

// A working folder without room for one more file: the step cannot even begin, and the scan ends with
// 0 and no message, saying that the folder is full.
TEST_F(GzRoom, NoRoomForTheTarFileIsAFullWorkingFolderToo) {
    const std::optional<std::string> wrong = InSmallFileSystem(
        dir / "small", kRoom,
        [&] {
            bool full = false;
            ScanOptions options;
            options.workDir = dir / "small";
            options.workFolderFull = &full;
            const ScanCapture scan = CaptureScan(ArchiveTarGz, tgz, options);
            std::string wrong;
            if (scan.result != FALSE)
                wrong += "the scan's result is " + std::to_string(scan.result) + "; ";
            if (!scan.order.empty())
                wrong += std::to_string(scan.order.size()) + " messages were sent; ";
            if (!full)
                wrong += "the working folder is not said to be full; ";
            return wrong;
        },
        0);
    if (!wrong)
        GTEST_SKIP() << "no file system of its own can be mounted here";
    EXPECT_EQ(*wrong, "");
}

TEST(GzScanRunner, FailedStepRunsNoScan) {
    TempDir dir;
    ScanOptions options;
    options.workDir = dir / "work";
    ASSERT_EQ(RunIn(dir.path(), "mkdir -m 700 work"), 0);
    ScanCapture scan = CaptureScan(ArchiveTarGz, dir / "missing.tgz", options);
    EXPECT_EQ(scan.result, FALSE);
    EXPECT_TRUE(scan.order.empty());

    options.workDir = dir / "no-such-folder";
    WriteBytes(dir / "ok.tgz", {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3, 3, 0});
    scan = CaptureScan(ArchiveTarGz, dir / "ok.tgz", options);
    EXPECT_EQ(scan.result, FALSE);
    EXPECT_TRUE(scan.order.empty());
}

TEST(GzScanTool, RunsTheStepThenTheScanAndKeepsTheTarWhenAsked) {
    TempDir dir;
    WriteText(dir / "hello.txt", "hello");
    ASSERT_EQ(RunIn(dir.path(), FixedTarGz("a.tgz", "hello.txt") + " && mkdir -m 700 work"), 0);
    ASSERT_EQ(RunIn(dir.path(), std::string(OSTREVIN_SCAN_TOOL) +
                                    " --kind targz a.tgz --workdir work --keep-tar > out.txt"),
              0);
    const Bytes out = ReadBytes(dir / "out.txt");
    const std::string text(out.begin(), out.end());
    EXPECT_TRUE(text.starts_with("{\"entry\":\"hello.txt\",\"compressed\":0,\"uncompressed\":5}\n")) << text;
    EXPECT_NE(text.find("{\"result\":1,\"entries\":1,"), std::string::npos) << text;
    const std::string expectedTar = Capture("gzip -dc " + Quote(dir / "a.tgz"));
    EXPECT_TRUE(
        StartsWith(ReadBytes(LeftTarFile(dir / "work")), Bytes(expectedTar.begin(), expectedTar.end())));
}

// Cutting a TAR.GZ anywhere, or changing bytes anywhere, never crashes the step or the scan after it,
// nor reads outside their buffers (the sanitizer build runs this too).
TEST(GzRobustness, TruncationSweepAndRandomDamage) {
    TempDir dir;
    // The same bytes on every run, so the damage is the same too.
    ASSERT_EQ(RunIn(dir.path(),
                    "mkdir t && seq 1 3000 > t/a && seq 1 40 > t/b && head -c 3000 /dev/zero > t/z && " +
                        FixedTarGz("s.tgz", "t")),
              0);
    const Bytes intact = ReadBytes(dir / "s.tgz");
    ForEachCutAndDamagedCopy(intact, dir / "damaged.tgz", 120, 120, [&](const DamagedCopy&) {
        const ScanCapture scan = CaptureScan(ArchiveTarGz, dir / "damaged.tgz");
        EXPECT_LE(scan.entries.size(), 3u);
    });
}

} // namespace
