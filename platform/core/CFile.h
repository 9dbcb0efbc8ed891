// A file over POSIX descriptors with 64-bit offsets.
//
// Reads smaller than the read-ahead window are served from it, so a scan that seeks and reads a few
// bytes at every position while crossing damage makes no system call per position. Failures of Read,
// Write, Seek and GetLength throw CFileException; Open reports failure by its result.
//
// Only regular files open: a folder, a FIFO, a device or a socket is refused as a file that cannot be
// opened, and never waited on (a FIFO without a writer would hold the open forever).
#pragma once

#include "CString.h"
#include "Exceptions.h"
#include "Types.h"

#include <cstdio>
#include <memory>
#include <string>

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoTruncate = 0x2000,
        modeCreate = 0x1000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    static constexpr int hFileNull = -1;
    static constexpr std::size_t kReadAhead = 64 * 1024;

    CFile();
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    BOOL Open(const CString& path, UINT openFlags, CFileException* error = nullptr);
    // Takes over an open descriptor; Close closes it.
    void Attach(int fd);
    void Close();
    bool IsOpen() const { return m_hFile != hFileNull; }

    // Reads up to count bytes at the current position; returns how many were read (0 at the end).
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // Returns the new position. A position before the start of the file throws badSeek.
    ULONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG SeekToEnd() { return Seek(0, end); }
    ULONGLONG GetPosition() const { return static_cast<ULONGLONG>(m_position); }
    ULONGLONG GetLength() const;
    void Flush();

    int m_hFile = hFileNull;

private:
    void DropReadAhead() { m_aheadLength = 0; }

    LONGLONG m_position = 0;
    std::unique_ptr<unsigned char[]> m_ahead;
    LONGLONG m_aheadStart = 0;
    std::size_t m_aheadLength = 0;
};

namespace platform {

// Opens a regular file with the open(2) flags given (close-on-exec is added) and never blocks: the
// path is looked at first, opened without waiting and looked at again through the descriptor. The
// descriptor, or -1 with errno set; a folder gives EISDIR, anything else that is not a regular file
// ENXIO.
int OpenRegularFile(const std::string& nativePath, int flags);
// A regular file as a stdio stream for reading, for code that reads through one; null when it cannot
// be opened or is no regular file.
std::FILE* OpenRegularFileStream(const CString& path);

} // namespace platform
