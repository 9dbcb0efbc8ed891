// What the tests share: temporary folders, small file helpers, running the real archivers, and
// capturing what an engine reports.
#pragma once

#include "engines/EngineFrame.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<unsigned char>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
Bytes RandomBytes(std::size_t count, std::uint32_t seed);
// The names a folder holds, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

// Runs a shell command in a folder; the exit status (or -1).
int RunIn(const std::string& folder, const std::string& command);
// Runs a shell command and returns what it printed on standard output.
std::string Capture(const std::string& command);
std::string Quote(const std::string& text);

// Archives made by the real archivers with the same bytes on every run and every machine. What they
// record besides names and content (times, owner, modes, the order of names, the format) is fixed, so
// a test whose expectation depends on the archive's bytes (where damage falls, what a search finds,
// how many entries survive, how many progress messages come) sees the same archive each time. Each
// gives a shell command for RunIn; names are as the shell reads them (quote them with Quote).

// The time every such archive records: 2023-11-14 22:13:20 UTC.
inline constexpr long long kFixtureTime = 1700000000;

// Gives the paths and all they hold (links themselves included) the fixture time, and files and
// folders modes 0644, or 0755 for folders and for files with an execute bit.
std::string FixTimesAndModes(const std::string& paths);
// GNU tar with its GNU format, names sorted, the fixture time, owner and group 0 by number and modes
// as above, then the arguments: "-cf a.tar tree", or "--format=ustar -cf a.tar tree" for another
// format.
std::string FixedTar(const std::string& arguments);
// gzip without the name and time of its input in the header, then the arguments.
std::string FixedGzip(const std::string& arguments);
// The TAR of the inputs that FixedTar makes (its own options before the inputs), compressed by
// FixedGzip (gzip's options given) into archive.
std::string FixedTarGz(const std::string& archive, const std::string& inputs,
                       const std::string& tarOptions = "", const std::string& gzipOptions = "");
// A gzip file of several members: the TAR cut into parts of partBytes (part.aa, part.ab, ... beside
// it), each compressed on its own onto the end of archive, as "gzip -c part >> archive" does. Each
// member keeps its part's name, and the parts carry the fixture time.
std::string GzipMembersOfParts(const std::string& archive, const std::string& tar, std::size_t partBytes);
// zip of the inputs and all they hold, names in byte order, times and modes fixed as above (the
// header's local time taken in UTC), without zip's time and owner blocks (-X), with zip's options
// given. The archive "-" writes it to standard output.
std::string FixedZip(const std::string& archive, const std::string& inputs, const std::string& options = "");
// 7z of the inputs, times and modes fixed as above (7z orders the names itself), with 7z's options
// given; what 7z prints is dropped.
std::string FixedSevenZip(const std::string& archive, const std::string& inputs,
                          const std::string& options = "");

// Entry names beyond ASCII, each with the UTF-8 of the name the engines show for it: names in UTF-8,
// as Linux tools write them, show as written; a name in Latin-1, as old tools wrote them, shows each
// byte as the character of the same value.
struct StoredNameCase {
    const char* stored;
    const char* shown;
};
inline constexpr StoredNameCase kStoredNameCases[] = {
    {"caf\xc3\xa9 au lait.txt", "caf\xc3\xa9 au lait.txt"},
    {"\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt",
     "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt"},
    {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
    {"d\xe9j\xe0 vu.txt", "d\xc3\xa9j\xc3\xa0 vu.txt"},
    {"plain.txt", "plain.txt"},
};

// The UTF-8 of a stored name as the engines show it: a name in UTF-8 as it is, any other name with each
// byte widened to the character of the same value (read as Latin-1).
std::string ShownName(const std::string& stored);

struct CapturedEntry {
    std::string name; // UTF-8
    long long compressed;
    long long uncompressed;
    bool operator==(const CapturedEntry&) const = default;
};
// How a test failure shows an entry.
inline void PrintTo(const CapturedEntry& e, std::ostream* out) {
    *out << "{\"" << e.name << "\", " << e.compressed << ", " << e.uncompressed << "}";
}

struct ScanCapture {
    BOOL result = FALSE;
    std::vector<CapturedEntry> entries;
    std::vector<long long> progress;
    // Every message in the order sent: entries as their index, progress as -1 - value.
    std::vector<long long> order;
};

struct ScanOptions {
    std::string workDir;
    LONGLONG rangeStart = 0;
    LONGLONG rangeEnd = 0;
    long long stopAfter = -1;       // clear the busy flag after this many messages
    bool* workFolderFull = nullptr; // TAR.GZ: told whether the working folder filled up
};

// Runs the engine for the archive kind (1 ZIP ... 5 7z) as the scan worker would.
ScanCapture CaptureScan(int archiveType, const std::string& path, const ScanOptions& options = {});

// A missing file, an empty one, a folder and (unless run as the superuser, who reads whatever the mode
// says) a file holding content without read permission: each scan of the kind returns 0 and sends
// nothing.
void ExpectUnreadableInputGivesZeroAndNoMessage(int archiveType, const std::string& extension,
                                                const Bytes& content);

// Walks down from a folder one level at a time, holding one descriptor at a time, so a chain deeper
// than any single path string may name can be made or checked: step(at, i) gets the open folder of
// level i and returns the next level's descriptor, or -1 to fail. True when every step succeeded.
bool WalkDownLevels(const std::string& folder, std::size_t levels,
                    const std::function<int(int at, std::size_t level)>& step);

// One copy written by ForEachCutAndDamagedCopy: a cut of the intact bytes, or a damaged whole copy.
struct DamagedCopy {
    bool truncated;
    std::size_t size;
};
// Writes to path, one after another, the intact bytes cut at about `cuts` lengths from 0 upwards, then
// `rounds` copies with 1 to 12 bytes changed at random places, and runs check after each.
void ForEachCutAndDamagedCopy(const Bytes& intact, const std::string& path, std::size_t cuts, int rounds,
                              const std::function<void(const DamagedCopy&)>& check);

// Runs work that may wait on opening the FIFO for reading on a thread of its own. True when it ended
// within the time allowed; otherwise a writer comes and goes on the FIFO until the work has ended, so
// that the test fails instead of waiting with it, and false.
bool EndsWithoutAWriter(const std::string& fifo, const std::function<void()>& work, int seconds = 20);

// Runs code that sends engine messages to the window it is given, with the busy flag set (cleared
// after stopAfter messages), and captures what it sends and returns.
ScanCapture CaptureMessages(const std::function<BOOL(HWND notify)>& run, long long stopAfter = -1);

// While it lives, no file of this process grows beyond `bytes`: a write across that size is cut there,
// and the next one fails with EFBIG (SIGXFSZ, which would end the process, is ignored meanwhile), as
// on a file system without room for more. Both are put back as they were at its end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_savedSoft = 0;
    void (*m_savedHandler)(int) = nullptr;
};

// Runs work in a child process in which folder (an existing, empty folder) is a new file system with
// room for about `bytes` (a tmpfs, mounted in a mount namespace of the child's own, in a user namespace
// too when not the superuser), so that writing beyond the room meets a real "no space left on device";
// with `files` given, creating more than that many files and folders in it meets it too. Returns what
// work returned; nothing when this system lets no process mount a file system of its own.
std::optional<std::string> InSmallFileSystem(const std::string& folder, std::size_t bytes,
                                             const std::function<std::string()>& work,
                                             std::optional<std::size_t> files = std::nullopt);

} // namespace testing_support
