#include "FileSystem.h"

#include "NativePath.h"
#include "Paths.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// A folder only this user may enter: a real folder (not a link), owned by the user, no access for
// group or others. A folder of ours with a wider mode is narrowed.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0)
        return false;
    return true;
}

std::vector<std::string> ListNames(int folder) {
    std::vector<std::string> names;
    const int listing = ::dup(folder);
    if (listing < 0)
        return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Deletes what is not a folder inside a folder (files, links as links, anything else) and returns the
// names of its subfolders.
std::vector<std::string> DeleteFilesOf(int folder) {
    std::vector<std::string> subfolders;
    for (std::string& name : ListNames(folder)) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            subfolders.push_back(std::move(name));
        else
            ::unlinkat(folder, name.c_str(), 0);
    }
    return subfolders;
}

// Enters a subfolder without following a link, giving it the user's permissions first.
int EnterSubfolder(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmodat(folder, name.c_str(), (st.st_mode | S_IRWXU) & 07777, 0);
    return ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool SameFolder(int fd, dev_t device, ino_t inode) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// Deletes everything inside an open folder, depth first, with one descriptor open below it however deep
// the tree: each folder on the way down is remembered by its name and its identity (device and inode),
// and the way up goes through ".." of the folder just emptied, which must be the folder remembered.
// Works on descriptors relative to the open folder, never on paths, so that no entry can lead the
// deletion anywhere else; when a folder is moved while the deletion runs, it stops there.
void DeleteEntries(int top) {
    struct Level {
        std::string name; // in its parent
        dev_t device;
        ino_t inode;
        std::vector<std::string> subfolders; // still to delete
    };
    struct stat st {};
    int at = ::dup(top);
    if (at < 0 || ::fstat(at, &st) != 0) {
        if (at >= 0)
            ::close(at);
        return;
    }
    std::vector<Level> levels;
    levels.push_back({"", st.st_dev, st.st_ino, DeleteFilesOf(at)});
    while (true) {
        Level& level = levels.back();
        if (!level.subfolders.empty()) {
            const std::string name = std::move(level.subfolders.back());
            level.subfolders.pop_back();
            const int sub = EnterSubfolder(at, name);
            if (sub < 0 || ::fstat(sub, &st) != 0) {
                if (sub >= 0)
                    ::close(sub);
                continue; // what cannot be entered stays
            }
            ::close(at);
            at = sub;
            levels.push_back({name, st.st_dev, st.st_ino, DeleteFilesOf(at)});
            continue;
        }
        if (levels.size() == 1)
            break;
        const int parent = ::openat(at, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const Level& above = levels[levels.size() - 2];
        if (parent < 0 || !SameFolder(parent, above.device, above.inode)) {
            if (parent >= 0)
                ::close(parent);
            break;
        }
        ::close(at);
        at = parent;
        ::unlinkat(at, level.name.c_str(), AT_REMOVEDIR); // fails, and the folder stays, when not empty
        levels.pop_back();
    }
    ::close(at);
}

// The devices of the devtmpfs mounts (/dev), from the mount table. devtmpfs tells itself apart from
// any other tmpfs only there; the table is read once.
const std::vector<dev_t>& DeviceFileSystems() {
    static const std::vector<dev_t> devices = [] {
        std::vector<dev_t> found;
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            // id parent major:minor root mount-point options [optional fields...] - type source options
            std::istringstream fields(line);
            std::string id, parent, device, field;
            fields >> id >> parent >> device;
            while (fields >> field && field != "-") {
            }
            std::string type;
            unsigned major = 0;
            unsigned minor = 0;
            if (fields >> type && type == "devtmpfs" &&
                std::sscanf(device.c_str(), "%u:%u", &major, &minor) == 2)
                found.push_back(makedev(major, minor));
        }
        return found;
    }();
    return devices;
}

} // namespace

int _waccess(LPCWSTR path, int mode) {
    if (!path || !*path)
        return -1;
    return ::access(platform::NativePath(path).c_str(), mode) == 0 ? 0 : -1;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
    return path && ::mkdir(platform::NativePath(path).c_str(), 0700) == 0;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    if (!path || !*path)
        return FALSE;
    // Without separators at its end, a final symbolic link is seen as the link itself.
    const std::string native = platform::WithoutTrailingSeparator(platform::NativePath(path));
    struct stat st {};
    if (::lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return FALSE;
    return ::rmdir(native.c_str()) == 0;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
    struct stat st {};
    return path && *path && ::stat(platform::NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace platform {

CString PrivateTempPath() {
    const char* env = std::getenv("TMPDIR");
    const std::string base = WithoutTrailingSeparator(env && env[0] == '/' ? env : "/tmp");
    const std::string mine = JoinPath(base, "ostrevin-" + std::to_string(::geteuid()));
    ::mkdir(mine.c_str(), 0700);
    if (IsPrivateFolder(mine))
        return FromNativePath(WithTrailingSeparator(mine));

    // Someone else holds the name: a folder of this process's own, made once.
    static std::mutex fallbackMutex;
    static std::string fallback;
    std::lock_guard lock(fallbackMutex);
    if (fallback.empty() || !IsPrivateFolder(fallback)) {
        std::string pattern = mine + "-XXXXXX";
        fallback = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    return fallback.empty() ? CString() : FromNativePath(WithTrailingSeparator(fallback));
}

void DeleteFolderContents(const CString& folder) {
    if (folder.IsEmpty())
        return;
    const std::string native = WithoutTrailingSeparator(NativePath(folder));
    const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
        ::fchmod(fd, (st.st_mode | S_IRWXU) & 07777);
    DeleteEntries(fd);
    ::close(fd);
}

CString HomeFolder() {
    struct stat st {};
    if (const char* home = std::getenv("HOME");
        home && *home && ::stat(home, &st) == 0 && S_ISDIR(st.st_mode))
        return FromNativePath(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return FromNativePath(found->pw_dir);
    return CString(L"/");
}

std::vector<FolderEntry> ListFolder(const std::string& nativeFolder) {
    std::vector<FolderEntry> entries;
    const int folder = ::open(nativeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return entries;
    for (std::string& name : ListNames(folder)) {
        FolderEntry entry;
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, 0) == 0) {
            entry.isFolder = S_ISDIR(st.st_mode);
            entry.size = entry.isFolder ? 0 : static_cast<long long>(st.st_size);
            entry.modified = st.st_mtime;
        }
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }
    ::close(folder);
    return entries;
}

std::optional<FileIdentity> IdentityOf(const CString& path) {
    struct stat st {};
    if (path.IsEmpty() || ::stat(NativePath(path).c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino)};
}

bool IsKernelVirtualFolder(const CString& folder) {
    static constexpr unsigned long kVirtual[] = {
        PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEVPTS_SUPER_MAGIC,  DEBUGFS_MAGIC,  TRACEFS_MAGIC,
        SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, PSTOREFS_MAGIC, BPF_FS_MAGIC,
        0x62656570, // configfs
    };
    const std::string native = NativePath(folder);
    struct statfs fs {};
    if (::statfs(native.c_str(), &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (std::find(std::begin(kVirtual), std::end(kVirtual), type) != std::end(kVirtual))
        return true;
    struct stat st {};
    if (type != TMPFS_MAGIC || ::stat(native.c_str(), &st) != 0)
        return false;
    const std::vector<dev_t>& devices = DeviceFileSystems();
    return std::find(devices.begin(), devices.end(), st.st_dev) != devices.end();
}

} // namespace platform
