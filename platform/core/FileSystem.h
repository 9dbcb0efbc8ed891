// Folders and files by path, as the application object and the pages use them. Paths are the
// program's wide strings; NativePath maps them to the file system here.
#pragma once

#include "CString.h"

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

} // namespace platform
