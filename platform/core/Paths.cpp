/*
 * Path helpers that split a path into folder and name and join them again, treating only '/' as a
 * separator.
 */
#include "Paths.h"

namespace platform {

std::string WithoutTrailingSeparator(std::string path) {
    // Stops at one character so the root survives: "//" becomes "/", and "a//" becomes "a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string WithTrailingSeparator(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

CString WithTrailingSeparator(const CString& path) {
    if (!path.IsEmpty() && path[path.GetLength() - 1] == L'/')
        return path;
    return path + L'/';
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // A name right under the root, as in "/a", has its slash at 0, so its folder is "/" rather
    // than empty.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    // With no slash, npos + 1 wraps to 0 and the whole path is returned.
    return path.substr(path.find_last_of('/') + 1);
}

std::string JoinPath(const std::string& folder, std::string_view name) {
    if (folder.empty())
        return std::string(name);
    return WithTrailingSeparator(folder) + std::string(name);
}

CString JoinPath(const CString& folder, const CString& name) {
    if (folder.IsEmpty())
        return name;
    return WithTrailingSeparator(folder) + name;
}

} // namespace platform
