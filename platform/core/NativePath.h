// Paths inside the program are wide strings; the file system's paths are bytes. They cross here, byte
// for byte: valid UTF-8 decodes to its characters, every other byte to an escape (U+DC80..U+DCFF) that
// goes back to the same byte, and no separator is changed: a backslash is a character of a name like
// any other. Texts shown on screen put U+FFFD where an escape stands.
#pragma once

#include "CString.h"

#include <string>
#include <string_view>

namespace platform {

std::string NativePath(const CString& path);
CString FromNativePath(std::string_view path);

} // namespace platform
