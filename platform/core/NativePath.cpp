#include "NativePath.h"

#include <algorithm>

namespace platform {

std::string NativePath(const CString& path) {
    std::string native = path.ToUtf8();
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

CString FromNativePath(const std::string& path) { return CString::FromUtf8(path); }

} // namespace platform
