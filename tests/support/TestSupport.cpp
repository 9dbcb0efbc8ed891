/*
 * Shared test plumbing built on the shell, the file system and POSIX processes. It covers
 * temporary folders, byte and text files, shell quoting and command running, and command strings
 * that make tar, gzip, zip and 7z fixtures with set times, modes and order. CaptureScan runs a
 * scan with a hidden message window that records entry and progress messages in one shared order
 * and can stop the engine after a given count. The remaining helpers shape a test's conditions:
 * cut and damaged copies of an archive, a file-size limit, a fifo whose reader must return, and a
 * forked child working in a small tmpfs.
 */
#include "TestSupport.h"

#include "app/VantrelApp.h"
#include "engines/ScanRunner.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// MakePrivateFolder signals failure with an empty path, which is turned into an exception here.
TempDir::TempDir() {
    m_path = MakePrivateFolder();
    if (m_path.empty())
        throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // Permissions are restored first so that read-only or mode-0 files and folders left by a test
    // can be removed.
    RunIn("/", "chmod -R u+rwX " + Quote(m_path) + " 2>/dev/null");
    RemoveFolderTree(m_path);
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes rather than an error.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream is checked after writing, so both a failed open and a failed write throw.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void WriteText(const std::string& path, const std::string& text) {
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// Valid UTF-8 is returned as is. Other names are read one byte per character, so ASCII stays the
// same and 0xE9 becomes C3 A9.
std::string ShownName(const std::string& stored) {
    if (CString::IsValidUtf8(stored))
        return stored;
    std::string out;
    for (const unsigned char c : stored) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(gen());
    return bytes;
}

// Wraps text in single quotes for the shell, closing and reopening the quote around each embedded
// quote, so it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int RunIn(const std::string& folder, const std::string& command) {
    // std::system returns -1 when no shell could be run. Otherwise the shell's exit status is
    // returned, so a failing cd also gives a nonzero result.
    const int status = std::system(("cd " + Quote(folder) + " && " + command).c_str());
    return status == -1 ? -1 : WEXITSTATUS(status);
}

// Only standard output is read, and the command's exit status is discarded; a command that cannot
// be started gives an empty string.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

namespace {

// The fixture modes as chmod and tar take them, and the fixture time as touch and tar take it.
constexpr char kFixtureModes[] = "u=rwX,go=rX";
// The leading "@" makes touch and tar read kFixtureTime as seconds since the epoch.
const std::string kFixtureTimeStamp = "@" + std::to_string(kFixtureTime);

} // namespace

// Capital X grants execute only to folders and to files already executable by someone, so plain
// files become 644 and folders and programs 755. chmod skips symbolic links, which it would
// follow, while touch -h sets the time on each link itself.
std::string FixTimesAndModes(const std::string& paths) {
    return "find " + paths + " ! -type l -exec chmod " + kFixtureModes + " {} + && find " + paths +
           " -exec touch -h -d " + kFixtureTimeStamp + " {} +";
}

std::string FixedTar(const std::string& arguments) {
    // GNU format, entries sorted by name, and set owner, time and modes make the tar bytes depend
    // on the content alone.
    return "tar --format=gnu --sort=name --mtime=" + kFixtureTimeStamp +
           " --owner=0 --group=0 --numeric-owner --mode=" + kFixtureModes + " " + arguments;
}

std::string FixedGzip(const std::string& arguments) {
    return "gzip -n " + arguments;
}

std::string FixedTarGz(const std::string& archive, const std::string& inputs, const std::string& tarOptions,
                       const std::string& gzipOptions) {
    // The gzip command is quoted because it holds spaces and must reach tar as a single argument.
    return FixedTar(tarOptions + " --use-compress-program=" + Quote(FixedGzip(gzipOptions)) + " -cf " +
                    archive + " " + inputs);
}

std::string GzipMembersOfParts(const std::string& archive, const std::string& tar, std::size_t partBytes) {
    // Splits the tar into pieces of partBytes, sets their times and modes, and appends each
    // gzipped piece to the archive, giving one gzip member per piece in the order split names
    // them.
    return "split -b " + std::to_string(partBytes) + " " + tar + " part. && " + FixTimesAndModes("part.*") +
           " && for p in part.*; do gzip -c $p >> " + archive + "; done";
}

std::string FixedZip(const std::string& archive, const std::string& inputs, const std::string& options) {
    // The file list is sorted in the C locale for a stable order, TZ=UTC keeps the stored times
    // independent of the machine's zone, and -X leaves out extra attributes.
    return FixTimesAndModes(inputs) + " && find " + inputs + " | LC_ALL=C sort | TZ=UTC zip -q -X " +
           options + " " + archive + " -@";
}

std::string FixedSevenZip(const std::string& archive, const std::string& inputs, const std::string& options) {
    return FixTimesAndModes(inputs) + " && 7z a -bd " + options + " " + archive + " " + inputs +
           " > /dev/null";
}

namespace {

class CaptureWindow : public CWnd {
public:
    ScanCapture* capture = nullptr;
    long long stopAfter = -1;

    LRESULT OnAddRecoveredEntry(WPARAM wParam, LPARAM) {
        const auto* info = reinterpret_cast<const RecoveredFileInfo*>(wParam);
        // order holds the entry's index for each entry and -1 - value for each progress message,
        // so progress 0 is stored as -1 and 37 as -38. This keeps both kinds interleaved in one
        // list with no overlap.
        capture->order.push_back(static_cast<long long>(capture->entries.size()));
        capture->entries.push_back(
            {info->m_strFileName.ToUtf8(), info->m_nCompressedSize, info->m_nUncompressedSize});
        Count();
        return 0;
    }
    LRESULT OnScanProgress(WPARAM wParam, LPARAM) {
        const long long value = static_cast<int>(wParam);
        capture->progress.push_back(value);
        capture->order.push_back(-1 - value);
        Count();
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    // Clears the running flag when exactly stopAfter messages of either kind have arrived; -1
    // never matches.
    void Count() {
        if (stopAfter >= 0 && static_cast<long long>(capture->order.size()) == stopAfter)
            VantrelApp()->m_bRunning = 0;
    }
};

BEGIN_MESSAGE_MAP(CaptureWindow, CWnd)
ON_MESSAGE(WM_ADD_RECOVERED_ENTRY, OnAddRecoveredEntry)
ON_MESSAGE(WM_SCAN_PROGRESS, OnScanProgress)
END_MESSAGE_MAP()

} // namespace

ScanCapture CaptureMessages(const std::function<BOOL(HWND notify)>& run, long long stopAfter) {
    ScanCapture capture;
    CaptureWindow window;
    window.capture = &capture;
    window.stopAfter = stopAfter;
    window.CreateMessageWindow();
    // A stopAfter of 0 starts the engine with the flag already cleared, as if stopped before its
    // first message. The flag is cleared again once run returns.
    VantrelApp()->m_bRunning = stopAfter == 0 ? 0 : 1;
    capture.result = run(window.GetSafeHwnd());
    VantrelApp()->m_bRunning = 0;
    return capture;
}

ScanCapture CaptureScan(int archiveType, const std::string& path, const ScanOptions& options) {
    ScanRequest request;
    request.archiveType = archiveType;
    request.path = path;
    request.workDir = options.workDir;
    request.rangeStart = options.rangeStart;
    request.rangeEnd = options.rangeEnd;
    request.workFolderFull = options.workFolderFull;

    std::string ownWorkDir;
    const ArchiveKind* kind = FindArchiveKind(archiveType);
    // A working folder is made here only when the caller gave none and the kind needs one. Only
    // that folder is removed afterwards, with permissions restored first.
    if (request.workDir.empty() && kind && kind->needsWorkingFolder)
        request.workDir = ownWorkDir = MakePrivateFolder();
    const ScanCapture capture = CaptureMessages(
        [&](HWND notify) {
            request.notify = notify;
            return RunScan(request);
        },
        options.stopAfter);
    if (!ownWorkDir.empty()) {
        RunIn("/", "chmod -R u+rwX " + Quote(ownWorkDir) + " 2>/dev/null");
        RemoveFolderTree(ownWorkDir);
    }
    return capture;
}

void ExpectUnreadableInputGivesZeroAndNoMessage(int archiveType, const std::string& extension,
                                                const Bytes& content) {
    TempDir dir;
    WriteText(dir / ("empty" + extension), "");
    WriteBytes(dir / ("locked" + extension), content);
    ASSERT_EQ(::chmod((dir / ("locked" + extension)).c_str(), 0), 0);
    // A missing file, an empty file and a folder are always tried; the mode-0 file is tried only
    // when not running as root, since root reads it regardless.
    std::vector<std::string> paths = {dir / ("missing" + extension), dir / ("empty" + extension), dir.path()};
    if (::geteuid() != 0)
        paths.push_back(dir / ("locked" + extension));
    for (const std::string& path : paths) {
        const ScanCapture scan = CaptureScan(archiveType, path);
        EXPECT_EQ(scan.result, FALSE) << path;
        EXPECT_TRUE(scan.order.empty()) << path;
    }
}

// step receives an open folder descriptor and its level and returns the next descriptor, or a
// negative value to end; each descriptor is closed after its step. The result is false if the
// start folder or any step fails, and with levels 0 it only opens and closes folder.
bool WalkDownLevels(const std::string& folder, std::size_t levels,
                    const std::function<int(int at, std::size_t level)>& step) {
    int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < levels && at >= 0; ++i) {
        const int next = step(at, i);
        ::close(at);
        at = next;
    }
    if (at < 0)
        return false;
    ::close(at);
    return true;
}

void ForEachCutAndDamagedCopy(const Bytes& intact, const std::string& path, std::size_t cuts, int rounds,
                              const std::function<void(const DamagedCopy&)>& check) {
    // Cuts are taken every step bytes from 0 up to below the full size: 1000 bytes with cuts 8
    // gives step 125 and cuts at 0, 125, ..., 875.
    const std::size_t step = std::max<std::size_t>(1, intact.size() / cuts);
    for (std::size_t cut = 0; cut < intact.size(); cut += step) {
        WriteBytes(path, Bytes(intact.begin(), intact.begin() + static_cast<long>(cut)));
        SCOPED_TRACE("cut at " + std::to_string(cut));
        check({true, cut});
    }
    // Seed 1234 makes the same damaged copies on every run. Round r overwrites 1 + r % 12 bytes at
    // random places, so rounds 0 and 12 each change one byte.
    std::mt19937 gen(1234);
    for (int round = 0; round < rounds; ++round) {
        Bytes damaged = intact;
        for (int k = 0; k < 1 + round % 12; ++k)
            damaged[gen() % damaged.size()] = static_cast<unsigned char>(gen());
        WriteBytes(path, damaged);
        SCOPED_TRACE("damage round " + std::to_string(round));
        check({false, damaged.size()});
    }
}

// Returns whether work finished within `seconds`. If it did not, the fifo is opened for writing
// without blocking and closed again every 50 ms; such an open fails while no reader holds the
// fifo, so it is repeated. This lets a reader stuck on the fifo get past its open and see end of
// input, after which get() returns or rethrows work's exception.
bool EndsWithoutAWriter(const std::string& fifo, const std::function<void()>& work, int seconds) {
    std::future<void> done = std::async(std::launch::async, work);
    const bool ended = done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }
    done.get();
    return ended;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // test process. Only the soft limit changes, and the destructor restores it and the old
    // handler.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    m_savedSoft = limit.rlim_cur;
    limit.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot limit the size of files");
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_savedSoft;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_savedHandler);
}

namespace {

// Exit status the child uses when it cannot set up its mount, kept apart from 0 and 1, which
// report work's outcome.
constexpr int kCannotMount = 77;

bool WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFileText(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && WriteWhole(fd, text);
    if (fd >= 0)
        ::close(fd);
    return written;
}

// In the child: a mount namespace of its own, as the superuser or in a user namespace where the user
// is its superuser, then the tmpfs over folder.
bool MountSmallFileSystem(const std::string& folder, std::size_t bytes, std::optional<std::size_t> files) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Unsharing mounts alone works with privilege. Otherwise a user namespace maps the caller's
    // uid and gid to 0, and setgroups must be denied before an unprivileged process may write
    // gid_map.
    bool own = ::unshare(CLONE_NEWNS) == 0;
    if (!own && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        WriteFileText("/proc/self/setgroups", "deny"); // older kernels have no such file
        own = WriteFileText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
              WriteFileText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (files) // the file system's root takes one inode of its own
        options += ",nr_inodes=" + std::to_string(*files + 1);
    // Marking every mount private first keeps the tmpfs from propagating to the parent's
    // namespace.
    return own && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

} // namespace

std::optional<std::string> InSmallFileSystem(const std::string& folder, std::size_t bytes,
                                             const std::function<std::string()>& work,
                                             std::optional<std::size_t> files) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    // The child closes the read end, mounts, runs work and reports its text on the pipe. It leaves
    // with _exit, which skips atexit handlers and destructors inherited from the parent.
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (!MountSmallFileSystem(folder, bytes, files))
            ::_exit(kCannotMount);
        ::_exit(WriteWhole(pipeEnds[1], work()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string said;
    char buffer[4096];
    ssize_t n;
    // The parent has closed its own write end, so read returns 0 once the child's end closes;
    // interrupted reads are retried.
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // kCannotMount gives nullopt. Any other failure, including a signal, gives a message with the
    // raw wait status and what was said, and success gives work's text.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status) + " after saying: " + said;
    return said;
}

} // namespace testing_support
