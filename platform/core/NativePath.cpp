/*
 * Both directions use the escaping form, so a path's bytes survive a round trip unchanged.
 */
#include "NativePath.h"

namespace platform {

std::string NativePath(const CString& path) {
    return path.ToUtf8(CString::Utf8Invalid::Escape);
}

CString FromNativePath(std::string_view path) {
    return CString::FromUtf8(path, CString::Utf8Invalid::Escape);
}

} // namespace platform
