// 7z scan engine.
//
// The walk, per entry in database order: stop poll, progress (entry index of the count), the name,
// "Extracting " and the name on standard output, the entry's data decoded (directories are not), its
// folder levels created, then for a directory its folder, for a file an empty placeholder, a second
// stop poll, the report, and the placeholder's read-only attribute. A failed step ends the walk; the
// entries reported before it stay.
//
// Everything is created relative to the output folder, one level at a time, without following
// symbolic links, and a name that would lead outside it (a ".." level, a leading separator, a drive)
// creates nothing: such an entry is still reported, without a placeholder.
#include "SevenZ.h"

#include "SevenZExtract.h"
#include "SevenZFormat.h"
#include "SevenZOpen.h"

#include <7zCrc.h>
#include <7zFile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr UInt16 kSlash = '/';
constexpr UInt16 kBackslash = '\\';
constexpr std::size_t kOemSlack = 100; // bytes beyond 3 per unit that a converted name may take

bool IsSeparator(UInt16 unit) {
    return unit == kSlash || unit == kBackslash;
}

std::size_t UnitCount(const UInt16* name) {
    std::size_t n = 0;
    while (name[n])
        ++n;
    return n;
}

// The levels of a name relative to the output folder, as file-system names; empty levels dropped.
std::vector<std::string> NameLevels(const UInt16* name) {
    const std::string native = platform::NativePath(Utf16ToWide(name));
    std::vector<std::string> levels;
    std::size_t start = 0;
    while (start <= native.size()) {
        std::size_t end = native.find('/', start);
        if (end == std::string::npos)
            end = native.size();
        if (end > start)
            levels.push_back(native.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

class FolderHandle {
public:
    explicit FolderHandle(int fd = -1) : m_fd(fd) {}
    ~FolderHandle() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Opens the folder that holds the last level of a name under the output folder, entering each level
// before it without following a symbolic link. Returns 0 or the error number.
int OpenParentFolder(const CString& outputFolder, const std::vector<std::string>& levels,
                     FolderHandle* parent) {
    parent->reset(::open(platform::NativePath(outputFolder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent->get() < 0)
        return errno;
    for (std::size_t k = 0; k + 1 < levels.size(); ++k) {
        const int next =
            ::openat(parent->get(), levels[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return errno;
        parent->reset(next);
    }
    return 0;
}

// Gives a placeholder the file-system form of its Windows attributes: read-only clears the write
// permissions; the other attributes have no equivalent.
void ApplyAttributes(const CString& outputFolder, const UInt16* name, UInt32 attrib) {
    if (!(attrib & sevenz_format::kAttributeReadOnly) || NameLeavesOutputFolder(name))
        return;
    const std::vector<std::string> levels = NameLevels(name);
    FolderHandle parent;
    if (levels.empty() || OpenParentFolder(outputFolder, levels, &parent) != 0)
        return;
    struct stat st {};
    if (::fstatat(parent.get(), levels.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    ::fchmodat(parent.get(), levels.back().c_str(), st.st_mode & 07555, AT_SYMLINK_NOFOLLOW);
}

// The locale's multibyte encoding of UTF-16 units; each character without an equivalent becomes '_'.
// Returns the number of bytes written, or -1 when the output does not fit.
class LocaleConverter {
public:
    ~LocaleConverter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }

    long Convert(const UInt16* units, std::size_t n, char* out, std::size_t capacity) {
        bool ascii = true;
        for (std::size_t i = 0; i < n && ascii; ++i)
            ascii = units[i] < 0x80;
        if (ascii) {
            if (n > capacity)
                return -1;
            for (std::size_t i = 0; i < n; ++i)
                out[i] = static_cast<char>(units[i]);
            return static_cast<long>(n);
        }
        if (!Ready())
            return ReplaceAll(units, n, out, capacity);

        std::vector<char> input(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            input[2 * i] = static_cast<char>(units[i] & 0xFF);
            input[2 * i + 1] = static_cast<char>(units[i] >> 8);
        }
        char* in = input.data();
        std::size_t inLeft = input.size();
        char* o = out;
        std::size_t outLeft = capacity;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        while (inLeft > 0) {
            if (iconv(m_cd, &in, &inLeft, &o, &outLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG || outLeft == 0)
                return -1;
            // A character without an equivalent, or a broken surrogate: one '_' for it.
            *o++ = '_';
            --outLeft;
            const std::size_t at = static_cast<std::size_t>(in - input.data()) / 2;
            const bool pair = at + 1 < n && units[at] >= 0xD800 && units[at] < 0xDC00 &&
                              units[at + 1] >= 0xDC00 && units[at + 1] < 0xE000;
            const std::size_t skip = std::min<std::size_t>(pair ? 4 : 2, inLeft);
            in += skip;
            inLeft -= skip;
        }
        if (iconv(m_cd, nullptr, nullptr, &o, &outLeft) == static_cast<std::size_t>(-1))
            return -1;
        return static_cast<long>(o - out);
    }

private:
    bool Ready() {
        const std::string codeset = nl_langinfo(CODESET);
        if (m_cd != reinterpret_cast<iconv_t>(-1) && codeset == m_codeset)
            return true;
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
        m_codeset = codeset;
        m_cd = iconv_open(codeset.c_str(), "UTF-16LE");
        return m_cd != reinterpret_cast<iconv_t>(-1);
    }

    // Without a converter only ASCII passes; everything else becomes '_'.
    static long ReplaceAll(const UInt16* units, std::size_t n, char* out, std::size_t capacity) {
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (units[i] >= 0xDC00 && units[i] < 0xE000 && i > 0 && units[i - 1] >= 0xD800 &&
                units[i - 1] < 0xDC00)
                continue; // the second half of a pair already replaced
            if (k == capacity)
                return -1;
            out[k++] = units[i] < 0x80 ? static_cast<char>(units[i]) : '_';
        }
        return static_cast<long>(k);
    }

    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
    std::string m_codeset;
};

// What one scan holds; released on every way out of the scan.
struct ScanResources {
    CFileInStream archive{};
    bool archiveOpen = false;
    CLookToRead look{};
    ISzAlloc allocMain = SevenZHeapAllocator();
    ISzAlloc allocTemp = SevenZHeapAllocator();
    SevenZDatabase db{};
    SevenZDecodeCache cache;
    UInt16* name = nullptr;
    UInt32 nameCapacity = 0;
    int placeholder = -1;

    ScanResources() { SevenZInitDatabase(&db); }
    ~ScanResources() {
        if (placeholder >= 0)
            ::close(placeholder);
        SevenZFreeArray(&cache.buffer, &allocMain);
        std::free(name);
        SevenZFreeDatabase(&db, &allocMain);
        if (archiveOpen)
            File_Close(&archive.file);
    }
    ScanResources(const ScanResources&) = delete;
    ScanResources& operator=(const ScanResources&) = delete;
};

} // namespace

CString Utf16ToWide(const UInt16* name) {
    std::wstring out;
    for (std::size_t i = 0; name[i]; ++i) {
        const std::uint32_t unit = name[i];
        if (unit >= 0xD800 && unit < 0xDC00 && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
            out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (name[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            out += static_cast<wchar_t>(0xFFFD);
        } else {
            out += static_cast<wchar_t>(unit);
        }
    }
    return CString(std::move(out));
}

bool NameLeavesOutputFolder(const UInt16* name) {
    if (IsSeparator(name[0]))
        return true;
    const bool driveLetter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    if (driveLetter && name[1] == ':')
        return true;
    for (std::size_t i = 0; name[i];) {
        std::size_t end = i;
        while (name[end] && !IsSeparator(name[end]))
            ++end;
        if (end - i == 2 && name[i] == '.' && name[i + 1] == '.')
            return true;
        i = name[end] ? end + 1 : end;
    }
    return false;
}

int Utf16ToOemString(char** buffer, std::size_t* capacity, const UInt16* name) {
    const std::size_t n = UnitCount(name);
    const std::size_t needed = 3 * n + kOemSlack;
    if (*capacity < needed) {
        std::free(*buffer);
        *capacity = 0;
        *buffer = static_cast<char*>(std::malloc(needed));
        if (!*buffer)
            return SZ_ERROR_MEM;
        *capacity = needed;
    }
    if (n == 0)
        return SZ_ERROR_FAIL;
    thread_local LocaleConverter converter;
    const long written = converter.Convert(name, n, *buffer, needed);
    if (written <= 0 || static_cast<std::size_t>(written) >= needed)
        return SZ_ERROR_FAIL;
    (*buffer)[written] = 0;
    return SZ_OK;
}

int PrintEntryName(const UInt16* name) {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    const int res = Utf16ToOemString(&buffer, &capacity, name);
    if (res == SZ_OK)
        std::fputs(buffer, stdout);
    std::free(buffer);
    return res;
}

IMPLEMENT_DYNAMIC(sevenZ, CWnd)

sevenZ::sevenZ() = default;
sevenZ::~sevenZ() = default;

DWORD sevenZ::OpenOutputFile(const UInt16* name, int* handle) {
    *handle = -1;
    if (NameLeavesOutputFolder(name))
        return EACCES;
    const std::vector<std::string> levels = NameLevels(name);
    if (levels.empty())
        return ENOENT;
    FolderHandle parent;
    if (const int error = OpenParentFolder(m_strOutputFolder, levels, &parent))
        return static_cast<DWORD>(error);
    // Created always: whatever file or link stands at the path is replaced, never written through,
    // so a placeholder made read-only by an earlier entry of the same name does not stop this one.
    const char* last = levels.back().c_str();
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(parent.get(), last, kFlags, 0666);
    if (fd < 0 && errno == EEXIST) {
        if (::unlinkat(parent.get(), last, 0) != 0)
            return static_cast<DWORD>(errno);
        fd = ::openat(parent.get(), last, kFlags, 0666);
    }
    if (fd < 0)
        return static_cast<DWORD>(errno);
    *handle = fd;
    return 0;
}

DWORD sevenZ::CreateOutputDirectory(const UInt16* name) {
    if (NameLeavesOutputFolder(name))
        return EACCES;
    const std::vector<std::string> levels = NameLevels(name);
    if (levels.empty())
        return EEXIST; // the output folder itself
    FolderHandle parent;
    if (const int error = OpenParentFolder(m_strOutputFolder, levels, &parent))
        return static_cast<DWORD>(error);
    return ::mkdirat(parent.get(), levels.back().c_str(), 0777) == 0 ? 0 : static_cast<DWORD>(errno);
}

BOOL sevenZ::ScanArchive(CString archivePath, CString outputFolder) {
    try {
        m_strOutputFolder = outputFolder;
        return Scan(archivePath);
    } catch (...) {
        return FALSE;
    }
}

BOOL sevenZ::Scan(const CString& archivePath) {
    ScanResources r;
    FileInStream_CreateVTable(&r.archive);
    LookToRead_CreateVTable(&r.look, False);
    if (InFile_Open(&r.archive.file, platform::NativePath(archivePath).c_str()) != 0)
        return FALSE;
    r.archiveOpen = true;
    r.look.realStream = &r.archive.s;
    LookToRead_Init(&r.look);
    CrcGenerateTable();

    SRes res;
    try {
        res = SevenZOpenArchive(&r.db, &r.look.s, &r.allocMain, &r.allocTemp);
    } catch (const CException&) {
        return FALSE;
    }
    if (res != SZ_OK)
        return FALSE;

    const UInt32 count = r.db.Tables.NumFiles;
    SRes loop = SZ_OK;
    for (UInt32 i = 0; i < count; ++i) {
        if (!ScanRunning())
            break;
        SendProgress(m_hWndNotify, Permille(i, count));
        UInt32 offset = 0;
        UInt32 size = 0;

        if (!r.db.NameOffsets)
            return FALSE;
        const UInt32 length = SevenZGetEntryName(&r.db, i, nullptr);
        if (length > r.nameCapacity) {
            std::free(r.name);
            r.nameCapacity = length;
            r.name = static_cast<UInt16*>(std::malloc(static_cast<std::size_t>(length) * 2));
            if (!r.name) {
                r.nameCapacity = 0;
                loop = SZ_ERROR_MEM;
                break;
            }
        }
        SevenZGetEntryName(&r.db, i, r.name);
        UInt16* name = r.name;

        std::fputs("Extracting ", stdout);
        loop = PrintEntryName(name);
        if (loop != SZ_OK)
            break;

        const SevenZFileItem& item = r.db.Tables.Files[i];
        if (item.IsDir) {
            std::fputs("/", stdout);
        } else {
            try {
                loop = SevenZExtractEntry(&r.db, &r.look.s, i, &r.cache, &offset, &size, &r.allocMain,
                                          &r.allocTemp);
            } catch (const CException&) {
                break;
            }
            if (loop != SZ_OK)
                break;
        }

        // Folder levels, outermost first; the name ends with '\' between its levels.
        const bool outside = NameLeavesOutputFolder(name);
        for (std::size_t k = 0; name[k]; ++k) {
            if (!ScanRunning())
                break;
            if (name[k] == kSlash) {
                name[k] = 0;
                if (!outside)
                    CreateOutputDirectory(name);
                name[k] = kBackslash;
            }
        }

        if (item.IsDir) {
            if (!outside)
                CreateOutputDirectory(name);
            std::fputs("\n", stdout);
            continue;
        }
        if (!outside && OpenOutputFile(name, &r.placeholder) != 0) {
            loop = SZ_ERROR_FAIL;
            break;
        }
        if (!ScanRunning())
            return FALSE; // the placeholder is closed with what the scan holds

        RecoveredFileInfo info;
        info.m_strFileName = Utf16ToWide(name);
        info.m_nCompressedSize = 0;
        info.m_nUncompressedSize = size;
        RecoveredEntryLocation where;
        where.entryIndex = i;
        where.decodedData = r.cache.buffer ? r.cache.buffer + offset : nullptr;
        where.decodedSize = size;
        SendRecoveredEntry(m_hWndNotify, info, where);

        if (outside)
            continue;
        const int placeholder = r.placeholder;
        r.placeholder = -1;
        if (::close(placeholder) != 0) {
            loop = SZ_ERROR_FAIL;
            break;
        }
        if (item.AttribDefined)
            ApplyAttributes(m_strOutputFolder, name, item.Attrib);
    }

    SevenZFreeArray(&r.cache.buffer, &r.allocMain);
    SendProgress(m_hWndNotify, 1000);
    return TRUE;
}
