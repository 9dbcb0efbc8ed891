// 7z scan engine.
//
// The walk, per entry in database order: stop poll, progress (entry index of the count), the name,
// "Extracting " and the name on standard output, the entry's data decoded (directories are not), its
// folder levels created, then for a directory its folder, for a file an empty placeholder, a second
// stop poll, the report, and the placeholder's read-only attribute. A failed step ends the walk; the
// entries reported before it stay.
//
// Everything is created relative to an open descriptor of the output folder, one level at a time,
// without following symbolic links, and a name that would lead outside it (a ".." level, a leading
// separator, a drive) creates nothing: such an entry is still reported, without a placeholder, and so
// is an entry whose name has a level longer than the file system allows. Each name is walked down once;
// the folder that received the last placeholder stays open for the next entry, so that the entries of
// one folder, however deep, cost one creation each.
//
// A stop is seen between entries, at each unit of the folder walk, after each placeholder, and while a
// folder is decoded: the archive then refuses the decoder's next read, so that a long decode ends at
// once; the entry then meets the stop at its placeholder, as it would have after a whole decode.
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

// One level of an entry's name, between separators.
struct NameLevel {
    std::string name; // in the file system's encoding
    bool create;      // a '/' that the folder walk reached ends it: the walk creates this folder
};

// The levels of a name, split at each '/' and '\' unit, empty levels dropped. A level whose separators
// include a '/' before unit createBefore is one the folder walk creates.
std::vector<NameLevel> SplitLevels(const UInt16* name, std::size_t createBefore) {
    std::vector<NameLevel> levels;
    std::vector<UInt16> units;
    for (std::size_t i = 0;; ++i) {
        const UInt16 unit = name[i];
        if (unit && !IsSeparator(unit)) {
            units.push_back(unit);
            continue;
        }
        if (!units.empty()) {
            units.push_back(0);
            levels.push_back({platform::NativePath(Utf16ToWide(units.data())), false});
            units.clear();
        }
        if (!unit)
            return levels;
        if (unit == kSlash && i < createBefore && !levels.empty())
            levels.back().create = true;
    }
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The output folder as the walk creates in it: every folder and placeholder is made relative to an open
// descriptor, and no level that is a symbolic link is ever entered. After a walk, the folder that holds
// a name's last level stays open (one descriptor besides the output folder's), and the next name whose
// folders begin with the same levels starts from there.
class OutputTree {
public:
    explicit OutputTree(const CString& folder) : m_folder(folder) {}
    ~OutputTree() {
        CloseParent();
        if (m_root >= 0)
            ::close(m_root);
    }
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    // Makes the folders of every level that `create` marks, entering each level but the last. Returns 0,
    // or the error number of the first level that could not be entered.
    int Walk(const std::vector<NameLevel>& levels) {
        m_walkError = 0;
        if (m_root < 0)
            m_root = ::open(platform::NativePath(m_folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_root < 0)
            return m_walkError = errno;
        const std::size_t folders = levels.empty() ? 0 : levels.size() - 1;
        std::size_t kept = 0; // levels that the folder held open already stands for
        int at = m_root;
        if (m_parent >= 0 && m_parentLevels.size() <= folders &&
            std::equal(m_parentLevels.begin(), m_parentLevels.end(), levels.begin(),
                       [](const std::string& held, const NameLevel& level) { return held == level.name; })) {
            kept = m_parentLevels.size();
            at = m_parent;
        }
        for (std::size_t depth = kept; depth < folders; ++depth) {
            const char* name = levels[depth].name.c_str();
            if (levels[depth].create)
                ::mkdirat(at, name, 0777); // a folder that exists already is fine
            const int next = ::openat(at, name, kFolderFlags);
            const int error = errno;
            if (at != m_root && at != m_parent)
                ::close(at);
            if (next < 0) {
                CloseParent();
                return m_walkError = error;
            }
            at = next;
        }
        if (at != m_parent) {
            if (m_parent >= 0 && m_parent != m_root)
                ::close(m_parent);
            m_parent = at;
        }
        m_parentLevels.resize(kept);
        for (std::size_t k = kept; k < folders; ++k)
            m_parentLevels.push_back(levels[k].name);
        if (!levels.empty() && levels.back().create)
            ::mkdirat(m_parent, levels.back().name.c_str(), 0777);
        return 0;
    }

    // The rest work in the folder the last walk reached, on its last level; after a failed walk they
    // give that walk's error.
    int MakeFolder(const std::string& name) {
        if (m_walkError)
            return m_walkError;
        return ::mkdirat(Parent(), name.c_str(), 0777) == 0 ? 0 : errno;
    }

    // Created always: whatever file or link stands at the path is replaced, never written through, so
    // a placeholder made read-only by an earlier entry of the same name does not stop this one.
    int MakePlaceholder(const std::string& name, int* fd) {
        *fd = -1;
        if (m_walkError)
            return m_walkError;
        constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int created = ::openat(Parent(), name.c_str(), kFlags, 0666);
        if (created < 0 && errno == EEXIST) {
            if (::unlinkat(Parent(), name.c_str(), 0) != 0)
                return errno;
            created = ::openat(Parent(), name.c_str(), kFlags, 0666);
        }
        if (created < 0)
            return errno;
        *fd = created;
        return 0;
    }

    // Gives a placeholder the file-system form of its Windows attributes: read-only clears the write
    // permissions; the other attributes have no equivalent.
    void ApplyAttributes(const std::string& name, UInt32 attrib) {
        if (m_walkError || !(attrib & sevenz_format::kAttributeReadOnly))
            return;
        struct stat st {};
        if (::fstatat(Parent(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return;
        ::fchmodat(Parent(), name.c_str(), st.st_mode & 07555, AT_SYMLINK_NOFOLLOW);
    }

private:
    int Parent() const { return m_parent >= 0 ? m_parent : m_root; }
    void CloseParent() {
        if (m_parent >= 0 && m_parent != m_root)
            ::close(m_parent);
        m_parent = -1;
        m_parentLevels.clear();
    }

    CString m_folder;
    int m_root = -1;
    int m_parent = -1; // the folder that holds the last walk's last level (perhaps m_root); -1 for none
    std::vector<std::string> m_parentLevels;
    int m_walkError = 0;
};

// The archive as the header reader and the decoder read it, over the SDK's file stream.
// - While armed, a read asked for once the busy flag reads 0 fails, so that a stop ends a long decode at
//   its next read rather than at its end; `refused` then tells the stop from damaged data.
// - A seek to where the file stands already is not passed on: folders lie one after another, and the
//   decode of each seeks to its start, which is where the decode of the one before ended.
struct ArchiveInput {
    ISeekInStream vt;
    ISeekInStream* file;
    bool armed;
    bool refused;
    bool placed; // position is where the file stands
    Int64 position;

    static SRes Read(void* p, void* buffer, std::size_t* size) {
        auto* in = static_cast<ArchiveInput*>(p);
        if (in->armed && !ScanRunning()) {
            in->refused = true;
            *size = 0;
            return SZ_ERROR_READ;
        }
        const SRes res = in->file->Read(in->file, buffer, size);
        in->placed = in->placed && res == SZ_OK;
        in->position += static_cast<Int64>(*size);
        return res;
    }
    static SRes Seek(void* p, Int64* position, ESzSeek origin) {
        auto* in = static_cast<ArchiveInput*>(p);
        if (origin == SZ_SEEK_SET && in->placed && *position == in->position)
            return SZ_OK;
        const SRes res = in->file->Seek(in->file, position, origin);
        in->placed = res == SZ_OK;
        in->position = *position;
        return res;
    }
};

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
    explicit SevenZWalk(sevenZ& engine) : m_engine(engine), m_tree(engine.m_strOutputFolder) {
        SevenZInitDatabase(&m_db);
    }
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
    const std::string& LastLevel() const { return m_levels.back().name; }
    void Report(UInt32 index, UInt32 offset, UInt32 size);

    sevenZ& m_engine;
    CFileInStream m_archive{};
    bool m_archiveOpen = false;
    ArchiveInput m_input{};
    CLookToRead m_look{};
    ISzAlloc m_allocMain = SevenZHeapAllocator();
    ISzAlloc m_allocTemp = SevenZHeapAllocator();
    SevenZDatabase m_db{};
    SevenZDecodeCache m_cache;
    std::vector<UInt16> m_name;      // the current entry's name, zero-ended; grows to the longest so far
    std::vector<NameLevel> m_levels; // the current entry's name, level by level
    OutputTree m_tree;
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
    m_archive.file.file = platform::OpenRegularFileStream(archivePath); // a FIFO is refused, not waited on
    if (!m_archive.file.file)
        return false;
    m_archiveOpen = true;
    m_input = {{ArchiveInput::Read, ArchiveInput::Seek}, &m_archive.s, false, false, true, 0};
    m_look.realStream = &m_input.vt;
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
        if (!outside && !m_levels.empty())
            m_tree.MakeFolder(LastLevel());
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
    m_input.refused = false;
    m_input.armed = true;
    SRes res = SZ_ERROR_FAIL;
    try {
        res = SevenZExtractEntry(&m_db, &m_look.s, index, &m_cache, offset, size, &m_allocMain, &m_allocTemp);
    } catch (const CException&) {
        res = SZ_ERROR_FAIL;
    }
    m_input.armed = false;
    // A decode cut short by a stop is not damaged data: the entry goes on and meets the stop.
    return res == SZ_OK || m_input.refused ? Step::Next : Step::EndWalk;
}

// The folder levels of the name, outermost first, created unless the name leads outside the output
// folder; the name then holds '\' between its levels. A stop leaves the levels after it as they are.
void SevenZWalk::CreateFolderLevels(bool outside) {
    UInt16* name = m_name.data();
    std::size_t stop = 0;
    while (name[stop] && ScanRunning())
        ++stop;
    m_levels = SplitLevels(name, stop);
    for (std::size_t k = 0; k < stop; ++k)
        if (name[k] == kSlash)
            name[k] = kBackslash;
    if (!outside)
        m_tree.Walk(m_levels);
}

// A file entry: its empty placeholder, a second stop poll, the report, then the placeholder closed and
// given its read-only attribute. A name that leads outside, or whose level is longer than the file
// system allows, gets no placeholder and is reported all the same.
Step SevenZWalk::PlaceAndReport(UInt32 index, const SevenZFileItem& item, bool outside, UInt32 offset,
                                UInt32 size) {
    bool placed = !outside;
    if (placed) {
        const int error = m_levels.empty() ? ENOENT : m_tree.MakePlaceholder(LastLevel(), &m_placeholder);
        if (error == ENAMETOOLONG)
            placed = false;
        else if (error != 0)
            return Step::EndWalk;
    }
    if (!ScanRunning())
        return Step::Fail; // the placeholder is closed with what the walk holds
    Report(index, offset, size);
    if (!placed)
        return Step::Next;
    const int placeholder = m_placeholder;
    m_placeholder = -1;
    if (::close(placeholder) != 0)
        return Step::EndWalk;
    if (item.AttribDefined)
        m_tree.ApplyAttributes(LastLevel(), item.Attrib);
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
    const std::vector<NameLevel> levels = SplitLevels(name, 0);
    if (levels.empty())
        return ENOENT;
    OutputTree tree(m_strOutputFolder);
    if (const int error = tree.Walk(levels))
        return static_cast<DWORD>(error);
    return static_cast<DWORD>(tree.MakePlaceholder(levels.back().name, handle));
}

DWORD sevenZ::CreateOutputDirectory(const UInt16* name) {
    if (NameLeavesOutputFolder(name))
        return EACCES;
    const std::vector<NameLevel> levels = SplitLevels(name, 0);
    if (levels.empty())
        return EEXIST; // the output folder itself
    OutputTree tree(m_strOutputFolder);
    if (const int error = tree.Walk(levels))
        return static_cast<DWORD>(error);
    return static_cast<DWORD>(tree.MakeFolder(levels.back().name));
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
