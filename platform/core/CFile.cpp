/*
 * Wraps a POSIX descriptor as a file that keeps its own 64-bit position and reads and writes at it
 * with pread and pwrite, so the descriptor's own offset is never used. Open and
 * OpenRegularFileStream both go through OpenRegularFile, which admits only regular files, and
 * errno values become exception causes through CauseOf. Small reads fill and reuse one read-ahead
 * window tagged with its absolute start offset; Write and Close drop it.
 */
#include "CFile.h"

#include "NativePath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unlisted errno, such as the ENXIO given for a FIFO or device, becomes genericException.
CFileException::Cause CauseOf(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return CFileException::accessDenied;
    case ENOSPC:
    case EDQUOT:
        return CFileException::diskFull;
    case ENAMETOOLONG:
        return CFileException::badPath;
    default:
        return CFileException::genericException;
    }
}

} // namespace

CFile::CFile() = default;

CFile::~CFile() { Close(); }

BOOL CFile::Open(const CString& path, UINT openFlags, CFileException* error) {
    // Reopening first closes any held descriptor and resets the position and window.
    Close();
    int flags = O_CLOEXEC;
    // The low two bits pick the access mode; 3, like 0, falls to read-only.
    switch (openFlags & 0x3) {
    case modeWrite:
        flags |= O_WRONLY;
        break;
    case modeReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    // Without modeCreate a missing file fails as fileNotFound; with it the file is emptied unless
    // modeNoTruncate is also set.
    if (openFlags & modeCreate) {
        flags |= O_CREAT;
        if (!(openFlags & modeNoTruncate))
            flags |= O_TRUNC;
    }
    const int fd = platform::OpenRegularFile(platform::NativePath(path), flags);
    if (fd < 0) {
        // A folder reports EISDIR, which is shown as accessDenied.
        if (error)
            *error = CFileException(errno == EISDIR ? CFileException::accessDenied : CauseOf(errno), errno);
        return FALSE;
    }
    m_hFile = fd;
    m_position = 0;
    DropReadAhead();
    return TRUE;
}

void CFile::Attach(int fd) {
    Close();
    m_hFile = fd;
}

void CFile::Close() {
    if (m_hFile != hFileNull)
        ::close(m_hFile);
    m_hFile = hFileNull;
    m_position = 0;
    DropReadAhead();
}

UINT CFile::Read(void* buffer, UINT count) {
    if (m_hFile == hFileNull)
        throw CFileException(CFileException::invalidFile);
    if (count == 0)
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);

    // Served from the read-ahead window when it holds the whole request.
    if (m_aheadLength > 0 && m_position >= m_aheadStart &&
        m_position + count <= m_aheadStart + static_cast<LONGLONG>(m_aheadLength)) {
        // Example: a 65536-byte window starting at 100 serves position 200 with count 10 from
        // window offset 100.
        std::memcpy(out, m_ahead.get() + (m_position - m_aheadStart), count);
        m_position += count;
        return count;
    }

    // A request shorter than the window refills it from the current position and returns at most
    // what that one pread gave, so near the end the result is short, and 0 at the end.
    if (count < kReadAhead) {
        if (!m_ahead)
            m_ahead = std::make_unique<unsigned char[]>(kReadAhead);
        ssize_t got;
        do {
            got = ::pread(m_hFile, m_ahead.get(), kReadAhead, m_position);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            DropReadAhead();
            throw CFileException(CauseOf(errno), errno);
        }
        m_aheadStart = m_position;
        m_aheadLength = static_cast<std::size_t>(got);
        const UINT n = static_cast<UINT>(std::min<std::size_t>(count, m_aheadLength));
        std::memcpy(out, m_ahead.get(), n);
        m_position += n;
        return n;
    }

    // A request of at least the window size bypasses it and loops until count bytes arrive or
    // pread returns 0 at the end; EINTR retries.
    UINT total = 0;
    while (total < count) {
        const ssize_t got = ::pread(m_hFile, out + total, count - total, m_position);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException(CauseOf(errno), errno);
        }
        if (got == 0)
            break;
        total += static_cast<UINT>(got);
        m_position += got;
    }
    return total;
}

void CFile::Write(const void* buffer, UINT count) {
    if (m_hFile == hFileNull)
        throw CFileException(CFileException::invalidFile);
    // Dropped first, so a later read cannot return window bytes this write replaced.
    DropReadAhead();
    const auto* in = static_cast<const unsigned char*>(buffer);
    UINT done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(m_hFile, in + done, count - done, m_position);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException(CauseOf(errno), errno);
        }
        done += static_cast<UINT>(put);
        m_position += put;
    }
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_hFile == hFileNull)
        throw CFileException(CFileException::invalidFile);
    LONGLONG base = 0;
    if (from == current)
        base = m_position;
    else if (from == end)
        base = static_cast<LONGLONG>(GetLength());
    // Checked before adding so nothing overflows; base 10 with offset -11 would give -1 and throws
    // badSeek. Positions past the end are allowed, and the window stays valid because it is keyed
    // by absolute offset.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        throw CFileException(CFileException::badSeek, EINVAL);
    m_position = base + offset;
    return static_cast<ULONGLONG>(m_position);
}

ULONGLONG CFile::GetLength() const {
    if (m_hFile == hFileNull)
        throw CFileException(CFileException::invalidFile);
    struct stat st {};
    if (::fstat(m_hFile, &st) != 0)
        throw CFileException(CauseOf(errno), errno);
    return static_cast<ULONGLONG>(st.st_size);
}

// On a closed file this does nothing.
void CFile::Flush() {
    if (m_hFile != hFileNull && ::fsync(m_hFile) != 0)
        throw CFileException(CauseOf(errno), errno);
}

namespace platform {

namespace {

// 0 for a regular file, else the errno that refuses it.
int RefusalOf(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

} // namespace

int OpenRegularFile(const std::string& nativePath, int flags) {
    // A special file is refused before it is opened at all: opening a device may do something.
    struct stat st {};
    // When stat fails, as for a path not yet created, the open below decides.
    if (::stat(nativePath.c_str(), &st) == 0 && RefusalOf(st) != 0) {
        errno = RefusalOf(st);
        return -1;
    }
    // Something else may stand there by now: the open does not wait, and the descriptor is checked.
    const int fd = ::open(nativePath.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    int refusal = ::fstat(fd, &st) == 0 ? RefusalOf(st) : errno;
    if (refusal == 0) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            refusal = errno;
    }
    if (refusal != 0) {
        ::close(fd);
        errno = refusal;
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularFileStream(const CString& path) {
    const int fd = OpenRegularFile(NativePath(path), O_RDONLY);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is closed
    // here.
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream)
        ::close(fd);
    return stream;
}

} // namespace platform
