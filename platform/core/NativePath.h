// Paths inside the program are wide strings that may use backslashes as separators, as the archive
// formats and the page texts do. They become file-system paths (UTF-8, '/' separators) only here.
#pragma once

#include "CString.h"

#include <string>

namespace platform {

std::string NativePath(const CString& path);
CString FromNativePath(const std::string& path);

} // namespace platform
