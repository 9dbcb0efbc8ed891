// The parts of a path: the folder that holds its last name, that name, and a separator at its end; and
// the one way the program joins a folder and a name. Only '/' separates; a backslash is part of a name.
#pragma once

#include "CString.h"

#include <string>
#include <string_view>

namespace platform {

// The path without the separators at its end; the root "/" stays as it is.
std::string WithoutTrailingSeparator(std::string path);
// The path with a separator at its end, added unless it has one (an empty path becomes "/").
std::string WithTrailingSeparator(std::string path);
CString WithTrailingSeparator(const CString& path);
// The folder that holds the path's last name: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);
// The path's last name: everything after its last separator (the whole path when it has none).
std::string FileNameOf(const std::string& path);

// The folder, one separator, the name: a folder that ends in a separator gets no second one, and an
// empty folder gives the name alone.
std::string JoinPath(const std::string& folder, std::string_view name);
CString JoinPath(const CString& folder, const CString& name);

} // namespace platform
