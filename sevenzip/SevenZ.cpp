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
#include "engines/ByteOrder.h"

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
#include <new>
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
        for (std::size_t i = 0; i < n; ++i)
            StoreU16LE(reinterpret_cast<unsigned char*>(&input[2 * i]), units[i]);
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

// What one entry's step leaves the walk to do.
enum class Step {
    Next,    // go on with the next entry
    EndWalk, // end the walk: the final progress, result 1
    Fail,    // end the scan with 0
};

// One scan of an archive by the engine; what it holds is released on every way out of the scan.
class SevenZWalk {
public:
    explicit SevenZWalk(sevenZ& engine) : m_engine(engine) { SevenZInitDatabase(&m_db); }
    ~SevenZWalk() {
        if (m_placeholder >= 0)
            ::close(m_placeholder);
        SevenZFreeArray(&m_cache.buffer, &m_allocMain);
        SevenZFreeDatabase(&m_db, &m_allocMain);
        if (m_archiveOpen)
            File_Close(&m_archive.file);
    }
    SevenZWalk(const SevenZWalk&) = delete;
    SevenZWalk& operator=(const SevenZWalk&) = delete;

    BOOL Run(const CString& archivePath);

private:
    bool Open(const CString& archivePath);
    Step Entry(UInt32 index);
    Step TakeName(UInt32 index);
    Step Extract(UInt32 index, const SevenZFileItem& item, UInt32* offset, UInt32* size);
    void CreateFolderLevels(bool outside);
    Step PlaceAndReport(UInt32 index, const SevenZFileItem& item, bool outside, UInt32 offset, UInt32 size);
    void Report(UInt32 index, UInt32 offset, UInt32 size);

    sevenZ& m_engine;
    CFileInStream m_archive{};
    bool m_archiveOpen = false;
    CLookToRead m_look{};
    ISzAlloc m_allocMain = SevenZHeapAllocator();
    ISzAlloc m_allocTemp = SevenZHeapAllocator();
    SevenZDatabase m_db{};
    SevenZDecodeCache m_cache;
    std::vector<UInt16> m_name; // the current entry's name, zero-ended; grows to the longest so far
    int m_placeholder = -1;
};

BOOL SevenZWalk::Run(const CString& archivePath) {
    if (!Open(archivePath))
        return FALSE;
    const UInt32 count = m_db.Tables.NumFiles;
    for (UInt32 i = 0; i < count && ScanRunning(); ++i) {
        SendProgress(m_engine.m_hWndNotify, Permille(i, count));
        const Step step = Entry(i);
        if (step == Step::Fail)
            return FALSE;
        if (step == Step::EndWalk)
            break;
    }
    SevenZFreeArray(&m_cache.buffer, &m_allocMain);
    SendProgress(m_engine.m_hWndNotify, 1000);
    return TRUE;
}

// The archive through the SDK's file layer and its header database; false when either fails.
bool SevenZWalk::Open(const CString& archivePath) {
    FileInStream_CreateVTable(&m_archive);
    LookToRead_CreateVTable(&m_look, False);
    if (InFile_Open(&m_archive.file, platform::NativePath(archivePath).c_str()) != 0)
        return false;
    m_archiveOpen = true;
    m_look.realStream = &m_archive.s;
    LookToRead_Init(&m_look);
    CrcGenerateTable();
    try {
        return SevenZOpenArchive(&m_db, &m_look.s, &m_allocMain, &m_allocTemp) == SZ_OK;
    } catch (const CException&) {
        return false;
    }
}

// One entry, in the steps the opening comment of this file lists.
Step SevenZWalk::Entry(UInt32 index) {
    if (!m_db.NameOffsets)
        return Step::Fail;
    if (const Step step = TakeName(index); step != Step::Next)
        return step;
    const SevenZFileItem& item = m_db.Tables.Files[index];
    UInt32 offset = 0;
    UInt32 size = 0;
    if (const Step step = Extract(index, item, &offset, &size); step != Step::Next)
        return step;
    const bool outside = NameLeavesOutputFolder(m_name.data());
    CreateFolderLevels(outside);
    if (item.IsDir) {
        if (!outside)
            m_engine.CreateOutputDirectory(m_name.data());
        std::fputs("\n", stdout);
        return Step::Next;
    }
    return PlaceAndReport(index, item, outside, offset, size);
}

// The entry's name into the name buffer, then "Extracting " and the name on standard output.
Step SevenZWalk::TakeName(UInt32 index) {
    const UInt32 length = SevenZGetEntryName(&m_db, index, nullptr);
    if (length > m_name.size()) {
        std::vector<UInt16>().swap(m_name); // the old buffer goes before the new one is taken
        try {
            m_name.resize(length);
        } catch (const std::bad_alloc&) {
            return Step::EndWalk;
        }
    }
    SevenZGetEntryName(&m_db, index, m_name.data());
    std::fputs("Extracting ", stdout);
    return PrintEntryName(m_name.data()) == SZ_OK ? Step::Next : Step::EndWalk;
}

// A file entry's data decoded into the cache; a directory has none and gets "/" on standard output.
Step SevenZWalk::Extract(UInt32 index, const SevenZFileItem& item, UInt32* offset, UInt32* size) {
    if (item.IsDir) {
        std::fputs("/", stdout);
        return Step::Next;
    }
    try {
        const SRes res =
            SevenZExtractEntry(&m_db, &m_look.s, index, &m_cache, offset, size, &m_allocMain, &m_allocTemp);
        return res == SZ_OK ? Step::Next : Step::EndWalk;
    } catch (const CException&) {
        return Step::EndWalk;
    }
}

// The folder levels of the name, outermost first, created unless the name leads outside the output
// folder; the name then holds '\' between its levels. A stop leaves the levels after it as they are.
void SevenZWalk::CreateFolderLevels(bool outside) {
    UInt16* name = m_name.data();
    for (std::size_t k = 0; name[k]; ++k) {
        if (!ScanRunning())
            break;
        if (name[k] == kSlash) {
            name[k] = 0;
            if (!outside)
                m_engine.CreateOutputDirectory(name);
            name[k] = kBackslash;
        }
    }
}

// A file entry: its empty placeholder (none for a name that leads outside), a second stop poll, the
// report, then the placeholder closed and given its read-only attribute.
Step SevenZWalk::PlaceAndReport(UInt32 index, const SevenZFileItem& item, bool outside, UInt32 offset,
                                UInt32 size) {
    if (!outside && m_engine.OpenOutputFile(m_name.data(), &m_placeholder) != 0)
        return Step::EndWalk;
    if (!ScanRunning())
        return Step::Fail; // the placeholder is closed with what the walk holds
    Report(index, offset, size);
    if (outside)
        return Step::Next;
    const int placeholder = m_placeholder;
    m_placeholder = -1;
    if (::close(placeholder) != 0)
        return Step::EndWalk;
    if (item.AttribDefined)
        ApplyAttributes(m_engine.m_strOutputFolder, m_name.data(), item.Attrib);
    return Step::Next;
}

void SevenZWalk::Report(UInt32 index, UInt32 offset, UInt32 size) {
    RecoveredFileInfo info;
    info.m_strFileName = Utf16ToWide(m_name.data());
    info.m_nCompressedSize = 0;
    info.m_nUncompressedSize = size;
    RecoveredEntryLocation where;
    where.entryIndex = index;
    where.decodedData = m_cache.buffer ? m_cache.buffer + offset : nullptr;
    where.decodedSize = size;
    SendRecoveredEntry(m_engine.m_hWndNotify, info, where);
}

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
    return SevenZWalk(*this).Run(archivePath);
}
