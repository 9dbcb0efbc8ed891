#include "app/SaveArchives.h"
#include "app/VantrelApp.h"
#include "support/RarWriter.h"
#include "support/SevenZFixtures.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class SaveZip : public ::testing::Test {
protected:
    static ZipLocalEntry SoundEntry(const std::string& name, std::size_t size, std::uint32_t seed) {
        ZipLocalEntry e;
        e.name = name;
        e.data = RandomBytes(size, seed);
        return e;
    }

    void SetUp() override {
        ASSERT_EQ(RunIn(dir.path(), "mkdir -p src/tree/sub dest work"), 0);
        std::string text;
        for (int i = 0; i < 3000; ++i)
            text += "row " + std::to_string(i) + "\n";
        WriteText(dir / "src/tree/a.txt", text);
        WriteBytes(dir / "src/tree/sub/b.bin", RandomBytes(200000, 4));
        WriteText(dir / "src/tree/sub/c.txt", "small");
        WriteBytes(dir / "src/tree/d.bin", RandomBytes(1500000, 5));
    }

    SaveOutcome Save(const std::string& source) {
        VantrelApp()->m_bRunning = 1;
        SaveOutcome outcome = SaveRepairedArchive(ArchiveZip, source, dir / "dest", dir / "work", nullptr);
        VantrelApp()->m_bRunning = 0;
        return outcome;
    }

    // The bytes of one entry between two sound ones, a.txt (2000 random bytes) and c.txt (1500), whose
    // data also stand in dir under their names.
    Bytes BetweenSoundEntries(const Bytes& middle) {
        const ZipLocalEntry before = SoundEntry("a.txt", 2000, 22);
        const ZipLocalEntry after = SoundEntry("c.txt", 1500, 23);
        WriteBytes(dir / before.name, before.data);
        WriteBytes(dir / after.name, after.data);
        Bytes zip = ZipEntryBytes(before);
        Append(zip, middle);
        Append(zip, ZipEntryBytes(after));
        return zip;
    }
    static std::size_t BeforeMiddleEntry() { return ZipEntryBytes(SoundEntry("a.txt", 2000, 22)).size(); }

    // Every byte of a repaired archive belongs to an entry its central directory lists, every extra
    // field is whole blocks, and both unzip and 7z accept it.
    void ExpectSoundArchive(const std::string& archive) {
        EXPECT_EQ(ZipLayoutProblem(ReadBytes(archive)), "");
        EXPECT_EQ(ZipExtraFieldProblem(ReadBytes(archive)), "");
        EXPECT_EQ(RunIn(dir.path(), "unzip -tq " + Quote(archive) + " > /dev/null"), 0);
        EXPECT_EQ(RunIn(dir.path(), "7z t " + Quote(archive) + " > /dev/null"), 0);
    }

    // The files of the original tree that the repaired archive extracts identical.
    int IdenticalFiles(const std::string& archive) {
        int same = 0;
        for (const char* name : {"tree/a.txt", "tree/sub/b.bin", "tree/sub/c.txt", "tree/d.bin"}) {
            const std::string extracted = Capture("unzip -p " + Quote(archive) + " " + name + " | md5sum");
            const std::string original = Capture("md5sum < " + Quote(dir / "src/" + name));
            same += extracted == original ? 1 : 0;
        }
        return same;
    }

    TempDir dir;
};

TEST_F(SaveZip, DamagedArchiveIsSavedAndTheToolsAcceptIt) {
    ASSERT_EQ(RunIn(dir / "src", FixedZip("../orig.zip", "tree")), 0);
    Bytes bytes = ReadBytes(dir / "orig.zip");
    // Garbage before the first entry and the central directory cut off.
    Bytes damaged = RandomBytes(5000, 8);
    damaged.insert(damaged.end(), bytes.begin(), bytes.end() - 150);
    WriteBytes(dir / "damaged.zip", damaged);

    const SaveOutcome outcome = Save(dir / "damaged.zip");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.output, dir / "dest/damaged_repaired.zip");
    EXPECT_EQ(outcome.entriesSaved, 6); // two folders, four files
    ExpectSoundArchive(outcome.output);
    EXPECT_EQ(IdenticalFiles(outcome.output), 4);
    EXPECT_EQ(ReadBytes(dir / "damaged.zip"), damaged); // the source is untouched
    EXPECT_EQ(FolderNames(dir / "dest"), (std::vector<std::string>{"damaged_repaired.zip"}));
    struct stat st {};
    ASSERT_EQ(::stat(outcome.output.c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask); // as any new file of the user
}

TEST_F(SaveZip, StreamedArchiveKeepsItsDescriptorsAndItsLastEntry) {
    ASSERT_EQ(RunIn(dir / "src", FixedZip("-", "tree", "-fz-") + " | cat > ../streamed.zip"), 0);
    WriteBytes(dir / "streamed.zip", WithoutCentralDirectory(ReadBytes(dir / "streamed.zip")));

    const SaveOutcome outcome = Save(dir / "streamed.zip");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 6);
    ExpectSoundArchive(outcome.output);
    EXPECT_EQ(IdenticalFiles(outcome.output), 4);
}

// What zip reads from a pipe and writes to one is a ZIP64 entry: its local header has a ZIP64 block,
// and its descriptor gives 64-bit sizes. Two such archives joined, the first one's central directory
// lost: both entries are saved whole.
TEST_F(SaveZip, StreamedZip64EntriesKeepTheirDescriptors) {
    ASSERT_EQ(RunIn(dir.path(),
                    "seq 1 30000 | zip -q - - | cat > a.zip && head -c 70000 /dev/zero | zip -q - - "
                    "| cat > b.zip"),
              0);
    Bytes joined = WithoutCentralDirectory(ReadBytes(dir / "a.zip"));
    Append(joined, ReadBytes(dir / "b.zip"));
    WriteBytes(dir / "joined.zip", joined);

    const SaveOutcome outcome = Save(dir / "joined.zip");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 2);
    ExpectSoundArchive(outcome.output);
    EXPECT_EQ(Capture("unzip -p " + Quote(outcome.output) + " | md5sum"),
              Capture("(seq 1 30000; head -c 70000 /dev/zero) | md5sum"));
}

// zip -fz writes every entry as a ZIP64 one: 0xFFFFFFFF in the header's sizes, and the true sizes in
// a ZIP64 block after its time and owner blocks (-X- keeps those). Whole, with garbage between two
// entries, or cut short, the repaired archive holds every entry that zip -FF restores intact, and
// nothing broken.
TEST_F(SaveZip, Zip64ArchivesKeepEveryEntryZipRestores) {
    enum class Damage { None, GarbageBetween, Cut };
    struct Case {
        const char* label;
        const char* options;
        Damage damage;
    };
    const Case cases[] = {
        {"Deflated", "-fz", Damage::None},
        {"Stored", "-fz -0", Damage::None},
        {"DeflatedWithGarbage", "-fz", Damage::GarbageBetween},
        {"StoredWithGarbage", "-fz -0", Damage::GarbageBetween},
        {"DeflatedCut", "-fz", Damage::Cut},
        {"StoredCut", "-fz -0", Damage::Cut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(RunIn(dir / "src",
                        "rm -f ../z.zip && " + FixedZip("../z.zip", "tree", "-X- " + std::string(c.options))),
                  0);
        Bytes bytes = ReadBytes(dir / "z.zip");
        if (c.damage == Damage::GarbageBetween) {
            const std::string name = "tree/sub/c.txt"; // its local header comes first
            const auto at =
                std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) - bytes.begin() - 30;
            ASSERT_GT(at, 0);
            const Bytes garbage = RandomBytes(20000, 12);
            bytes.insert(bytes.begin() + at, garbage.begin(), garbage.end());
        } else if (c.damage == Damage::Cut) {
            bytes.resize(bytes.size() * 2 / 3);
        }
        WriteBytes(dir / "damaged.zip", bytes);
        const int restoredByZip =
            std::stoi(Capture("cd " + Quote(dir.path()) +
                              " && rm -f ff.zip && yes | zip -FF damaged.zip --out ff.zip > /dev/null 2>&1; "
                              "unzip -t ff.zip 2>/dev/null | grep -c ' OK$'"));
        ASSERT_GE(restoredByZip, c.damage == Damage::Cut ? 1 : 6);

        const SaveOutcome outcome = Save(dir / "damaged.zip");
        ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
        EXPECT_GE(outcome.entriesSaved, restoredByZip);
        ExpectSoundArchive(outcome.output);
        if (c.damage != Damage::Cut) {
            EXPECT_EQ(IdenticalFiles(outcome.output), 4);
        }
        ::unlink(outcome.output.c_str());
    }
}

// ZIP64 sizes that no file can hold, 2^63 - 1, 2^63 and 2^64 - 1: the entry that claims them is left
// out, without a byte of it in the repaired archive, and every sound entry is saved.
TEST_F(SaveZip, EntryWhoseDataCannotBeInTheFileIsLeftOutAlone) {
    for (const std::uint64_t size : {(1ull << 63) - 1, 1ull << 63, ~0ull}) {
        SCOPED_TRACE(size);
        ZipLocalEntry huge;
        huge.name = "huge.bin";
        huge.data = RandomBytes(300, 1);
        huge.version = 45;
        huge.headerCompressed = huge.headerUncompressed = 0xFFFFFFFF;
        AppendU16(huge.extra, 1);
        AppendU16(huge.extra, 16);
        AppendU64(huge.extra, size);
        AppendU64(huge.extra, size);
        Bytes zip;
        for (const char* name : {"a.txt", "b.txt"}) {
            ZipLocalEntry sound;
            sound.name = name;
            sound.data = RandomBytes(2000, 2);
            Append(zip, ZipEntryBytes(sound));
            if (std::string(name) == "a.txt")
                Append(zip, ZipEntryBytes(huge));
        }
        WriteBytes(dir / "huge.zip", zip);

        const SaveOutcome outcome = Save(dir / "huge.zip");
        ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
        EXPECT_EQ(outcome.entriesSaved, 2);
        ExpectSoundArchive(outcome.output);
        EXPECT_EQ(Capture("unzip -Z1 " + Quote(outcome.output)), "a.txt\nb.txt\n");
        ::unlink(outcome.output.c_str());
    }
}

// Names that are UTF-8 are marked as made on Unix in the central directory, so that every tool takes
// them as they are (on MS-DOS, unzip would read them in the DOS code page): the repaired archive
// extracts under the same names as the original.
TEST_F(SaveZip, NonAsciiNamesExtractUnderTheirOwnNames) {
    ASSERT_EQ(
        RunIn(dir.path(), "mkdir -p names/tree/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0 names/tree/dir"), 0);
    const std::string folder = dir / "names/tree/\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0"; // Cyrillic
    WriteText(dir / "names/tree/caf\xc3\xa9 cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                    "e.txt",
              "accents");
    WriteText(dir / "names/tree/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "CJK");
    WriteText(folder + "/\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt", "Cyrillic");
    WriteText(dir / "names/tree/dir/plain.txt", "ASCII");
    ASSERT_EQ(RunIn(dir / "names", "zip -q -r ../names.zip tree"), 0);
    WriteBytes(dir / "lost.zip", WithoutCentralDirectory(ReadBytes(dir / "names.zip")));
    const SaveOutcome outcome = Save(dir / "lost.zip");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 7);

    const std::string tools[] = {"unzip -q", "7z x -bd -y", "bsdtar -xf"};
    for (const std::string& tool : tools) {
        SCOPED_TRACE(tool);
        auto extracted = [&](const std::string& archive, const std::string& into) {
            EXPECT_EQ(RunIn(dir.path(), "mkdir " + into + " && cd " + into + " && LC_ALL=C.UTF-8 " + tool +
                                            " " + Quote(archive) + " > /dev/null"),
                      0);
            return Capture("cd " + Quote(dir / into) +
                           " && find . -type f -exec md5sum {} + | LC_ALL=C sort");
        };
        const std::string original = extracted(dir / "names.zip", "from-original");
        EXPECT_EQ(std::count(original.begin(), original.end(), '\n'), 4) << original;
        EXPECT_EQ(extracted(outcome.output, "from-repaired"), original);
        RunIn(dir.path(), "rm -rf from-original from-repaired");
    }
}

// An entry with flag bit 3 whose descriptor is not right before the next header is searched for up
// to that header only: a save of 4 MiB of such headers stays linear (it took minutes when each
// search ran to the end of the file). The bound leaves a wide margin for slow and sanitizer builds.
TEST_F(SaveZip, DescriptorSearchEndsAtTheNextHeader) {
    ZipLocalEntry described;
    described.name = "d";
    described.flags = 8;
    described.headerCompressed = described.headerUncompressed = 0;
    const Bytes one = ZipEntryBytes(described);
    Bytes zip;
    while (zip.size() < (4u << 20))
        Append(zip, one);
    WriteBytes(dir / "described.zip", zip);
    const auto start = std::chrono::steady_clock::now();
    const SaveOutcome outcome = Save(dir / "described.zip");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(outcome.status, SaveOutcome::Status::NothingRecoverable) << outcome.detail;
    EXPECT_LT(seconds, 30.0);
}

// A descriptor without its signature whose CRC reads as the signature (the data's CRC-32 is
// 0x08074b50) gets a signature in front of it in the repaired archive: a reader that meets the
// signature after the data takes the fields after it, and would read four bytes of the next header.
TEST_F(SaveZip, DescriptorWhoseCrcReadsAsTheSignatureGetsASignatureOfItsOwn) {
    const Bytes data = {'c', 'r', 'c', ' ', 0xcf, 0x29, 0x66, 0xff};
    ASSERT_EQ(::crc32(0, data.data(), static_cast<uInt>(data.size())), 0x08074b50u);
    WriteBytes(dir / "crc.bin", data);
    ZipLocalEntry described;
    described.name = "crc.bin";
    described.data = data;
    described.flags = 8;
    described.headerCompressed = described.headerUncompressed = 0;
    Bytes zip = ZipEntryBytes(described);
    for (const std::uint32_t field : {0x08074b50u, 8u, 8u}) // CRC and sizes, no signature
        AppendU32(zip, field);
    ZipLocalEntry after;
    after.name = "after.txt";
    after.data = {'o', 'k'};
    Append(zip, ZipEntryBytes(after));
    WriteBytes(dir / "unsigned.zip", zip);

    const SaveOutcome outcome = Save(dir / "unsigned.zip");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 2);
    ExpectSoundArchive(outcome.output);
    EXPECT_EQ(Capture("unzip -p " + Quote(outcome.output) + " crc.bin | md5sum"),
              Capture("md5sum < " + Quote(dir / "crc.bin")));
}

TEST_F(SaveZip, EntryCutOffByTheEndIsLeftOut) {
    ASSERT_EQ(RunIn(dir / "src", "zip -q -X -0 ../cut.zip tree/a.txt tree/sub/c.txt tree/d.bin"), 0);
    Bytes bytes = ReadBytes(dir / "cut.zip");
    bytes.resize(bytes.size() - 400000); // inside d.bin's data
    WriteBytes(dir / "cut.zip", bytes);
    const SaveOutcome outcome = Save(dir / "cut.zip");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved);
    EXPECT_EQ(outcome.entriesSaved, 2);
    EXPECT_EQ(RunIn(dir.path(), "unzip -tq dest/cut_repaired.zip > /dev/null"), 0);
}

// An entry whose extra field holds a block that declares more data than the field has left, or a block
// header that the field's end cuts short, between two sound entries: the repaired entry keeps the
// whole blocks before that one, with the field's length to match, and unzip, 7z and bsdtar read every
// entry without a complaint. Where the ZIP64 block that gave the sizes is cut away, the header's
// 32-bit sizes and a descriptor of 4-byte sizes give them.
TEST_F(SaveZip, ExtraFieldThatDoesNotParseKeepsItsWholeBlocks) {
    auto block = [](std::uint16_t id, std::uint16_t declared, const Bytes& data) {
        Bytes b;
        AppendU16(b, id);
        AppendU16(b, declared);
        Append(b, data);
        return b;
    };
    auto joined = [](Bytes a, const Bytes& b) {
        Append(a, b);
        return a;
    };
    const Bytes time = block(0x5455, 5, {3, 1, 2, 3, 4}); // zip's extended time block
    const Bytes data = RandomBytes(3000, 21);
    WriteBytes(dir / "b.bin", data);
    Bytes zip64Sizes; // uncompressed, then compressed
    AppendU64(zip64Sizes, data.size());
    AppendU64(zip64Sizes, data.size());
    auto stored = [&](const Bytes& extra) {
        ZipLocalEntry e;
        e.name = "b.bin";
        e.data = data;
        e.extra = extra;
        return e;
    };

    struct Case {
        std::string label;
        Bytes entry; // the local header, name, extra field, data and descriptor
        std::string name;
        std::string content; // a file that holds the entry's data
        Bytes kept;          // the repaired local header's extra field
    };
    std::vector<Case> cases;
    cases.push_back(
        {"Zip64BlockOf200BytesIn16", ZipEntryBytes(stored(block(1, 200, Bytes(12)))), "b.bin", "b.bin", {}});
    cases.push_back({"WholeBlockThenOneThatOverruns",
                     ZipEntryBytes(stored(joined(time, block(0x7875, 40, Bytes(6))))), "b.bin", "b.bin",
                     time});
    for (std::size_t left = 1; left <= 3; ++left) {
        const Bytes cut = {0x75, 0x78, 0x0b};
        cases.push_back({"BlockHeaderCutShortAfter" + std::to_string(left) + "Bytes",
                         ZipEntryBytes(stored(joined(time, Bytes(cut.begin(), cut.begin() + left)))), "b.bin",
                         "b.bin", time});
    }
    {
        ZipLocalEntry described = stored(joined(time, block(0x7875, 11, Bytes(3))));
        described.flags = 8;
        described.headerCompressed = described.headerUncompressed = 0;
        Bytes entry = ZipEntryBytes(described);
        AppendU32(entry, 0x08074b50);
        AppendU32(entry, static_cast<std::uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size()))));
        AppendU32(entry, static_cast<std::uint32_t>(data.size()));
        AppendU32(entry, static_cast<std::uint32_t>(data.size()));
        cases.push_back({"DescriptorEntry", entry, "b.bin", "b.bin", time});
    }
    {
        // The scan takes the sizes from the 16 bytes of the block that the field holds.
        ZipLocalEntry zip64 = stored(block(1, 24, zip64Sizes));
        zip64.version = 45;
        zip64.headerCompressed = zip64.headerUncompressed = 0xFFFFFFFF;
        cases.push_back({"Zip64BlockThatGaveTheSizes", ZipEntryBytes(zip64), "b.bin", "b.bin", {}});
    }
    {
        // What zip reads from a pipe: 0xFFFFFFFF in the header's sizes, a ZIP64 block of zeros, deflated
        // data and a descriptor of 8-byte sizes; here the block declares 24 bytes in a field of 20.
        ASSERT_EQ(RunIn(dir.path(), "seq 1 30000 > seq.txt && zip -q - - < seq.txt | cat > streamed.zip"), 0);
        Bytes entry = WithoutCentralDirectory(ReadBytes(dir / "streamed.zip"));
        ASSERT_GT(entry.size(), 35u);
        ASSERT_EQ(entry[26], 1);  // the name, "-"
        ASSERT_EQ(entry[31], 1);  // the ZIP64 block's id
        ASSERT_EQ(entry[33], 16); // and its size
        entry[33] = 24;
        cases.push_back({"StreamedZip64WithDescriptor", entry, "-", "seq.txt", {}});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteBytes(dir / "extra.zip", BetweenSoundEntries(c.entry));

        const SaveOutcome outcome = Save(dir / "extra.zip");
        ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
        EXPECT_EQ(outcome.entriesSaved, 3);
        const Bytes saved = ReadBytes(outcome.output);
        EXPECT_EQ(ZipLayoutProblem(saved), "");
        EXPECT_EQ(ZipExtraFieldProblem(saved), "");
        // The entry before is copied as it was.
        const std::size_t header = BeforeMiddleEntry();
        ASSERT_LT(header + 30, saved.size());
        const std::size_t extraStart = header + 30 + c.name.size();
        const std::size_t extraLength = saved[header + 28] | saved[header + 29] << 8;
        ASSERT_LE(extraStart + extraLength, saved.size());
        EXPECT_EQ(Bytes(saved.begin() + static_cast<long>(extraStart),
                        saved.begin() + static_cast<long>(extraStart + extraLength)),
                  c.kept);

        const std::string archive = Quote(outcome.output);
        EXPECT_EQ(RunIn(dir.path(), "unzip -tq " + archive + " > /dev/null 2>&1"), 0);
        const std::string tested = Capture("7z t " + archive + " 2>&1; echo exit $?");
        EXPECT_NE(tested.find("Files: 3\n"), std::string::npos) << tested;
        EXPECT_NE(tested.find("exit 0\n"), std::string::npos) << tested;
        EXPECT_EQ(tested.find("WARNING"), std::string::npos) << tested;
        EXPECT_EQ(tested.find("Warning"), std::string::npos) << tested;
        EXPECT_EQ(Capture("bsdtar -tf " + archive + " 2>&1; echo exit $?"),
                  "a.txt\n" + c.name + "\nc.txt\nexit 0\n");
        const std::pair<std::string, std::string> files[] = {
            {"a.txt", "a.txt"}, {c.name, c.content}, {"c.txt", "c.txt"}}; // the entry and its data
        for (const auto& [entry, file] : files)
            EXPECT_EQ(RunIn(dir.path(), "unzip -p " + archive + " " + Quote(entry) + " | cmp -s - " + file),
                      0)
                << entry;
        ::unlink(outcome.output.c_str());
    }
}

// Found by the save fuzz target: an entry with flag bit 3 whose ZIP64 block is cut away, and whose
// descriptor of 8-byte sizes gives an uncompressed size beyond 4 bytes. Without the block, the
// repaired descriptor has 4-byte sizes, the ZIP64 marker for the one that does not fit (the central
// header's ZIP64 block gives it), and every entry after it stays where the central directory says.
TEST_F(SaveZip, DescriptorWithoutItsZip64BlockTakesFourByteSizes) {
    const std::uint64_t uncompressed = 5ull << 30;
    ZipLocalEntry streamed;
    streamed.name = "big";
    streamed.data = RandomBytes(1000, 24);
    streamed.version = 45;
    streamed.flags = 8;
    streamed.headerCompressed = streamed.headerUncompressed = 0xFFFFFFFF;
    AppendU16(streamed.extra, 1);
    AppendU16(streamed.extra, 24); // in a field of 20 bytes
    AppendU64(streamed.extra, 0);
    AppendU64(streamed.extra, 0);
    const auto crc =
        static_cast<std::uint32_t>(::crc32(0, streamed.data.data(), static_cast<uInt>(streamed.data.size())));
    Bytes entry = ZipEntryBytes(streamed);
    AppendU32(entry, 0x08074b50);
    AppendU32(entry, crc);
    AppendU64(entry, streamed.data.size());
    AppendU64(entry, uncompressed);
    WriteBytes(dir / "streamed.zip", BetweenSoundEntries(entry));

    const SaveOutcome outcome = Save(dir / "streamed.zip");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 3);
    const Bytes saved = ReadBytes(outcome.output);
    EXPECT_EQ(ZipLayoutProblem(saved), "");
    EXPECT_EQ(ZipExtraFieldProblem(saved), "");
    Bytes descriptor;
    AppendU32(descriptor, 0x08074b50);
    AppendU32(descriptor, crc);
    AppendU32(descriptor, static_cast<std::uint32_t>(streamed.data.size()));
    AppendU32(descriptor, 0xFFFFFFFF);
    const std::size_t at = BeforeMiddleEntry() + 30 + streamed.name.size() + streamed.data.size();
    ASSERT_LE(at + descriptor.size(), saved.size());
    EXPECT_EQ(Bytes(saved.begin() + static_cast<long>(at),
                    saved.begin() + static_cast<long>(at + descriptor.size())),
              descriptor);
    EXPECT_EQ(Capture("unzip -l " + Quote(outcome.output) + " big | grep -c '^ *" +
                      std::to_string(uncompressed) + " .* big$'"),
              "1\n");
    EXPECT_EQ(RunIn(dir.path(), "unzip -tq " + Quote(outcome.output) + " a.txt c.txt > /dev/null"), 0);
    EXPECT_EQ(Capture("bsdtar -tf " + Quote(outcome.output) + " 2>&1"), "a.txt\nbig\nc.txt\n");
}

TEST_F(SaveZip, ExistingOutputsAreNeverOverwritten) {
    ASSERT_EQ(RunIn(dir / "src", "zip -q -r -X ../a.zip tree"), 0);
    WriteText(dir / "dest/a_repaired.zip", "keep me");
    EXPECT_EQ(Save(dir / "a.zip").output, dir / "dest/a_repaired (2).zip");
    EXPECT_EQ(Save(dir / "a.zip").output, dir / "dest/a_repaired (3).zip");
    const Bytes kept = ReadBytes(dir / "dest/a_repaired.zip");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
}

TEST_F(SaveZip, NothingRecoverableOrUnreadableLeavesNothingBehind) {
    WriteBytes(dir / "noise.zip", RandomBytes(300000, 9));
    SaveOutcome outcome = Save(dir / "noise.zip");
    EXPECT_EQ(outcome.status, SaveOutcome::Status::NothingRecoverable);
    outcome = Save(dir / "missing.zip");
    EXPECT_EQ(outcome.status, SaveOutcome::Status::CannotOpen);
    EXPECT_TRUE(FolderNames(dir / "dest").empty());
}

TEST_F(SaveZip, StopKeepsNothingOfTheCurrentArchive) {
    ASSERT_EQ(RunIn(dir / "src", "zip -q -r -X ../a.zip tree"), 0);
    VantrelApp()->m_bRunning = 0; // a Stop confirmed before the scan polls
    const SaveOutcome outcome =
        SaveRepairedArchive(ArchiveZip, dir / "a.zip", dir / "dest", dir / "work", nullptr);
    EXPECT_EQ(outcome.status, SaveOutcome::Status::Stopped);
    EXPECT_TRUE(FolderNames(dir / "dest").empty());
}

// Records what a job reports, and stops it after a given archive when asked.
class JobLog : public SaveJobObserver {
public:
    std::vector<std::string> events;
    long stopAfter = -1;
    void OnArchiveStarted(std::size_t index, std::size_t total, const std::string&) override {
        events.push_back("start " + std::to_string(index) + "/" + std::to_string(total));
    }
    void OnArchiveFinished(std::size_t index, std::size_t, const SaveOutcome& outcome) override {
        events.push_back("done " + std::to_string(index) + " " +
                         std::to_string(static_cast<int>(outcome.status)));
        if (static_cast<long>(index) == stopAfter)
            VantrelApp()->m_bRunning = 0;
    }
};

TEST_F(SaveZip, JobSavesEachArchiveIntoItsOwnFolderOrTheChosenOne) {
    ASSERT_EQ(
        RunIn(dir / "src",
              "zip -q -r -X ../one.zip tree && mkdir ../other && zip -q -X ../other/two.zip tree/a.txt"),
        0);
    WriteBytes(dir / "noise.zip", RandomBytes(1000, 3));
    SaveJob job;
    job.archiveType = ArchiveZip;
    job.sources = {dir / "one.zip", dir / "noise.zip", dir / "other/two.zip", dir / "gone.zip"};
    job.workFolder = dir / "work";

    job.originalFolders = true;
    JobLog log;
    VantrelApp()->m_bRunning = 1;
    std::vector<SaveOutcome> outcomes = RunSaveJob(job, nullptr, &log);
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].output, dir / "one_repaired.zip");
    EXPECT_EQ(outcomes[2].output, dir / "other/two_repaired.zip");
    EXPECT_EQ(log.events.front(), "start 0/4");
    EXPECT_EQ(SaveSummary(outcomes, 4).ToUtf8(),
              "Saved 2 of 4 archives.\n\none.zip -> one_repaired.zip (6 entries)\nnoise.zip: not saved, "
              "nothing recoverable\ntwo.zip -> two_repaired.zip (1 entry)\ngone.zip: not saved, "
              "the file does not exist");

    job.originalFolders = false;
    job.destination = dir / "dest";
    JobLog stopping;
    stopping.stopAfter = 0;
    VantrelApp()->m_bRunning = 1;
    outcomes = RunSaveJob(job, nullptr, &stopping);
    ASSERT_EQ(outcomes.size(), 1u); // the stop came after the first archive
    EXPECT_EQ(outcomes[0].output, dir / "dest/one_repaired.zip");
    EXPECT_NE(SaveSummary(outcomes, 4).ToUtf8().find("Stopped before the others."), std::string::npos);

    job.destination = dir / "missing";
    VantrelApp()->m_bRunning = 1;
    outcomes = RunSaveJob(job, nullptr, nullptr);
    EXPECT_EQ(outcomes[0].detail, "the folder does not exist");
    VantrelApp()->m_bRunning = 0;
}

TEST(SaveRar, DamagedArchiveIsSavedAndTheToolsAcceptIt) {
    TempDir dir;
    std::vector<RarFile> files(4);
    const std::pair<const char*, Bytes> contents[] = {{"first.txt", Bytes(5000, 'a')},
                                                      {"dir\\second.bin", RandomBytes(70000, 2)},
                                                      {"third.txt", Bytes{'x', 'y', 'z'}},
                                                      {"cut.bin", RandomBytes(4000, 3)}};
    for (std::size_t i = 0; i < files.size(); ++i) {
        files[i].name = contents[i].first;
        files[i].data = contents[i].second;
    }
    RarArchive archive = BuildRarArchive(files);
    Bytes damaged(archive.bytes.begin(),
                  archive.bytes.begin() + static_cast<long>(archive.places[1].headerOffset));
    const Bytes garbage = RandomBytes(3000, 4); // between the first and the second file
    damaged.insert(damaged.end(), garbage.begin(), garbage.end());
    damaged.insert(damaged.end(), archive.bytes.begin() + static_cast<long>(archive.places[1].headerOffset),
                   archive.bytes.begin() + static_cast<long>(archive.places[3].dataOffset + 1000));
    WriteBytes(dir / "damaged.rar", damaged);
    ASSERT_EQ(RunIn(dir.path(), "mkdir dest work"), 0);

    VantrelApp()->m_bRunning = 1;
    const SaveOutcome outcome =
        SaveRepairedArchive(ArchiveRar, dir / "damaged.rar", dir / "dest", dir / "work", nullptr);
    VantrelApp()->m_bRunning = 0;
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 3); // the file cut off by the end is left out
    EXPECT_EQ(RunIn(dir.path(), "7z t dest/damaged_repaired.rar > /dev/null"), 0);
    ASSERT_EQ(RunIn(dir.path(), "mkdir out && cd out && 7z x ../dest/damaged_repaired.rar > /dev/null"), 0);
    EXPECT_EQ(ReadBytes(dir / "out/first.txt"), files[0].data);
    EXPECT_EQ(ReadBytes(dir / "out/dir/second.bin"), files[1].data);
    EXPECT_EQ(ReadBytes(dir / "out/third.txt"), files[2].data);
}

class SaveTar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunIn(dir.path(), "mkdir -p src/tree/sub/" + std::string(120, 'l') + " dest work"), 0);
        WriteBytes(dir / "src/tree/a.bin", RandomBytes(100000, 1));
        WriteBytes(dir / "src/tree/sub/b.bin", RandomBytes(1500000, 2));
        WriteText(dir / "src/tree/sub/" + std::string(120, 'l') + "/long.txt", "a long path");
        WriteBytes(dir / "src/tree/z.bin", RandomBytes(3000, 3));
    }
    SaveOutcome Save(int kind, const std::string& source) {
        VantrelApp()->m_bRunning = 1;
        SaveOutcome outcome = SaveRepairedArchive(kind, source, dir / "dest", dir / "work", nullptr);
        VantrelApp()->m_bRunning = 0;
        return outcome;
    }
    bool SameAsSource(const std::string& extracted, const std::string& name) {
        return ReadBytes(extracted + "/" + name) == ReadBytes(dir / "src/" + name);
    }
    TempDir dir;
};

TEST_F(SaveTar, DamagedTarIsSavedAndTarReadsIt) {
    ASSERT_EQ(RunIn(dir / "src", FixedTar("-cf ../orig.tar tree")), 0);
    Bytes bytes = ReadBytes(dir / "orig.tar");
    // Garbage where b.bin's header stood: that entry is lost, the rest survives.
    const std::string b = "tree/sub/b.bin";
    const auto at = std::search(bytes.begin(), bytes.end(), b.begin(), b.end()) - bytes.begin();
    for (int i = 0; i < 512; ++i)
        bytes[static_cast<std::size_t>(at + i)] = static_cast<unsigned char>(i * 7 + 1);
    WriteBytes(dir / "damaged.tar", bytes);

    const SaveOutcome outcome = Save(ArchiveTar, dir / "damaged.tar");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 3);
    ASSERT_EQ(RunIn(dir.path(), "mkdir out && tar -xf dest/damaged_repaired.tar -C out"), 0);
    EXPECT_TRUE(SameAsSource(dir / "out", "tree/a.bin"));
    EXPECT_TRUE(SameAsSource(dir / "out", "tree/sub/" + std::string(120, 'l') + "/long.txt"));
    EXPECT_TRUE(SameAsSource(dir / "out", "tree/z.bin"));
    EXPECT_EQ(ReadBytes(dir / "damaged.tar"), bytes);
}

TEST_F(SaveTar, TruncatedTarGzIsSavedAsAGzipThatGzipAccepts) {
    ASSERT_EQ(RunIn(dir / "src", FixedTarGz("../orig.tar.gz", "tree")), 0);
    Bytes bytes = ReadBytes(dir / "orig.tar.gz");
    bytes.resize(bytes.size() - 2000); // the end of the archive is lost
    WriteBytes(dir / "cut.tgz", bytes);
    const std::vector<std::string> files = {"tree/a.bin", "tree/sub/b.bin",
                                            "tree/sub/" + std::string(120, 'l') + "/long.txt", "tree/z.bin"};

    const SaveOutcome outcome = Save(ArchiveTarGz, dir / "cut.tgz");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.output, dir / "dest/cut_repaired.tar.gz");
    EXPECT_EQ(RunIn(dir.path(), "gzip -t dest/cut_repaired.tar.gz"), 0);
    ASSERT_EQ(RunIn(dir.path(), "mkdir out && tar -xzf dest/cut_repaired.tar.gz -C out"), 0);
    // What the cut left whole is extracted identical; what it reached is left out, not half-written.
    int extracted = 0;
    for (const std::string& file : files) {
        if (::access((dir / "out/" + file).c_str(), F_OK) == 0) {
            EXPECT_TRUE(SameAsSource(dir / "out", file)) << file;
            ++extracted;
        }
    }
    EXPECT_EQ(extracted, outcome.entriesSaved);
    EXPECT_TRUE(SameAsSource(dir / "out", "tree/a.bin"));
}

// A TAR.GZ of several gzip members, as "gzip -c part >> x.tar.gz" makes one from the parts of a TAR:
// the repaired archive holds every file, identical.
TEST_F(SaveTar, TarGzOfSeveralMembersKeepsEveryFile) {
    ASSERT_EQ(RunIn(dir / "src", FixedTar("-cf ../orig.tar tree")), 0);
    ASSERT_EQ(RunIn(dir.path(), GzipMembersOfParts("parts.tar.gz", "orig.tar", 300000)), 0);
    const std::vector<std::string> files = {"tree/a.bin", "tree/sub/b.bin",
                                            "tree/sub/" + std::string(120, 'l') + "/long.txt", "tree/z.bin"};

    const SaveOutcome outcome = Save(ArchiveTarGz, dir / "parts.tar.gz");
    ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(outcome.entriesSaved, 4);
    EXPECT_EQ(RunIn(dir.path(), "gzip -t dest/parts_repaired.tar.gz"), 0);
    ASSERT_EQ(RunIn(dir.path(), "mkdir out && tar -xzf dest/parts_repaired.tar.gz -C out"), 0);
    for (const std::string& file : files)
        EXPECT_TRUE(SameAsSource(dir / "out", file)) << file;
}

// A 7z archive (solid or not) with its third file's packed data damaged: the repaired archive holds
// every entry the scan reported and the folders; the archiver's test names exactly the entry whose
// data was damaged, and every other entry extracts identical.
TEST(SaveSevenZ, DamagedArchiveIsSavedAndTheToolsAcceptIt) {
    for (const std::string options : {"-ms=off -m0=Copy", "-ms=on -m0=Copy", "-ms=on -mhc=off"}) {
        SCOPED_TRACE(options);
        const bool stored = options.find("Copy") != std::string::npos;
        TempDir dir;
        ASSERT_EQ(RunIn(dir.path(), "mkdir -p src/tree/deep/er src/tree/empty dest work"), 0);
        for (int i = 0; i < 5; ++i)
            WriteBytes(dir / ("src/tree/deep/f" + std::to_string(i) + ".bin"),
                       RandomBytes(20000 + i, 10 + i));
        WriteText(dir / "src/tree/deep/er/nothing.txt", "");
        ASSERT_EQ(RunIn(dir / "src", FixedSevenZip("../a.7z", "tree", options)), 0);
        Bytes bytes = ReadBytes(dir / "a.7z");
        if (stored) {
            // Stored data: damage the middle of the third file (f2) only.
            const Bytes f2 = ReadBytes(dir / "src/tree/deep/f2.bin");
            const auto at =
                std::search(bytes.begin(), bytes.end(), f2.begin(), f2.begin() + 64) - bytes.begin();
            ASSERT_LT(static_cast<std::size_t>(at), bytes.size());
            bytes[static_cast<std::size_t>(at) + 100] ^= 0xFF;
        }
        WriteBytes(dir / "a.7z", bytes);
        const std::vector<std::string> sourceErrors = SevenZTestErrors(dir / "a.7z");

        VantrelApp()->m_bRunning = 1;
        const SaveOutcome outcome =
            SaveRepairedArchive(ArchiveSevenZip, dir / "a.7z", dir / "dest", dir / "work", nullptr);
        VantrelApp()->m_bRunning = 0;
        ASSERT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
        EXPECT_EQ(outcome.entriesSaved, 6);
        const std::vector<std::string> damaged =
            stored ? std::vector<std::string>{"CRC Failed : tree/deep/f2.bin"} : std::vector<std::string>{};
        EXPECT_EQ(SevenZTestErrors(dir / "dest/a_repaired.7z"), damaged);
        EXPECT_EQ(sourceErrors, damaged) << "the same entries as in the damaged archive";
        EXPECT_EQ(RunIn(dir.path(), "mkdir out && cd out && 7z x ../dest/a_repaired.7z > /dev/null 2>&1"),
                  stored ? 2 : 0);
        for (int i = 0; i < 5; ++i) {
            const std::string name = "tree/deep/f" + std::to_string(i) + ".bin";
            EXPECT_EQ(ReadBytes(dir / ("out/" + name)) == ReadBytes(dir / ("src/" + name)), !stored || i != 2)
                << name;
        }
        EXPECT_EQ(RunIn(dir.path(), "test -d out/tree/empty && test -f out/tree/deep/er/nothing.txt"), 0);
    }
}

// Damaged data in copies of a 7z archive: whatever a save makes of a copy, the archiver's test of the
// repaired archive names exactly the entries whose data differs from the original file, and extracts
// the others identical. The damage spares the header, whose stated CRCs the repaired archive carries.
TEST(SaveSevenZ, RepairedArchivesTestCleanButForTheDamageTheyCarry) {
    TempDir dir;
    ASSERT_EQ(RunIn(dir.path(), "mkdir -p src/tree/sub dest work"), 0);
    std::map<std::string, Bytes> originals;
    for (int i = 0; i < 6; ++i) {
        const std::string name = (i % 2 ? "tree/sub/f" : "tree/f") + std::to_string(i) + ".bin";
        originals[name] = i % 3 ? RandomBytes(3000 + 1000 * i, 20 + i) : Bytes(5000 + i, 'a' + i);
        WriteBytes(dir / ("src/" + name), originals[name]);
    }
    int saved = 0;
    int flagged = 0;
    for (const std::string options : {"-m0=Copy -ms=off", "-m0=lzma -ms=on", "-m0=lzma2 -ms=off"}) {
        ASSERT_EQ(
            RunIn(dir / "src", "rm -f ../a.7z && " + FixedSevenZip("../a.7z", "tree", "-mhc=off " + options)),
            0);
        const Bytes intact = ReadBytes(dir / "a.7z");
        std::uint64_t packed = 0; // the next header's offset: the packed streams end there
        for (int i = 7; i >= 0; --i)
            packed = (packed << 8) | intact[12 + static_cast<std::size_t>(i)];
        for (std::uint32_t round = 0; round < 12; ++round) {
            SCOPED_TRACE(options + " round " + std::to_string(round));
            Bytes bytes = intact;
            const Bytes noise = RandomBytes(16, round);
            for (int k = 0; k < 1 + static_cast<int>(round % 4); ++k)
                bytes[32 + (noise[2 * k] | noise[2 * k + 1] << 8) % packed] ^=
                    static_cast<unsigned char>(1 + k);
            WriteBytes(dir / "a.7z", bytes);
            ASSERT_EQ(RunIn(dir.path(), "rm -rf dest/* out"), 0);

            VantrelApp()->m_bRunning = 1;
            const SaveOutcome outcome =
                SaveRepairedArchive(ArchiveSevenZip, dir / "a.7z", dir / "dest", dir / "work", nullptr);
            VantrelApp()->m_bRunning = 0;
            if (outcome.status != SaveOutcome::Status::Saved)
                continue;
            ++saved;
            RunIn(dir.path(),
                  "mkdir out && cd out && 7z x -bd " + Quote(outcome.output) + " > /dev/null 2>&1");
            std::vector<std::string> differing;
            for (const auto& [name, data] : originals) {
                if (fs::exists(dir / ("out/" + name)) && ReadBytes(dir / ("out/" + name)) != data)
                    differing.push_back("CRC Failed : " + name);
            }
            flagged += static_cast<int>(differing.size());
            EXPECT_EQ(SevenZTestErrors(outcome.output), differing);
        }
    }
    EXPECT_GT(saved, 12) << "most damaged copies still give a repaired archive";
    EXPECT_GT(flagged, 0) << "and some of them carry damaged data";
}

// A stop while the save decodes a large entry (600 MB of text) ends the save within a second, and
// nothing is kept of the archive.
TEST(SaveSevenZ, AStopDuringALargeEntryEndsTheSaveWithinASecond) {
    TempDir dir;
    ASSERT_EQ(RunIn(dir.path(), "mkdir dest work"), 0);
    WriteBytes(dir / "large.7z", LargeTextSevenZ(600, "large.txt"));
    VantrelApp()->m_bRunning = 1;
    StopLater stop(std::chrono::milliseconds(200));
    const SaveOutcome outcome =
        SaveRepairedArchive(ArchiveSevenZip, dir / "large.7z", dir / "dest", dir / "work", nullptr);
    EXPECT_LT(stop.SecondsSinceStop(), 1.0);
    EXPECT_EQ(outcome.status, SaveOutcome::Status::Stopped);
    EXPECT_TRUE(FolderNames(dir / "dest").empty());
}

// Receives the messages of a save on the calling thread.
class SaveReceiver : public CWnd {
public:
    SaveReceiver() { CreateMessageWindow(); }
    std::vector<long long> progress;
    int entries = 0;
    LRESULT OnScanProgress(WPARAM wParam, LPARAM) {
        progress.push_back(static_cast<long long>(wParam));
        return 1;
    }
    LRESULT OnAddRecoveredEntry(WPARAM, LPARAM) {
        ++entries;
        return 1;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SaveReceiver, CWnd)
ON_MESSAGE(WM_SCAN_PROGRESS, OnScanProgress)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnAddRecoveredEntry)
END_MESSAGE_MAP()

// A TAR whose damaged stretch the scan crosses byte by byte, reporting its place at each: the window
// hears each permille once, and no entry.
TEST(SaveProgress, OnlyChangesReachTheWindow) {
    TempDir dir;
    ASSERT_EQ(RunIn(dir.path(), "mkdir -p src/tree dest work"), 0);
    WriteBytes(dir / "src/tree/a.bin", RandomBytes(200000, 1));
    WriteBytes(dir / "src/tree/b.bin", RandomBytes(3000, 2));
    ASSERT_EQ(RunIn(dir / "src", FixedTar("-cf ../a.tar tree")), 0);
    Bytes bytes = ReadBytes(dir / "a.tar");
    const std::string name = "tree/a.bin";
    const auto header = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    ASSERT_NE(header, bytes.end());
    std::fill(header, header + 512, 0x41);
    WriteBytes(dir / "a.tar", bytes);

    SaveReceiver receiver;
    VantrelApp()->m_bRunning = 1;
    const SaveOutcome outcome =
        SaveRepairedArchive(ArchiveTar, dir / "a.tar", dir / "dest", dir / "work", receiver.m_hWnd);
    VantrelApp()->m_bRunning = 0;
    EXPECT_EQ(outcome.status, SaveOutcome::Status::Saved) << outcome.detail;
    EXPECT_EQ(receiver.entries, 0);
    ASSERT_FALSE(receiver.progress.empty());
    EXPECT_LE(receiver.progress.size(), 1001u);
    EXPECT_EQ(receiver.progress.back(), 1000);
    EXPECT_EQ(std::adjacent_find(receiver.progress.begin(), receiver.progress.end()),
              receiver.progress.end());
}

// The working folder holds one archive's scan at a time: the TAR of a TAR.GZ is gone before the next.
TEST(SaveJobWork, TheWorkingFolderIsEmptiedAfterEachArchive) {
    TempDir dir;
    ASSERT_EQ(RunIn(dir.path(), "mkdir -p src/tree dest work && echo text > src/tree/a.txt"), 0);
    ASSERT_EQ(RunIn(dir / "src", FixedTarGz("../one.tar.gz", "tree") + " && cp ../one.tar.gz ../two.tar.gz"),
              0);
    class WorkWatch : public SaveJobObserver {
    public:
        explicit WorkWatch(std::string folder) : m_folder(std::move(folder)) {}
        std::vector<std::size_t> filesAtStart;
        void OnArchiveStarted(std::size_t, std::size_t, const std::string&) override {
            filesAtStart.push_back(FolderNames(m_folder).size());
        }
        void OnArchiveFinished(std::size_t, std::size_t, const SaveOutcome&) override {}

    private:
        std::string m_folder;
    } watch(dir / "work");
    SaveJob job;
    job.archiveType = ArchiveTarGz;
    job.sources = {dir / "one.tar.gz", dir / "two.tar.gz"};
    job.destination = dir / "dest";
    job.workFolder = dir / "work";
    VantrelApp()->m_bRunning = 1;
    const std::vector<SaveOutcome> outcomes = RunSaveJob(job, nullptr, &watch);
    VantrelApp()->m_bRunning = 0;
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].status, SaveOutcome::Status::Saved) << outcomes[1].detail;
    EXPECT_EQ(watch.filesAtStart, (std::vector<std::size_t>{0, 0}));
    EXPECT_TRUE(FolderNames(dir / "work").empty());
    EXPECT_EQ(FolderNames(dir / "dest"),
              (std::vector<std::string>{"one_repaired.tar.gz", "two_repaired.tar.gz"}));
}

// A TAR.GZ whose decompressed TAR fills the working folder (here: the file size limit stops its writes
// with EFBIG): what fitted is saved and the summary names the cause; with no room for a single entry,
// nothing is saved and the summary says why.
TEST(SaveWorkingFolder, AFullWorkingFolderIsNamedInTheSummary) {
    TempDir dir;
    ASSERT_EQ(RunIn(dir.path(),
                    "mkdir -p src/t dest work && for i in $(seq 10 49); do seq 1 7000 > src/t/f$i.txt; "
                    "done"),
              0);
    ASSERT_EQ(RunIn(dir.path(), FixedTarGz("t.tar.gz", "t", "-C src")), 0);
    struct Case {
        const char* label;
        std::uint64_t room;
        SaveOutcome::Status status;
        const char* detail;
        const char* summaryLine;
    };
    const Case cases[] = {
        {"RoomForSome", 300 * 1024, SaveOutcome::Status::Saved,
         "the working folder is full: only part of the archive was read",
         "entries); the working folder is full: only part of the archive was read"},
        {"RoomForNone", 100, SaveOutcome::Status::WriteFailed, "the working folder is full",
         "t.tar.gz: not saved, the working folder is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SaveOutcome outcome;
        {
            FileSizeLimit limit(c.room);
            VantrelApp()->m_bRunning = 1;
            outcome =
                SaveRepairedArchive(ArchiveTarGz, dir / "t.tar.gz", dir / "dest", dir / "work", nullptr);
            VantrelApp()->m_bRunning = 0;
        }
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_NE(SaveSummary({outcome}, 1).ToUtf8().find(c.summaryLine), std::string::npos)
            << SaveSummary({outcome}, 1).ToUtf8();
        if (c.status == SaveOutcome::Status::Saved) {
            EXPECT_GT(outcome.entriesSaved, 0);
            EXPECT_LT(outcome.entriesSaved, 40);
            const std::string listed = Capture("tar -tzf " + Quote(outcome.output) + " | wc -l");
            EXPECT_EQ(std::stoi(listed), outcome.entriesSaved);
            ::unlink(outcome.output.c_str());
        }
        RunIn(dir.path(), "rm -f work/*");
    }
}

// A long list names every archive not saved and counts the saved ones it leaves out.
TEST(SaveSummaryText, ALongListStaysShort) {
    std::vector<SaveOutcome> outcomes(25);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i].source = "/in/a" + std::to_string(i) + ".zip";
        outcomes[i].status = SaveOutcome::Status::Saved;
        outcomes[i].output = "/out/a" + std::to_string(i) + "_repaired.zip";
        outcomes[i].entriesSaved = 2;
    }
    for (const std::size_t i : {21, 22, 23}) {
        outcomes[i].status = SaveOutcome::Status::NothingRecoverable;
        outcomes[i].detail = "nothing recoverable";
    }
    const std::string text = SaveSummary(outcomes, 30).ToUtf8();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 20);
    EXPECT_EQ(
        text.rfind(
            "Saved 22 of 30 archives. Stopped before the others.\n\na0.zip -> a0_repaired.zip (2 entries)\n",
            0),
        0u);
    EXPECT_NE(
        text.find(
            "\na16.zip -> a16_repaired.zip (2 entries)\na21.zip: not saved, nothing recoverable\na22.zip"),
        std::string::npos);
    EXPECT_EQ(text.substr(text.rfind('\n')), "\n... and 5 more: 5 saved, 0 not saved.");
}

TEST(SaveNames, RepairedNameByKind) {
    struct Case {
        int kind;
        const char* source;
        const char* stem;
        const char* extension;
    } cases[] = {
        {ArchiveZip, "a.zip", "a_repaired", ".zip"},
        {ArchiveZip, "A.ZIP", "A_repaired", ".zip"},
        {ArchiveZip, "noext", "noext_repaired", ".zip"},
        {ArchiveRar, "x.part1.rar", "x.part1_repaired", ".rar"},
        {ArchiveTar, "b.tar", "b_repaired", ".tar"},
        {ArchiveTarGz, "c.tar.gz", "c_repaired", ".tar.gz"},
        {ArchiveTarGz, "d.tgz", "d_repaired", ".tar.gz"},
        {ArchiveTarGz, "e.gz", "e_repaired", ".tar.gz"},
        {ArchiveSevenZip, "f.7z", "f_repaired", ".7z"},
    };
    for (const Case& c : cases) {
        const auto [stem, extension] = RepairedName(c.kind, c.source);
        EXPECT_EQ(stem, c.stem) << c.source;
        EXPECT_EQ(extension, c.extension) << c.source;
    }
}

// Where the file system's rename cannot refuse to replace, the hard link does.
TEST(SaveNames, LinkIntoPlaceNeverReplaces) {
    TempDir dir;
    WriteText(dir / "new", "new");
    WriteText(dir / "taken", "old");
    errno = 0;
    EXPECT_FALSE(LinkIntoPlace(dir / "new", dir / "taken"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadBytes(dir / "taken"), (Bytes{'o', 'l', 'd'}));
    ASSERT_EQ(::symlink("nowhere", (dir / "link").c_str()), 0);
    EXPECT_FALSE(LinkIntoPlace(dir / "new", dir / "link")) << "a dangling link is a taken name too";
    EXPECT_TRUE(LinkIntoPlace(dir / "new", dir / "free"));
    EXPECT_EQ(ReadBytes(dir / "free"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"free", "link", "taken"}));
}

// A FIFO or a device chosen as an archive of any kind is refused at once: the save never waits for a
// writer, nothing lands in the destination, and the summary says the file is not a regular file.
TEST(SaveSource, AFifoOrADeviceIsRefusedWithoutWaiting) {
    struct stat device {};
    const bool haveDevice = ::stat("/dev/null", &device) == 0 && S_ISCHR(device.st_mode);
    for (const int kind : {ArchiveZip, ArchiveRar, ArchiveTar, ArchiveTarGz, ArchiveSevenZip}) {
        SCOPED_TRACE(kind);
        TempDir dir;
        ASSERT_EQ(RunIn(dir.path(), "mkdir dest work"), 0);
        SaveJob job;
        job.archiveType = kind;
        job.destination = dir / "dest";
        job.workFolder = dir / "work";
        job.sources = {dir / "pipe"};
        ASSERT_EQ(::mkfifo(job.sources[0].c_str(), 0600), 0);
        std::string expected = "Saved 0 of 1 archive.\n\npipe: not saved, it is not a regular file";
        if (haveDevice) {
            job.sources.push_back("/dev/null");
            expected =
                "Saved 0 of 2 archives.\n\npipe: not saved, it is not a regular file\nnull: not saved, it "
                "is not a regular file";
        }
        std::vector<SaveOutcome> outcomes;
        VantrelApp()->m_bRunning = 1;
        EXPECT_TRUE(EndsWithoutAWriter(job.sources[0], [&] { outcomes = RunSaveJob(job, nullptr, nullptr); }))
            << "the save waited for a writer";
        VantrelApp()->m_bRunning = 0;
        ASSERT_EQ(outcomes.size(), job.sources.size());
        for (const SaveOutcome& outcome : outcomes)
            EXPECT_EQ(outcome.status, SaveOutcome::Status::CannotOpen) << outcome.source;
        EXPECT_EQ(SaveSummary(outcomes, outcomes.size()).ToUtf8(), expected);
        EXPECT_TRUE(FolderNames(dir / "dest").empty());
    }
}

TEST(SaveDestination, RefusedBeforeAnyWork) {
    TempDir dir;
    WriteText(dir / "file", "x");
    EXPECT_EQ(CheckDestinationFolder(dir.path()), "");
    EXPECT_EQ(CheckDestinationFolder(dir / "missing"), "the folder does not exist");
    EXPECT_EQ(CheckDestinationFolder(dir / "file"), "it is not a folder");
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    ASSERT_EQ(RunIn(dir.path(), "mkdir ro && chmod 555 ro"), 0);
    EXPECT_EQ(CheckDestinationFolder(dir / "ro"), "the folder cannot be written");
}

} // namespace
