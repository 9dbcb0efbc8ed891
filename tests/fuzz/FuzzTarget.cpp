/*
 * Holds what the fuzz targets share: the archive kind is looked up once by its build-time name,
 * and a private run folder with in, work and dest subfolders is made on first use and removed at
 * normal exit by a static's destructor. Each input is written as one archive file under in, and
 * the folder checks compare sorted listings, aborting on any mismatch. LLVMFuzzerInitialize keeps
 * the application object alive, sends standard output to /dev/null and makes the run folder before
 * the first input.
 */
#include "FuzzTarget.h"

#include "app/VantrelApp.h"
#include "engines/ScanRunner.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fuzzing {
namespace {

// The 1 MiB boundary that an odd-length ZIP or RAR input is placed across.
constexpr std::size_t kSeam = 1 << 20;

// Removes the run's folder when the fuzzer exits normally.
struct Folder {
    std::string path;
    ~Folder() {
        if (!path.empty())
            RemoveFolderTree(path);
    }
};

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    // Sorting makes RequireOnly's comparison independent of the order readdir returns.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

const ArchiveKind& TargetKind() {
    // An unknown name leaves the static null, so every call aborts rather than just the first.
    static const ArchiveKind* kind = FindArchiveKindByName(OSTREVIN_FUZZ_KIND);
    if (!kind) {
        std::fprintf(stderr, "no archive kind named %s\n", OSTREVIN_FUZZ_KIND);
        std::abort();
    }
    return *kind;
}

const std::string& RunFolder() {
    static Folder folder;
    // The path is empty only on the first call; later calls return the same folder.
    if (folder.path.empty()) {
        folder.path = MakePrivateFolder();
        Require(!folder.path.empty(), "a private folder for the run");
        for (const char* sub : {"/in", "/work", "/dest"})
            Require(::mkdir((folder.path + sub).c_str(), 0700) == 0, "the run's folders");
    }
    return folder.path;
}

std::string WriteArchive(const std::uint8_t* data, std::size_t size) {
    const ArchiveType type = TargetKind().type;
    const bool straddle = size % 2 == 1 && (type == ArchiveZip || type == ArchiveRar);
    const std::string path = RunFolder() + "/in/archive" + TargetKind().fileNameEndings.front();
    // The zeros before a straddling input are a hole in the file, which costs no write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Require(fd >= 0, "the archive can be written");
    // For a 5-byte ZIP input, at is 1048576 - 2 = 1048574, so the bytes fill 1048574 to 1048578
    // and cross the boundary; even sizes and other kinds start at 0.
    const auto at = static_cast<off_t>(straddle ? kSeam - size / 2 : 0);
    const bool written =
        ::ftruncate(fd, at) == 0 && ::pwrite(fd, data, size, at) == static_cast<ssize_t>(size);
    ::close(fd);
    Require(written, "the archive is written");
    return path;
}

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "check failed: %s\n", what);
        std::abort();
    }
}

void RequireOnly(const std::string& folder, std::initializer_list<const char*> names) {
    std::vector<std::string> expected(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> found = Entries(folder);
    if (found != expected) {
        std::fprintf(stderr, "%s holds:\n", folder.c_str());
        for (const std::string& name : found)
            std::fprintf(stderr, "  %s\n", name.c_str());
        Require(false, "nothing else in the folder");
    }
}

void EmptyFolder(const std::string& folder) {
    for (const std::string& name : Entries(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        // lstat does not follow links, so a link to a folder is unlinked instead of having its
        // target emptied.
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            RemoveFolderTree(path);
        else
            ::unlink(path.c_str());
    }
}

} // namespace fuzzing

// The engines find the busy flag in the application object, as in the program.
// The 7z engine names each entry it extracts on the standard output; libFuzzer reports on the error
// stream.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Static, so the object outlives every input of the run.
    static CVantrelApp app;
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    fuzzing::RunFolder();
    return 0;
}
