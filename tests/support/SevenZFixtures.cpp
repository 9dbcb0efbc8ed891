/*
 * Builds and inspects 7z fixtures by running the 7z command-line tool through the shared shell
 * helpers. Listings and test errors are parsed from its text output. Archives are either made from
 * a fixed tree or assembled from one LZMA2 stream, repeated behind a header written with
 * SevenZBytes. MakeSevenZTree must run before MakeSevenZArchive on the same folder, which
 * SevenZTreeTest arranges once per suite through the static s_dir. StopLater clears the
 * application's running flag from its own thread after a delay and records when, so a test can
 * measure how soon an engine noticed.
 */
#include "SevenZFixtures.h"

#include "SevenZWriter.h"
#include "app/VantrelApp.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// Parses the -slt listing. Lines before the "----------" separator describe the archive itself and
// are skipped. After it, each "Path = " line opens a new entry and the following Size, Attributes
// and Block lines fill that entry in; keys seen before any Path are ignored.
std::vector<SevenZListedEntry> ListSevenZ(const std::string& archive) {
    std::vector<SevenZListedEntry> entries;
    std::istringstream lines(Capture("7z l -slt " + Quote(archive)));
    bool inEntries = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "----------") {
            inEntries = true;
            continue;
        }
        const auto eq = line.find(" = ");
        if (!inEntries || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 3);
        if (key == "Path") {
            entries.push_back({});
            entries.back().path = value;
        } else if (entries.empty()) {
            continue;
        } else if (key == "Size") {
            entries.back().size = std::stoull(value);
        } else if (key == "Attributes") {
            // Only the letters before the first space are kept, so a value of "RA x" keeps "RA".
            // The entry counts as a folder when those letters include 'D'.
            entries.back().attributes = value.substr(0, value.find(' '));
            entries.back().isDir = entries.back().attributes.find('D') != std::string::npos;
        } else if (key == "Block") {
            // An empty Block value becomes -1, the same as an entry that never had a Block line.
            entries.back().block = value.empty() ? -1 : std::stoll(value);
        }
    }
    return entries;
}

// Runs 7z t with stderr merged into the captured output and keeps the text after each "ERROR: ".
// The result is sorted so tests can compare it whatever order the archiver checked entries in.
std::vector<std::string> SevenZTestErrors(const std::string& archive) {
    std::istringstream lines(Capture("7z t " + Quote(archive) + " 2>&1"));
    std::vector<std::string> errors;
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("ERROR: "); at != std::string::npos)
            errors.push_back(line.substr(at + 7));
    }
    std::sort(errors.begin(), errors.end());
    return errors;
}

// Works in three steps: 7z packs one copy of the segment, its single packed LZMA2 stream is cut
// out of that archive, and that stream is chained `times` over behind a new header whose unpacked
// size is segment.size() times `times`.
Bytes RepeatedLzma2Archive(const Bytes& segment, std::uint32_t times, const std::string& name) {
    TempDir dir;
    WriteBytes(dir / "segment", segment);
    if (RunIn(dir.path(), "7z a -bd -m0=lzma2 -mx=1 -mmt=1 -mhc=off one.7z segment > /dev/null") != 0)
        throw std::runtime_error("7z could not pack the segment");
    // With a plain header, the one packed stream lies between the start header and the header.
    const Bytes one = ReadBytes(dir / "one.7z");
    // The start header is 32 bytes: signature and version (8), its CRC (4), then the next-header
    // offset as eight little-endian bytes at offset 12. That offset equals the packed size because
    // the header directly follows the stream.
    std::uint64_t packedSize = 0;
    for (int i = 7; i >= 0; --i)
        packedSize = (packedSize << 8) | one.at(12 + static_cast<std::size_t>(i));
    const Bytes stream(one.begin() + 32, one.begin() + 32 + static_cast<long>(packedSize));
    // An LZMA2 stream ends with a zero control byte; its first chunk resets the dictionary (control 1,
    // or 0xE0 and above), so the stream without its end can follow itself.
    if (stream.size() < 2 || stream.back() != 0 || !(stream[0] == 1 || stream[0] >= 0xE0))
        throw std::runtime_error("unexpected LZMA2 stream");
    Bytes packed;
    // Each copy drops the stream's final zero byte, and one zero ends the chain; for example, a
    // 1000-byte stream repeated 3 times gives 3 * 999 + 1 = 2998 bytes.
    packed.reserve((stream.size() - 1) * times + 1);
    for (std::uint32_t i = 0; i < times; ++i)
        packed.insert(packed.end(), stream.begin(), stream.end() - 1);
    packed.push_back(0);

    constexpr int kLzma2DictionaryOf2MiB = 18;
    SevenZBytes h;
    // Follows StoredSevenZHeader's field order (kHeader, kMainStreamsInfo, kPackInfo at position 0
    // with one stream of packed.size()), but with LZMA2 as the single coder and an empty
    // substreams block, so the one file spans the whole folder.
    h.Raw({0x01, 0x04, 0x06}).Number(0).Number(1).Raw({0x09}).Number(packed.size()).Raw({0x00}); // pack info
    h.Raw({0x07, 0x0B}).Number(1).Raw({0x00});                             // one folder, inline
    h.Number(1).Raw({0x21, 0x21}).Number(1).Raw({kLzma2DictionaryOf2MiB}); // one coder: LZMA2, one property
    // The unpacked size is computed in 64 bits; for example, 1 MiB times 5000 exceeds 32 bits.
    h.Raw({0x0C}).Number(static_cast<std::uint64_t>(segment.size()) * times).Raw({0x00});
    h.Raw({0x08, 0x00, 0x00}); // one file in the folder; end of streams
    SevenZBytes names;
    names.Raw({0x00}).Name(name);
    // Files info holds one file and the names property (0x11) with its byte length. The names
    // block starts with the inline marker 0x00, and the two final zeros end the files info and the
    // header.
    h.Raw({0x05}).Number(1).Raw({0x11}).Number(names.bytes.size()).Append(names).Raw({0x00, 0x00});
    return SevenZArchiveBytes(packed, h.bytes);
}

Bytes LargeTextSevenZ(std::uint32_t mebibytes, const std::string& name) {
    std::string text;
    // Counts upward one number per line until the text reaches 1 MiB, then cuts it to exactly 1
    // MiB, so the last line may be partial.
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += std::to_string(i) + "\n";
    text.resize(1u << 20);
    return RepeatedLzma2Archive(Bytes(text.begin(), text.end()), mebibytes, name);
}

// m_at is declared before m_thread, so it exists before the thread starts and writes it. The
// thread sleeps, stamps the time, then clears the running flag.
StopLater::StopLater(std::chrono::milliseconds after)
    : m_thread([this, after] {
          std::this_thread::sleep_for(after);
          m_at = std::chrono::steady_clock::now();
          VantrelApp()->m_bRunning = 0;
      }) {}

// Joining here means destroying a StopLater waits out the remaining delay, so the flag is cleared
// before the object goes away.
StopLater::~StopLater() {
    if (m_thread.joinable())
        m_thread.join();
}

// Joining first orders the thread's write of m_at before this read; called before the stop, this
// blocks until the delay has passed.
double StopLater::SecondsSinceStop() {
    if (m_thread.joinable())
        m_thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_at).count();
}

void MakeSevenZTree(const std::string& folder) {
    const std::string script =
        "mkdir -p tree/sub/deeper tree/empty.dir tree/日本 && cd tree && "
        "seq 1 20000 > sub/seq.txt && : > empty.txt && "
        ": > sub/deeper/also-empty && printf 'caf\\xc3\\xa9' > 'sub/deeper/café.txt' && "
        "echo read-only > ro.txt && cp /bin/true prog && echo x > 日本/名前.txt";
    if (RunIn(folder, script) != 0)
        throw std::runtime_error("cannot make the fixture tree");
    // Seed 17 gives the same 30000 random bytes on every run, supplying data that does not
    // compress.
    WriteBytes(folder + "/tree/rand.bin", RandomBytes(30000, 17));
    // 7z records each entry's time and mode: these are fixed, ro.txt then made read-only again, so that
    // archives of the tree have the same bytes on every run (prog is this machine's /bin/true).
    if (RunIn(folder + "/tree", FixTimesAndModes(".") + " && chmod 444 ro.txt") != 0)
        throw std::runtime_error("cannot fix the fixture tree's times and modes");
}

std::string MakeSevenZArchive(const std::string& folder, const std::string& name,
                              const std::string& options) {
    const std::string archive = folder + "/" + name;
    // Any existing archive is removed first, since 7z a would add to it rather than write it anew.
    std::remove(archive.c_str());
    // The tree's times and modes are fixed already; FixedSevenZip would give ro.txt write permission.
    if (RunIn(folder + "/tree", "7z a -bd -y " + options + " " + Quote(archive) + " . > /dev/null") != 0)
        throw std::runtime_error("7z failed with " + options);
    return archive;
}

// Owned by the suite: set in SetUpTestSuite and deleted in TearDownTestSuite, whose TempDir
// destructor removes the tree and every archive made in it.
TempDir* SevenZTreeTest::s_dir = nullptr;

void SevenZTreeTest::SetUpTestSuite() {
    s_dir = new TempDir;
    MakeSevenZTree(s_dir->path());
}

void SevenZTreeTest::TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
}

std::string SevenZTreeTest::Make(const std::string& name, const std::string& options) {
    return MakeSevenZArchive(s_dir->path(), name, options);
}

} // namespace testing_support
