// Repaired RAR and TAR archives as the ordinary readers see them: 7z for RAR, GNU tar and bsdtar for
// TAR. The scans list headers that a reader refuses (a RAR header whose checksum or flags do not
// hold, a TAR number in a form only the scan reads); the repaired archive must let the readers reach
// such an entry and every entry after it, and give back identical every entry that was whole.
#include "app/SaveArchives.h"
#include "app/VantrelApp.h"
#include "engines/ScanRunner.h"
#include "engines/TarFormat.h"
#include "support/RarWriter.h"
#include "support/TarSupport.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace testing_support;

namespace {

// RAR header flags the cases below set.
constexpr std::uint16_t kRarSplitBefore = 0x0001;
constexpr std::uint16_t kRarComment = 0x0008;
constexpr std::uint16_t kRarUnicodeName = 0x0200;
constexpr std::uint16_t kRarSalt = 0x0400;
constexpr std::uint16_t kRarMainComment = 0x0002;
// Fields of a RAR file header.
constexpr std::size_t kRarHostOsAt = 15;
constexpr std::size_t kRarAttrAt = 28; // the low byte of ATTR
constexpr unsigned char kRarLastDosLikeHost = 2;

// 7z prints and writes names in the locale's character set.
const std::string k7z = "LC_ALL=C.UTF-8 7z";

struct ToolRun {
    int status;
    std::string output; // standard output and error together
};

ToolRun RunCaptured(const std::string& command) {
    std::string output = Capture("(" + command + ") 2>&1; echo \"#status $?\"");
    const std::size_t mark = output.rfind("#status ");
    const int status = mark == std::string::npos ? -1 : std::stoi(output.substr(mark + 8));
    output.resize(mark == std::string::npos ? output.size() : mark);
    return {status, output};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A folder with the destination and the working folder of a save.
class SaveFolder {
public:
    SaveFolder() { RunIn(dir.path(), "mkdir dest work"); }

    // Saves the archive and returns the outcome; the output is removed by the next save.
    SaveOutcome Save(int kind, const std::string& source) {
        RunIn(dir.path(), "rm -rf dest/* out && mkdir out");
        VantrelApp()->m_bRunning = 1;
        SaveOutcome outcome = SaveRepairedArchive(kind, source, dir / "dest", dir / "work", nullptr);
        VantrelApp()->m_bRunning = 0;
        return outcome;
    }

    // Writes an archive whose entries the scan lists in full, saves it, and returns the repaired
    // archive's path: every entry saved, the source untouched.
    std::string SaveWhole(int kind, const std::string& name, const Bytes& bytes, std::size_t entries) {
        const std::string source = dir / name;
        WriteBytes(source, bytes);
        EXPECT_EQ(CaptureScan(kind, source).entries.size(), entries);
        const SaveOutcome outcome = Save(kind, source);
        EXPECT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
        EXPECT_EQ(outcome.entriesSaved, static_cast<long long>(entries));
        EXPECT_EQ(ReadBytes(source), bytes);
        return outcome.output;
    }

    TempDir dir;
};

// Where the scan finds each entry it lists, as the save's writer is told.
class PlaceLog : public RecoveredEntryObserver {
public:
    std::vector<RecoveredEntryLocation> places;
    void OnRecoveredEntry(const RecoveredFileInfo&, const RecoveredEntryLocation& where) override {
        places.push_back(where);
    }
};

std::vector<RecoveredEntryLocation> ScanPlaces(int kind, const std::string& path) {
    PlaceLog log;
    RecoveredEntryObserver* previous = SetRecoveredEntryObserver(&log);
    CaptureScan(kind, path);
    SetRecoveredEntryObserver(previous);
    return log.places;
}

// What 7z says of a repaired RAR: the test's status and output, and the entries it lists.
struct SevenZipView {
    ToolRun test;
    std::vector<std::string> paths;
};

SevenZipView ViewWith7z(const std::string& archive) {
    // A password is given so that an entry whose damaged flags say "encrypted" fails alone instead of
    // waiting for one.
    SevenZipView view{RunCaptured(k7z + " t -bd -pX " + Quote(archive) + " < /dev/null"), {}};
    bool entries = false;
    for (const std::string& line : Lines(Capture(k7z + " l -slt -pX " + Quote(archive) + " < /dev/null"))) {
        entries = entries || line == "----------";
        if (entries && line.rfind("Path = ", 0) == 0)
            view.paths.push_back(line.substr(7));
    }
    return view;
}

// Complaints of 7z about the archive's structure, not about one entry's data.
bool HasStructureComplaint(const std::string& output) {
    for (const char* complaint :
         {"Headers Error", "Unexpected end", "There are data after the end", "Can't open", "Cannot open",
          "Is not archive", "Unavailable", "Missing volume", "WARNING"})
        if (output.find(complaint) != std::string::npos)
            return true;
    return false;
}

// ---- RAR: headers whose checksum and flags the readers check ----------------------------------------

struct RarHeaderCase {
    const char* name;
    std::function<void(RarFile&)> change; // of the second of three files
    bool flipHeaderCrc = false;           // of the second file's header
    bool mainHeaderWithComment = false;   // an old-style comment inside the main header
};

void PrintTo(const RarHeaderCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveRarHeaders : public ::testing::TestWithParam<RarHeaderCase> {};

TEST_P(SaveRarHeaders, SevenZipReadsEveryEntryOfTheRepairedArchive) {
    const RarHeaderCase& c = GetParam();
    std::vector<RarFile> files(3);
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].name = std::string(1, static_cast<char>('a' + i)) + ".txt";
        files[i].data = RandomBytes(300 + 100 * i, static_cast<std::uint32_t>(20 + i));
    }
    c.change(files[1]);
    Bytes bytes = RarMarkerBlock();
    Append(bytes, c.mainHeaderWithComment ? RarMainHeaderBlock(kRarMainComment, Bytes(40, 'c'))
                                          : RarMainHeaderBlock());
    std::vector<RarFilePlace> places;
    for (const RarFile& file : files)
        places.push_back(AppendRarFile(bytes, file));
    Append(bytes, RarEndBlock());
    if (c.flipHeaderCrc)
        bytes[places[1].headerOffset] ^= 0xFF;
    SaveFolder save;
    const std::string output = save.SaveWhole(ArchiveRar, "three.rar", bytes, files.size());
    const SevenZipView view = ViewWith7z(output);
    EXPECT_EQ(view.test.status, 0) << view.test.output;
    EXPECT_FALSE(HasStructureComplaint(view.test.output)) << view.test.output;
    std::vector<std::string> listed;
    for (const RarFile& file : files)
        listed.push_back(file.name);
    EXPECT_EQ(view.paths, listed);
    ASSERT_EQ(RunIn(save.dir / "out", k7z + " x -bd -pX " + Quote(output) + " > /dev/null"), 0);
    for (const RarFile& file : files)
        EXPECT_EQ(ReadBytes(save.dir / ("out/" + file.name)), file.data) << file.name;
}

Bytes ModificationTime() {
    return {0x00, 0xB0, 0, 0, 0}; // present, 3 bytes of finer precision
}

Bytes Joined(Bytes a, const Bytes& b) {
    Append(a, b);
    return a;
}

const RarHeaderCase kRarHeaderCases[] = {
    {"HeaderCrcFlipped", [](RarFile&) {}, true},
    {"ExtendedTimeFlagWithoutItsBytes", [](RarFile& f) { f.afterName = Bytes{}; }},
    // The modification time's 3 bytes are there, the creation time's DOS time is not.
    {"ExtendedTimeClaimsACreationTimeNotThere",
     [](RarFile& f) {
         f.afterName = Bytes{0x00, 0xB8, 0, 0, 0};
     }},
    {"SaltFlagWithoutTheSalt", [](RarFile& f) { f.addFlags = kRarSalt; }},
    {"NameSizeBeyondTheHeader", [](RarFile& f) { f.nameSize = 300; }},
    {"BytesAfterTheLastField",
     [](RarFile& f) {
         f.afterName = Joined(ModificationTime(), {'x', 'y', 'z'});
     }},
    {"OldCommentAfterTheName",
     [](RarFile& f) {
         f.addFlags = kRarComment;
         f.afterName = Joined(ModificationTime(), Bytes(13, 'k'));
     }},
    // The archiving time: its mode (0x8, the low 4 bits) and its DOS time after the modification time.
    {"ArchivingTimeThatNotEveryReaderParses",
     [](RarFile& f) { f.afterName = Bytes{0x08, 0xB0, 0, 0, 0, 1, 2, 3, 4}; }},
    // Without a zero byte in the name, the flag says the name is UTF-8: it stays.
    {"UnicodeFlagOnAUtf8Name",
     [](RarFile& f) {
         f.name = "b\xC3\xA9.txt";
         f.addFlags = kRarUnicodeName;
     }},
    {"SplitFromAPreviousVolume", [](RarFile& f) { f.addFlags = kRarSplitBefore; }},
    {"MainHeaderWithAnOldComment", [](RarFile&) {}, false, true},
};

INSTANTIATE_TEST_SUITE_P(Damage, SaveRarHeaders, ::testing::ValuesIn(kRarHeaderCases),
                         [](const ::testing::TestParamInfo<RarHeaderCase>& info) { return info.param.name; });

// ---- Seeded damage of a small archive ------------------------------------------------------------------

// A damaged copy that remembers where each byte came from: its offset in the intact archive, or -1
// for a byte that was changed or added.
struct DamagedCopy {
    Bytes bytes;
    std::vector<long> origin;
};

// One to three damages: bytes changed inside a header or anywhere, a stretch overwritten, garbage
// inserted, a stretch removed, the end cut off. A forge, when given, rewrites one header in place
// (and seals it, as a damage that keeps a checksum would).
DamagedCopy Damage(const Bytes& intact, const std::vector<std::size_t>& headers, std::uint32_t seed,
                   const std::function<void(Bytes&, std::size_t, std::mt19937&)>& forge = {}) {
    DamagedCopy d{intact, std::vector<long>(intact.size())};
    for (std::size_t i = 0; i < intact.size(); ++i)
        d.origin[i] = static_cast<long>(i);
    std::mt19937 gen(seed);
    auto pick = [&gen](std::size_t below) {
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(gen);
    };
    auto change = [&](std::size_t at) {
        d.bytes[at] = static_cast<unsigned char>(d.bytes[at] ^ (1 + pick(255)));
        d.origin[at] = -1;
    };
    const int damages = 1 + static_cast<int>(pick(3));
    for (int k = 0; k < damages && d.bytes.size() > 64; ++k) {
        const std::size_t size = d.bytes.size();
        switch (pick(forge ? 7 : 6)) {
        case 0: { // inside a header, where its fields lie
            const long header = static_cast<long>(headers[pick(headers.size())]);
            const auto at = std::find(d.origin.begin(), d.origin.end(), header);
            if (at == d.origin.end())
                break;
            const auto first = static_cast<std::size_t>(at - d.origin.begin());
            for (std::size_t n = 1 + pick(4); n > 0; --n)
                change(std::min(size - 1, first + pick(48)));
            break;
        }
        case 1:
            for (std::size_t n = 1 + pick(6); n > 0; --n)
                change(pick(size));
            break;
        case 2: {
            const std::size_t at = pick(size);
            for (std::size_t i = at; i < std::min(size, at + 8 + pick(300)); ++i)
                change(i);
            break;
        }
        case 3: {
            const auto at = static_cast<long>(pick(size));
            const Bytes garbage = RandomBytes(1 + pick(400), seed * 7 + static_cast<std::uint32_t>(k));
            d.bytes.insert(d.bytes.begin() + at, garbage.begin(), garbage.end());
            d.origin.insert(d.origin.begin() + at, garbage.size(), -1);
            break;
        }
        case 4: {
            const auto at = static_cast<long>(pick(size));
            const auto end = std::min<long>(static_cast<long>(size), at + 1 + static_cast<long>(pick(300)));
            d.bytes.erase(d.bytes.begin() + at, d.bytes.begin() + end);
            d.origin.erase(d.origin.begin() + at, d.origin.begin() + end);
            break;
        }
        case 5: {
            const std::size_t keep = size / 2 + pick(size / 2);
            d.bytes.resize(keep);
            d.origin.resize(keep);
            break;
        }
        case 6: {
            const long header = static_cast<long>(headers[pick(headers.size())]);
            const auto at = std::find(d.origin.begin(), d.origin.end(), header);
            if (at == d.origin.end() || static_cast<std::size_t>(at - d.origin.begin()) + kTarBlock > size)
                break;
            const auto first = static_cast<std::size_t>(at - d.origin.begin());
            const Bytes before(d.bytes.begin() + static_cast<long>(first),
                               d.bytes.begin() + static_cast<long>(first + kTarBlock));
            forge(d.bytes, first, gen);
            for (std::size_t i = 0; i < kTarBlock; ++i)
                if (d.bytes[first + i] != before[i])
                    d.origin[first + i] = -1;
            break;
        }
        }
    }
    return d;
}

// The intact entry a listed place holds whole (its header blocks and data, byte for byte where they
// were), or -1.
int WholeEntry(const DamagedCopy& d, const RecoveredEntryLocation& place,
               const std::vector<RecoveredEntryLocation>& intact) {
    const auto first = static_cast<std::size_t>(place.headerOffset);
    const auto end = static_cast<std::size_t>(place.dataOffset + place.dataSize);
    if (end > d.bytes.size())
        return -1;
    for (std::size_t i = 0; i < intact.size(); ++i) {
        if (d.origin[first] != intact[i].headerOffset ||
            static_cast<LONGLONG>(end - first) !=
                intact[i].dataOffset + intact[i].dataSize - intact[i].headerOffset)
            continue;
        for (std::size_t k = first; k < end; ++k)
            if (d.origin[k] != d.origin[first] + static_cast<long>(k - first))
                return -1;
        return static_cast<int>(i);
    }
    return -1;
}

// One damaged copy that the save kept: the copy, where the scan found each entry in it, the outcome.
struct SavedDamage {
    const DamagedCopy& copy;
    const std::vector<RecoveredEntryLocation>& places;
    const SaveOutcome& outcome;
};

// Saves 30 seeded damaged copies of an intact archive of the kind (see Damage) and runs check on each
// one saved, then check on each whole entry of it (see WholeEntry) with that entry's index in the
// intact archive. Most copies keep something, and many whole entries are checked.
void SweepSavedDamage(int kind, const Bytes& intactBytes, const std::vector<std::size_t>& headers,
                      const std::function<void(Bytes&, std::size_t, std::mt19937&)>& forge,
                      const std::function<void(const SavedDamage&)>& checkArchive,
                      const std::function<void(const SavedDamage&, int)>& checkWholeEntry) {
    SaveFolder save;
    const std::string source = save.dir / "damaged";
    WriteBytes(source, intactBytes);
    const std::vector<RecoveredEntryLocation> intact = ScanPlaces(kind, source);
    int saved = 0;
    int wholeChecked = 0;
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const DamagedCopy d = Damage(intactBytes, headers, seed, forge);
        WriteBytes(source, d.bytes);
        const std::vector<RecoveredEntryLocation> places = ScanPlaces(kind, source);
        const SaveOutcome outcome = save.Save(kind, source);
        if (outcome.status != SaveOutcome::Status::Saved)
            continue;
        ++saved;
        const SavedDamage damage{d, places, outcome};
        checkArchive(damage);
        for (const RecoveredEntryLocation& place : places) {
            if (const int whole = WholeEntry(d, place, intact); whole >= 0) {
                ++wholeChecked;
                checkWholeEntry(damage, whole);
            }
        }
    }
    EXPECT_GE(saved, 20);
    EXPECT_GE(wholeChecked, 50);
}

// The entries of a repaired RAR that 7z lists: the places the save writes (those whose data lies
// in the file) less the volume labels, which 7z passes over (a DOS, OS/2 or Windows host and the
// attribute 0x08).
long long EntriesSevenZipLists(const Bytes& bytes, const std::vector<RecoveredEntryLocation>& places) {
    long long listed = 0;
    for (const RecoveredEntryLocation& p : places) {
        if (p.dataOffset + p.dataSize > static_cast<LONGLONG>(bytes.size()))
            continue;
        const auto header = static_cast<std::size_t>(p.headerOffset);
        const bool label =
            bytes[header + kRarHostOsAt] <= kRarLastDosLikeHost && (bytes[header + kRarAttrAt] & 0x08);
        listed += label ? 0 : 1;
    }
    return listed;
}

TEST(SaveRarDamage, EveryRepairedArchivePassesSevenZipAndWholeEntriesExtractIdentical) {
    std::vector<RarFile> files(5);
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].name = "f" + std::to_string(i) + ".bin";
        files[i].data = RandomBytes(200 + 700 * i, static_cast<std::uint32_t>(40 + i));
    }
    const RarArchive archive = BuildRarArchive(files);
    std::vector<std::size_t> headers;
    for (const RarFilePlace& p : archive.places)
        headers.push_back(p.headerOffset);
    TempDir out;
    SevenZipView view;
    SweepSavedDamage(
        ArchiveRar, archive.bytes, headers, {},
        [&](const SavedDamage& damage) {
            view = ViewWith7z(damage.outcome.output);
            EXPECT_FALSE(HasStructureComplaint(view.test.output)) << view.test.output;
            EXPECT_EQ(static_cast<long long>(view.paths.size()),
                      EntriesSevenZipLists(damage.copy.bytes, damage.places))
                << view.test.output;
            RunIn(out.path(), "rm -rf ./* && " + k7z + " x -bd -aou -pX " + Quote(damage.outcome.output) +
                                  " > /dev/null 2>&1");
        },
        [&](const SavedDamage&, int whole) {
            const RarFile& file = files[static_cast<std::size_t>(whole)];
            EXPECT_EQ(ReadBytes(out / file.name), file.data) << file.name;
            // 7z names the entries whose data it found damaged; a whole one is never among them.
            EXPECT_EQ(view.test.output.find(": " + file.name), std::string::npos) << view.test.output;
        });
}

// ---- RAR: large-file headers -----------------------------------------------------------------------------

// A file whose header carries the large-file flag (the high halves of both sizes after the fixed
// part) is saved whole, header and packed data, with a correct header checksum even where the
// source's is wrong: the repaired archive is the intact one byte for byte, and 7z and bsdtar read
// every entry of it.
TEST(SaveRarLargeFile, RepairedArchiveIsReadWholeBySevenZipAndBsdtar) {
    std::vector<RarFile> files(3);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].name = std::string(1, static_cast<char>('a' + i)) + ".bin";
        files[i].data = RandomBytes(500 + 300 * i, static_cast<std::uint32_t>(60 + i));
        names.push_back(files[i].name);
    }
    files[1].largeFile = true;
    const RarArchive intact = BuildRarArchive(files);
    for (const bool flipHeaderCrc : {false, true}) {
        SCOPED_TRACE(flipHeaderCrc ? "header CRC flipped" : "intact");
        Bytes bytes = intact.bytes;
        if (flipHeaderCrc)
            bytes[intact.places[1].headerOffset] ^= 0xFF;
        SaveFolder save;
        const std::string output = save.SaveWhole(ArchiveRar, "large.rar", bytes, files.size());
        EXPECT_EQ(ReadBytes(output), intact.bytes);
        const SevenZipView view = ViewWith7z(output);
        EXPECT_EQ(view.test.status, 0) << view.test.output;
        EXPECT_FALSE(HasStructureComplaint(view.test.output)) << view.test.output;
        EXPECT_EQ(view.paths, names);
        const ToolRun list = RunCaptured("bsdtar -tf " + Quote(output));
        EXPECT_EQ(list.status, 0) << list.output;
        EXPECT_EQ(Lines(list.output), names);
        for (const RarFile& file : files) {
            const std::string extracted = Capture("bsdtar -xOf " + Quote(output) + " " + Quote(file.name));
            EXPECT_EQ(Bytes(extracted.begin(), extracted.end()), file.data) << file.name;
        }
    }
}

// ---- TAR: numeric fields that GNU tar and bsdtar read ----------------------------------------------------

// Lists the archive with both readers; each must succeed and list the same names.
void ExpectBothTarsList(const std::string& archive, const std::vector<std::string>& names) {
    for (const char* reader : {"tar", "bsdtar"}) {
        const ToolRun list = RunCaptured(std::string(reader) + " -tf " + Quote(archive));
        EXPECT_EQ(list.status, 0) << reader << ": " << list.output;
        EXPECT_EQ(Lines(list.output), names) << reader;
    }
}

// The member's data as each reader extracts it.
void ExpectBothTarsExtract(const std::string& archive, const std::string& name, const Bytes& data) {
    for (const char* reader : {"tar", "bsdtar"}) {
        const std::string extracted =
            Capture(std::string(reader) + " -xOf " + Quote(archive) + " " + Quote(name));
        EXPECT_EQ(Bytes(extracted.begin(), extracted.end()), data) << reader << ": " << name;
    }
}

void PutField(Bytes& block, tar_format::NumericField field, const std::string& text) {
    ASSERT_LE(text.size(), static_cast<std::size_t>(field.width));
    std::fill_n(block.begin() + static_cast<long>(field.at), field.width, 0);
    std::memcpy(block.data() + field.at, text.data(), text.size());
}

Bytes Padded(Bytes bytes) {
    bytes.resize((bytes.size() + kTarBlock - 1) / kTarBlock * kTarBlock, 0);
    return bytes;
}

struct TarHeaderCase {
    const char* name;
    // The middle member: its header block(s) and data, padded.
    std::function<Bytes()> middle;
    std::string listedAs;      // the middle member's name in the readers' listings
    std::string extractedData; // what it holds, when it is a file
};

void PrintTo(const TarHeaderCase& c, std::ostream* out) {
    *out << c.name;
}

class SaveTarHeaders : public ::testing::TestWithParam<TarHeaderCase> {};

TEST_P(SaveTarHeaders, GnuTarAndBsdtarReadEveryEntryOfTheRepairedArchive) {
    const TarHeaderCase& c = GetParam();
    const Bytes first = {'f', 'i', 'r', 's', 't', '\n'};
    const Bytes last = RandomBytes(1000, 5);
    const Bytes bytes =
        Concat({TarEntry("first.txt", first), c.middle(), TarEntry("last.txt", last), Bytes(1024, 0)});
    SaveFolder save;
    const std::string output = save.SaveWhole(ArchiveTar, "three.tar", bytes, 3);
    ExpectBothTarsList(output, {"first.txt", c.listedAs, "last.txt"});
    ExpectBothTarsExtract(output, "first.txt", first);
    ExpectBothTarsExtract(output, "last.txt", last);
    if (!c.extractedData.empty())
        ExpectBothTarsExtract(output, c.listedAs, Bytes(c.extractedData.begin(), c.extractedData.end()));
    EXPECT_EQ(RunIn(save.dir / "out", "tar -xf " + Quote(output)), 0);
    EXPECT_EQ(ReadBytes(save.dir / "out/last.txt"), last);
}

// "hello" under the name plus.txt, with one numeric field written as given; sealed again unless the
// field is the checksum.
Bytes HelloWithField(tar_format::NumericField field, const std::string& text) {
    Bytes header = TarHeader({"plus.txt", 5});
    PutField(header, field, text);
    if (field.at != tar_format::kChecksum.at)
        SealTarHeader(header);
    return Concat({header, Padded({'h', 'e', 'l', 'l', 'o'})});
}

// The field's value as GNU tar writes the checksum, behind a plus sign the scan skips.
Bytes HelloWithSignedChecksum() {
    Bytes header = TarHeader({"plus.txt", 5});
    const std::string sum(reinterpret_cast<const char*>(header.data() + tar_format::kChecksum.at), 6);
    PutField(header, tar_format::kChecksum, "+" + sum);
    return Concat({header, Padded({'h', 'e', 'l', 'l', 'o'})});
}

const std::string kLongName = "deep/" + std::string(120, 'n') + ".txt";

// A GNU long-name block whose own size has a plus sign, then the member it names.
Bytes LongNameWithSignedSize() {
    const Bytes name = Padded(Joined(Bytes(kLongName.begin(), kLongName.end()), {0}));
    Bytes block = TarHeader({"././@LongLink", kLongName.size() + 1, 'L'});
    char size[16];
    std::snprintf(size, sizeof size, "+%010zo", kLongName.size() + 1);
    PutField(block, tar_format::kSize, size);
    SealTarHeader(block);
    return Concat({block, name, TarEntry(kLongName.substr(0, 100), {'l', 'o', 'n', 'g'})});
}

// A folder header that claims data: the readers take a folder as holding none.
Bytes FolderWithASize() {
    return Concat({TarHeader({"dir/", 700, '5'}), Padded(RandomBytes(700, 6))});
}

const TarHeaderCase kTarHeaderCases[] = {
    {"SizeWithAPlusSign", [] { return HelloWithField(tar_format::kSize, "+0000000005"); }, "plus.txt",
     "hello"},
    {"SizeWithABytePastItsDigits", [] { return HelloWithField(tar_format::kSize, "0000000005x"); },
     "plus.txt", "hello"},
    {"SizeWithLeadingSpaces", [] { return HelloWithField(tar_format::kSize, "          5"); }, "plus.txt",
     "hello"},
    {"ModeWithLettersAfterItsDigits", [] { return HelloWithField(tar_format::kMode, "0644abc"); }, "plus.txt",
     "hello"},
    {"UidMinusOne", [] { return HelloWithField(tar_format::kUid, "-1"); }, "plus.txt", "hello"},
    {"GidOfEightDigits", [] { return HelloWithField(tar_format::kGid, "77777777"); }, "plus.txt", "hello"},
    {"MtimeWithoutDigits", [] { return HelloWithField(tar_format::kMtime, "abc"); }, "plus.txt", "hello"},
    {"ChecksumWithAPlusSign", HelloWithSignedChecksum, "plus.txt", "hello"},
    {"DeviceNumberWithJunk", [] { return HelloWithField(tar_format::kDevMajor, "12 zz"); }, "plus.txt",
     "hello"},
    {"LongNameBlockWithAPlusSign", LongNameWithSignedSize, kLongName, "long"},
    {"FolderClaimingData", FolderWithASize, "dir/", ""},
};

INSTANTIATE_TEST_SUITE_P(Fields, SaveTarHeaders, ::testing::ValuesIn(kTarHeaderCases),
                         [](const ::testing::TestParamInfo<TarHeaderCase>& info) { return info.param.name; });

// GNU tar's own headers are already in the form the writer gives them: an intact archive of files
// comes out as it went in, long-name block included, up to its end blocks.
TEST(SaveTarIntact, GnuHeadersComeOutByteForByte) {
    SaveFolder save;
    ASSERT_EQ(RunIn(save.dir.path(), "mkdir -p src/deep"), 0);
    WriteText(save.dir / "src/a.txt", "one");
    WriteBytes(save.dir / "src/deep/b.bin", RandomBytes(3000, 61));
    WriteText(save.dir / ("src/deep/" + std::string(120, 'n') + ".txt"), "long");
    ASSERT_EQ(RunIn(save.dir / "src", FixedTar("-cf ../intact.tar a.txt deep/*")), 0);
    const Bytes intact = ReadBytes(save.dir / "intact.tar");
    const SaveOutcome outcome = save.Save(ArchiveTar, save.dir / "intact.tar");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 3);
    const Bytes repaired = ReadBytes(outcome.output);
    ASSERT_GT(repaired.size(), 1024u);
    EXPECT_TRUE(std::equal(repaired.begin(), repaired.end() - 1024, intact.begin()));
    EXPECT_EQ(Bytes(repaired.end() - 1024, repaired.end()), Bytes(1024, 0));
}

// The numeric form each value takes in a field: octal digits and a zero byte as GNU tar writes them,
// base 256 where the digits do not fit (a uid of -1 read modulo 2^32, say, or a size of 8 GiB).
TEST(TarNumericField, OctalWhereItFitsElseBase256) {
    struct Case {
        int width;
        std::uint64_t value;
        Bytes expected;
    } cases[] = {
        {8, 0644, {'0', '0', '0', '0', '6', '4', '4', 0}},
        {8, 07777777, {'7', '7', '7', '7', '7', '7', '7', 0}},
        {8, 010000000, {0x80, 0, 0, 0, 0, 0x20, 0, 0}},
        {8, 0xFFFFFFFF, {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {12, 5, {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '5', 0}},
        {12, 0xFFFFFFFF, {'3', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', 0}},
        {12, 5ull << 30, {'5', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', 0}},
        {12, (8ull << 30) - 1, {'7', '7', '7', '7', '7', '7', '7', '7', '7', '7', '7', 0}},
        {12, 8ull << 30, {0x80, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0}},
        {7, 0123456, {'1', '2', '3', '4', '5', '6', 0}},
    };
    for (const Case& c : cases) {
        Bytes field(static_cast<std::size_t>(c.width), 0xEE);
        tar_format::StoreNumericField(field.data(), c.width, c.value);
        EXPECT_EQ(field, c.expected) << c.value;
    }
}

// A signed value: as above where it is not negative, else GNU tar's two's complement in base 256.
TEST(TarNumericField, NegativeValuesInTwosComplementBehindAllOnes) {
    struct Case {
        int width;
        std::int64_t value;
        Bytes expected;
    } cases[] = {
        {8, 0644, {'0', '0', '0', '0', '6', '4', '4', 0}},
        {8, 3000000, {0x80, 0, 0, 0, 0, 0x2D, 0xC6, 0xC0}},
        {8, -1, Bytes(8, 0xFF)},
        {12, -14182940, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x27, 0x95, 0xE4}},
        {12, std::numeric_limits<std::int64_t>::min(), {0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes field(static_cast<std::size_t>(c.width), 0xEE);
        tar_format::StoreSignedNumericField(field.data(), c.width, c.value);
        EXPECT_EQ(field, c.expected) << c.value;
    }
}

// Size fields as the writer writes them for entries of 4 GiB and more: both readers list the size
// from the header alone, 11 octal digits up to 8 GiB, base 256 above.
TEST(TarNumericField, SizesOfFourGibibytesAndMoreAreListedByBothReaders) {
    TempDir dir;
    for (const unsigned long long size : {0xFFFFFFFFull, (5ull << 30) + 1000, (9ull << 30) + 1}) {
        Bytes header = TarHeader({"huge.bin", 0});
        tar_format::StoreNumericField(header.data() + tar_format::kSize.at, tar_format::kSize.width, size);
        SealTarHeader(header);
        WriteBytes(dir / "huge.tar", header);
        for (const char* reader : {"tar", "bsdtar"}) {
            const std::string listing =
                Capture(std::string(reader) + " -tvf " + Quote(dir / "huge.tar") + " 2>/dev/null");
            EXPECT_NE(listing.find(" " + std::to_string(size) + " "), std::string::npos)
                << reader << ": " << listing;
        }
    }
}

// ---- Base 256 and entries above 4 GiB --------------------------------------------------------------------

struct TarBase256Case {
    const char* name;
    tar_format::NumericField field;
    Bytes bytes;       // the whole field, led by 0x80 or 0xFF
    Bytes repaired;    // the field in the repaired header: octal where the digits hold the value
    std::string shown; // part of GNU tar's line for the member (times in UTC)
};

void PrintTo(const TarBase256Case& c, std::ostream* out) {
    *out << c.name;
}

class SaveTarBase256 : public ::testing::TestWithParam<TarBase256Case> {};

// A field in GNU tar's base 256 keeps its value in the repaired header: both readers list the member
// as they list it in the scanned archive, which they read too. A device number of a file, which the
// readers do not show, is checked in the header alone.
TEST_P(SaveTarBase256, ReadersShowTheValueTheScannedArchiveHolds) {
    const TarBase256Case& c = GetParam();
    const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
    Bytes header = TarHeader({"plus.txt", hello.size()});
    ASSERT_EQ(c.bytes.size(), static_cast<std::size_t>(c.field.width));
    std::copy(c.bytes.begin(), c.bytes.end(), header.begin() + static_cast<long>(c.field.at));
    SealTarHeader(header);
    const Bytes bytes = Concat({TarEntry("first.txt", {'1'}), header, Padded(hello),
                                TarEntry("last.txt", RandomBytes(1000, 5)), Bytes(1024, 0)});
    SaveFolder save;
    const std::string output = save.SaveWhole(ArchiveTar, "base256.tar", bytes, 3);
    const std::string gnuList = "TZ=UTC tar --numeric-owner --full-time -tvf ";
    for (const std::string& list : {gnuList, std::string("TZ=UTC bsdtar --numeric-owner -tvf ")}) {
        const ToolRun scanned = RunCaptured(list + Quote(save.dir / "base256.tar"));
        const ToolRun repaired = RunCaptured(list + Quote(output));
        EXPECT_EQ(scanned.status, 0) << list << scanned.output;
        EXPECT_EQ(repaired.status, 0) << list << repaired.output;
        EXPECT_EQ(repaired.output, scanned.output) << list;
    }
    const Bytes repaired = ReadBytes(output);
    ASSERT_GE(repaired.size(), 2 * kTarBlock);
    const Bytes& expected = c.repaired.empty() ? c.bytes : c.repaired;
    EXPECT_EQ(Slice(repaired, kTarBlock * 2 + c.field.at, expected.size()), expected);
    const std::vector<std::string> listed = Lines(RunCaptured(gnuList + Quote(output)).output);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_NE(listed[1].find(c.shown), std::string::npos) << listed[1];
    ExpectBothTarsExtract(output, "plus.txt", hello);
}

const TarBase256Case kTarBase256Cases[] = {
    {"UidAboveSevenOctalDigits",
     tar_format::kUid,
     {0x80, 0, 0, 0, 0, 0x2D, 0xC6, 0xC0},
     {},
     " 3000000/1000 "},
    {"GidAboveSevenOctalDigits",
     tar_format::kGid,
     {0x80, 0, 0, 0, 0, 0x3D, 0x09, 0x00},
     {},
     " 1000/4000000 "},
    {"MtimeBefore1970",
     tar_format::kMtime,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x27, 0x95, 0xE4},
     {},
     " 1969-07-20 20:17:40 "},
    {"MtimeBeyondElevenOctalDigits",
     tar_format::kMtime,
     {0x80, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0},
     {},
     " 2514-05-30 01:53:04 "},
    {"Mode",
     tar_format::kMode,
     {0x80, 0, 0, 0, 0, 0, 0x01, 0xED},
     {'0', '0', '0', '0', '7', '5', '5', 0},
     "-rwxr-xr-x "},
    {"Size",
     tar_format::kSize,
     {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x05},
     {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '5', 0},
     " 5 "},
    {"DeviceMajor", tar_format::kDevMajor, {0x80, 0, 0, 0, 0, 0x2D, 0xC6, 0xC0}, {}, " plus.txt"},
};

INSTANTIATE_TEST_SUITE_P(Fields, SaveTarBase256, ::testing::ValuesIn(kTarBase256Cases),
                         [](const ::testing::TestParamInfo<TarBase256Case>& info) {
                             return info.param.name;
                         });

// count bytes of the file from offset, fewer where it ends first.
Bytes ReadAt(const std::string& path, unsigned long long offset, std::size_t count) {
    Bytes bytes(count);
    const int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t got = fd < 0 ? -1 : ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    if (fd >= 0)
        ::close(fd);
    bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return bytes;
}

// An entry above 4 GiB is saved whole: the repaired header holds its true size, and its data crosses
// the 4 GiB mark unchanged up to its last byte. The source is sparse, with marks on both sides of the
// 4 GiB mark and at the end of the data; the repaired archive holds every byte, so the test needs the
// room for it and removes it as soon as it is checked.
TEST(SaveTarLarge, EntryAboveFourGibibytesIsSavedWhole) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "writes more than 4 GiB, too slow under the sanitizers";
#endif
    SaveFolder save;
    const unsigned long long size = (1ull << 32) + 3000;
    const unsigned long long next = 512 + (size + 511) / 512 * 512;
    const unsigned long long length = next + 1024 + 1024;
    struct statvfs room {};
    if (::statvfs(save.dir.path().c_str(), &room) != 0 ||
        static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < length + (256ull << 20))
        GTEST_SKIP() << "no room for a repaired archive of " << length << " bytes in " << save.dir.path();

    const std::string source = save.dir / "large.tar";
    const Bytes mark = {'<', '4', ' ', 'G', 'i', 'B', '>', '\n'}; // its 4th byte lies at the mark
    const unsigned long long markAt = 512 + (1ull << 32) - 3;
    const Bytes end = {'e', 'n', 'd'};
    const Bytes small = TarEntry("small.txt", {'h', 'i', '\n'});
    WriteBytes(source, TarHeader({"big.bin", size}));
    const int fd = ::open(source.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, mark.data(), mark.size(), static_cast<off_t>(markAt)), 8);
    ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(512 + size - end.size())), 3);
    ASSERT_EQ(::pwrite(fd, small.data(), small.size(), static_cast<off_t>(next)), 1024);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
    ::close(fd);

    const SaveOutcome outcome = save.Save(ArchiveTar, source);
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 2);
    struct stat st {};
    EXPECT_EQ(::stat(outcome.output.c_str(), &st), 0);
    EXPECT_EQ(static_cast<unsigned long long>(st.st_size), length);
    EXPECT_EQ(ReadAt(outcome.output, markAt, mark.size()), mark);
    EXPECT_EQ(ReadAt(outcome.output, 512 + size - end.size(), end.size()), end);
    EXPECT_EQ(ReadAt(outcome.output, next, small.size()), small);
    for (const char* reader : {"tar", "bsdtar"}) {
        const ToolRun list = RunCaptured(std::string(reader) + " -tvf " + Quote(outcome.output));
        EXPECT_EQ(list.status, 0) << reader << ": " << list.output;
        EXPECT_NE(list.output.find(" " + std::to_string(size) + " "), std::string::npos) << list.output;
    }
    ::unlink(outcome.output.c_str());
}

// ---- Seeded damage of a small TAR ------------------------------------------------------------------------

// Rewrites one numeric field of the header at `at` with a short text of digits, signs, spaces and
// other bytes, and seals the header: damage whose checksum holds, as only a forger's would.
void ForgeNumericField(Bytes& bytes, std::size_t at, std::mt19937& gen) {
    const tar_format::NumericField fields[] = {tar_format::kMode, tar_format::kUid, tar_format::kGid,
                                               tar_format::kMtime, tar_format::kSize};
    const tar_format::NumericField field = fields[gen() % 5];
    const char alphabet[] = "0123456701234567 +-\t\x01z\x80";
    std::string text;
    for (std::size_t n = gen() % static_cast<unsigned>(field.width + 1); n > 0; --n)
        text += alphabet[gen() % (sizeof alphabet - 1)];
    if (field.at == tar_format::kSize.at && gen() % 2 == 0)
        text =
            "+" + std::string(reinterpret_cast<const char*>(bytes.data() + at + field.at), 11); // same size
    Bytes block(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + kTarBlock));
    PutField(block, field, text);
    SealTarHeader(block);
    std::copy(block.begin(), block.end(), bytes.begin() + static_cast<long>(at));
}

TEST(SaveTarDamage, EveryRepairedArchiveIsReadWholeByGnuTarAndBsdtar) {
    TempDir dir;
    ASSERT_EQ(RunIn(dir.path(), "mkdir -p src/deep"), 0);
    WriteBytes(dir / "src/a.bin", RandomBytes(700, 62));
    WriteText(dir / "src/c.txt", "hello");
    WriteBytes(dir / "src/deep/b.bin", RandomBytes(3000, 63));
    WriteBytes(dir / "src/d.bin", RandomBytes(1500, 64));
    WriteText(dir / ("src/deep/" + std::string(120, 'n') + ".txt"), "long");
    ASSERT_EQ(RunIn(dir / "src", FixedTar("-cf ../intact.tar a.bin c.txt d.bin deep")), 0);
    const Bytes intactBytes = ReadBytes(dir / "intact.tar");
    const std::vector<RecoveredEntryLocation> intact = ScanPlaces(ArchiveTar, dir / "intact.tar");
    const std::vector<std::string> names = {"a.bin", "c.txt", "d.bin", "deep/b.bin",
                                            "deep/" + std::string(120, 'n') + ".txt"};
    ASSERT_EQ(intact.size(), names.size());
    std::vector<Bytes> data;
    std::vector<std::size_t> headers;
    for (const RecoveredEntryLocation& p : intact) {
        data.emplace_back(intactBytes.begin() + p.dataOffset,
                          intactBytes.begin() + p.dataOffset + p.dataSize);
        headers.push_back(static_cast<std::size_t>(p.dataOffset) - kTarBlock); // the member's own header
        if (p.dataOffset - p.headerOffset > static_cast<LONGLONG>(kTarBlock))
            headers.push_back(static_cast<std::size_t>(p.headerOffset)); // its long-name block
    }

    SweepSavedDamage(
        ArchiveTar, intactBytes, headers, ForgeNumericField,
        [](const SavedDamage& damage) {
            for (const char* reader : {"tar", "bsdtar"}) {
                const ToolRun list =
                    RunCaptured(std::string(reader) + " -tf " + Quote(damage.outcome.output));
                EXPECT_EQ(list.status, 0) << reader << ": " << list.output;
                EXPECT_EQ(static_cast<long long>(Lines(list.output).size()), damage.outcome.entriesSaved)
                    << reader << ": " << list.output;
            }
        },
        [&](const SavedDamage& damage, int whole) {
            ExpectBothTarsExtract(damage.outcome.output, names[static_cast<std::size_t>(whole)],
                                  data[static_cast<std::size_t>(whole)]);
        });
}

} // namespace
