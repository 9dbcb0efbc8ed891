// Folders and files by path, as the application object and the pages use them. Paths are the
// program's wide strings; NativePath maps them to the file system here.
#pragma once

#include "CString.h"

#include <compare>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// mode 0 tests that the path exists; 0 when it does, -1 when not.
int _waccess(LPCWSTR path, int mode);
// Creates a folder that only the user can enter (mode 0700).
BOOL CreateDirectoryW(LPCWSTR path, void* securityAttributes);
// Removes an empty folder; a symbolic link is never followed.
BOOL RemoveDirectoryW(LPCWSTR path);
// True when the path names a folder (or a link to one).
BOOL PathIsDirectoryW(LPCWSTR path);

namespace platform {

// The user's own temporary folder, ending in '/': "ostrevin-<uid>" under $TMPDIR (or /tmp), created
// with mode 0700 and accepted only while it is a real folder owned by the user that no one else may
// enter. When another user holds that name, a fresh private folder for this process takes its place.
// Empty when neither can be had.
CString PrivateTempPath();

// Deletes everything inside a folder, subfolders included, and leaves the folder itself. A symbolic
// link is removed as a link and never followed, so nothing outside the folder is touched; read-only
// files and folders inside are removed too. Failures are skipped: what cannot be deleted stays. However
// deep the tree, it holds no more than three descriptors open at a time.
void DeleteFolderContents(const CString& folder);

// The user's home folder: $HOME when it names a folder, else the password database's entry for the
// user; "/" when neither is known.
CString HomeFolder();

// One entry of a folder, as the file system names it; a link tells what it leads to (a link that leads
// nowhere is no folder, with size 0).
struct FolderEntry {
    std::string name;
    bool isFolder = false;
    long long size = 0;
    std::time_t modified = 0;
};
// The entries of a folder without "." and "..", in the order the file system gives them; empty when it
// cannot be read.
std::vector<FolderEntry> ListFolder(const std::string& nativeFolder);

// What a file or folder is on the system, whichever path leads to it (links followed): its device and
// inode. None when the path leads nowhere.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const CString& path);

// True for a folder of the kernel's virtual file systems (process and system information, devices,
// control groups, debugging and the like, as under /proc, /sys and /dev): their entries are no files of
// the user's, and walking them may loop back into the whole tree or never end.
bool IsKernelVirtualFolder(const CString& folder);

} // namespace platform
