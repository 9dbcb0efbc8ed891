/*
 * Walks one folder with a one-entry lookahead. FindFile opens the folder and reads the first
 * matching entry into m_next. Each FindNextFile moves m_next into m_current and reads the next
 * one, so it answers whether another entry follows. A caller therefore still handles the current
 * entry after FindNextFile returns FALSE.
 */
#include "FileFind.h"

#include "NativePath.h"
#include "Paths.h"

#include <filesystem>
#include <fnmatch.h>
#include <sys/stat.h>
#include <system_error>

CFileFind::~CFileFind() {
    Close();
}

BOOL CFileFind::FindFile(LPCWSTR pattern) {
    Close();
    const CString wide = pattern ? pattern : L"*.*";
    if (wide.GetLength() >= MAX_PATH)
        return FALSE;
    const std::string native = platform::NativePath(wide);
    const std::string folder = platform::FolderOf(native);
    const std::string names = platform::FileNameOf(native);
    // "*.*" and "*" clear the pattern, so a name without a dot matches too.
    m_namePattern = names == "*.*" || names == "*" ? std::string() : names;

    std::error_code error;
    std::filesystem::path root = std::filesystem::absolute(folder, error);
    if (error)
        return FALSE;
    m_root = root.lexically_normal().string();
    // A folder text that ends in a separator (the root "/") doubles it in the pattern.
    while (m_root.size() > 1 && m_root[0] == '/' && m_root[1] == '/')
        m_root.erase(0, 1);
    m_root = platform::WithTrailingSeparator(std::move(m_root));
    m_dir = ::opendir(m_root.c_str());
    if (!m_dir)
        return FALSE;
    // When no entry matches, the folder is closed at once and FindFile returns FALSE.
    m_hasNext = ReadAhead();
    if (!m_hasNext)
        Close();
    return m_hasNext ? TRUE : FALSE;
}

bool CFileFind::ReadAhead() {
    while (const dirent* entry = ::readdir(m_dir)) {
        // FNM_CASEFOLD makes "*.TXT" match "a.txt".
        if (!m_namePattern.empty() && ::fnmatch(m_namePattern.c_str(), entry->d_name, FNM_CASEFOLD) != 0)
            continue;
        m_next.name = entry->d_name;
        if (entry->d_type == DT_DIR) {
            m_next.isDirectory = true;
        } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat target {};
            m_next.isDirectory =
                ::stat((m_root + m_next.name).c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        } else {
            m_next.isDirectory = false;
        }
        return true;
    }
    return false;
}

BOOL CFileFind::FindNextFile() {
    if (!m_dir || !m_hasNext)
        return FALSE;
    // m_current holds nothing useful until the first FindNextFile.
    m_current = std::move(m_next);
    m_next = {};
    m_hasNext = ReadAhead();
    return m_hasNext ? TRUE : FALSE;
}

void CFileFind::Close() {
    if (m_dir)
        ::closedir(m_dir);
    // Clearing both fields makes a second Close, or FindNextFile after it, harmless.
    m_dir = nullptr;
    m_hasNext = false;
}

CString CFileFind::GetFilePath() const {
    return platform::FromNativePath(m_root + m_current.name);
}

CString CFileFind::GetFileName() const {
    return platform::FromNativePath(m_current.name);
}

BOOL CFileFind::IsDots() const {
    return m_current.name == "." || m_current.name == "..";
}
