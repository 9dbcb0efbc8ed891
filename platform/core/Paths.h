// The parts of a path: the folder that holds its last name, that name, and a separator at its end.
// Native paths (UTF-8, '/' between names, as NativePath makes them) are taken apart here only.
#pragma once

#include "CString.h"

#include <string>

namespace platform {

// The path without the separators at its end; the root "/" stays as it is.
std::string WithoutTrailingSeparator(std::string path);
// The path with a separator at its end, added unless it has one (an empty path becomes "/").
std::string WithTrailingSeparator(std::string path);
// The folder that holds the path's last name: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
// The path's last name: everything after its last separator (the whole path when it has none).
std::string FileNameOf(const std::string& path);

// The program's own wide paths write a folder with a backslash at its end, which NativePath turns into
// '/'. Added unless the path ends in a backslash already.
CString WithTrailingBackslash(const CString& path);

} // namespace platform
