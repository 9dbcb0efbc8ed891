// The framework's folder enumeration: the entries of one folder in the order the file system returns
// them, "." and ".." included, as the platform's own enumeration does.
#pragma once

#include "CString.h"

#include <dirent.h>
#include <string>

// The longest path, with its terminating zero, that the platform's enumeration accepts.
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

class CFileFind {
public:
    CFileFind() = default;
    ~CFileFind();
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Opens the enumeration of a pattern such as "folder/*.*": the folder, then a name pattern in which
    // "*.*" (and "*") matches every entry; letter case does not count. FALSE, with nothing to walk, when the
    // pattern is MAX_PATH characters or longer, when the folder cannot be read, or when no entry matches.
    BOOL FindFile(LPCWSTR pattern);
    // Steps to the next entry; TRUE while another one follows it.
    BOOL FindNextFile();
    void Close();

    // The entry stepped to last: its full path (the pattern's folder made absolute and normalised, a
    // separator, the entry's name) and its name.
    CString GetFilePath() const;
    CString GetFileName() const;
    // A folder, or a link to one.
    BOOL IsDirectory() const { return m_current.isDirectory; }
    // The folder's own entry "." or its parent's "..".
    BOOL IsDots() const;

private:
    struct Entry {
        std::string name;
        bool isDirectory = false;
    };
    // Reads the next matching entry into m_next; false at the end.
    bool ReadAhead();

    DIR* m_dir = nullptr;
    std::string m_root;        // the folder in native form, ending in '/'
    std::string m_namePattern; // empty: every name
    Entry m_current;
    Entry m_next;
    bool m_hasNext = false;
};
