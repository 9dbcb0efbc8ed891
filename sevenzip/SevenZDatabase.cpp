/*
 * Keeps the in-memory database of a 7z archive and the heap that its decoding uses. The init and
 * free routines reset and release the tables and the arrays derived from them. Once the tables are
 * filled, SevenZBuildIndexTables derives lookups for each folder (first pack stream, first file),
 * for each file (its folder) and for each pack stream (its offset). SevenZGetEntryName and
 * SevenZDecodeFolder then read names and decode folders through those records. The allocator
 * refuses blocks above SevenZMemoryLimit and gives blocks of 8 MiB or more their own guarded
 * mapping, listed in a shared table under a mutex so that the free routine can find them.
 */
#include "SevenZDatabase.h"

#include "engines/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// The folder decoder reads these records as its own; they must match field for field.
static_assert(sizeof(SevenZCoder) == sizeof(CSzCoderInfo));
static_assert(offsetof(SevenZCoder, NumInStreams) == offsetof(CSzCoderInfo, NumInStreams));
static_assert(offsetof(SevenZCoder, NumOutStreams) == offsetof(CSzCoderInfo, NumOutStreams));
static_assert(offsetof(SevenZCoder, MethodID) == offsetof(CSzCoderInfo, MethodID));
static_assert(offsetof(SevenZCoder, Props) == offsetof(CSzCoderInfo, Props));
static_assert(sizeof(SevenZBindPair) == sizeof(CSzBindPair));
static_assert(offsetof(SevenZBindPair, InIndex) == offsetof(CSzBindPair, InIndex));
static_assert(offsetof(SevenZBindPair, OutIndex) == offsetof(CSzBindPair, OutIndex));
// SevenZDecodeFolder casts folder records to CSzFolder, so a field that moves or changes size
// stops the build here instead of corrupting decoding.
static_assert(sizeof(SevenZFolder) == sizeof(CSzFolder));
static_assert(offsetof(SevenZFolder, Coders) == offsetof(CSzFolder, Coders));
static_assert(offsetof(SevenZFolder, BindPairs) == offsetof(CSzFolder, BindPairs));
static_assert(offsetof(SevenZFolder, PackStreams) == offsetof(CSzFolder, PackStreams));
static_assert(offsetof(SevenZFolder, UnpackSizes) == offsetof(CSzFolder, UnpackSizes));
static_assert(offsetof(SevenZFolder, NumCoders) == offsetof(CSzFolder, NumCoders));
static_assert(offsetof(SevenZFolder, NumBindPairs) == offsetof(CSzFolder, NumBindPairs));
static_assert(offsetof(SevenZFolder, NumPackStreams) == offsetof(CSzFolder, NumPackStreams));
static_assert(offsetof(SevenZFolder, UnpackCRCDefined) == offsetof(CSzFolder, UnpackCRCDefined));
static_assert(offsetof(SevenZFolder, UnpackCRC) == offsetof(CSzFolder, UnpackCRC));
static_assert(offsetof(SevenZFolder, NumUnpackStreams) == offsetof(CSzFolder, NumUnpackStreams));

// With every pointer null and every count zero, the free routines can run on tables that were
// never filled, and SevenZFreeArchiveTables ends here to leave them ready for reuse.
void SevenZInitArchiveTables(SevenZArchiveTables* tables) {
    tables->PackSizes = nullptr;
    tables->PackCRCsDefined = nullptr;
    tables->PackCRCs = nullptr;
    tables->Folders = nullptr;
    tables->Files = nullptr;
    tables->NumPackStreams = 0;
    tables->NumFolders = 0;
    tables->NumFiles = 0;
}

void SevenZInitDatabase(SevenZDatabase* db) {
    SevenZInitArchiveTables(&db->Tables);
    db->FolderFirstPackStream = nullptr;
    db->PackStreamPos = nullptr;
    db->FolderFirstFile = nullptr;
    db->FileFolder = nullptr;
    db->NameOffsets = nullptr;
    Buf_Init(&db->Names);
}

// Each coder's Props buffer belongs to its coder, so it is released before the Coders array that
// holds it; the zeroing leaves the folder as an empty one.
void SevenZFreeFolder(SevenZFolder* folder, ISzAlloc* alloc) {
    if (folder->Coders) {
        for (UInt32 i = 0; i < folder->NumCoders; ++i)
            Buf_Free(&folder->Coders[i].Props, alloc);
    }
    SevenZFreeArray(&folder->Coders, alloc);
    SevenZFreeArray(&folder->BindPairs, alloc);
    SevenZFreeArray(&folder->PackStreams, alloc);
    SevenZFreeArray(&folder->UnpackSizes, alloc);
    std::memset(folder, 0, sizeof *folder);
}

// Folders are freed one by one before the Folders array that contains them.
void SevenZFreeArchiveTables(SevenZArchiveTables* tables, ISzAlloc* alloc) {
    if (tables->Folders) {
        for (UInt32 i = 0; i < tables->NumFolders; ++i)
            SevenZFreeFolder(&tables->Folders[i], alloc);
    }
    SevenZFreeArray(&tables->PackSizes, alloc);
    SevenZFreeArray(&tables->PackCRCsDefined, alloc);
    SevenZFreeArray(&tables->PackCRCs, alloc);
    SevenZFreeArray(&tables->Folders, alloc);
    SevenZFreeArray(&tables->Files, alloc);
    SevenZInitArchiveTables(tables);
}

// The derived arrays go first, then the tables, then everything is reset so the database can be
// filled again.
void SevenZFreeDatabase(SevenZDatabase* db, ISzAlloc* alloc) {
    SevenZFreeArray(&db->FolderFirstPackStream, alloc);
    SevenZFreeArray(&db->PackStreamPos, alloc);
    SevenZFreeArray(&db->FolderFirstFile, alloc);
    SevenZFreeArray(&db->FileFolder, alloc);
    SevenZFreeArray(&db->NameOffsets, alloc);
    Buf_Free(&db->Names, alloc);
    SevenZFreeArchiveTables(&db->Tables, alloc);
    SevenZInitDatabase(db);
}

// Sums the output streams of the coders, e.g. two coders with one output each give 2.
UInt32 SevenZFolderOutStreamCount(const SevenZFolder* folder) {
    UInt32 count = 0;
    for (UInt32 i = 0; i < folder->NumCoders; ++i)
        count += folder->Coders[i].NumOutStreams;
    return count;
}

// The folder's final output is an out stream that no bind pair consumes. The search runs down from
// the last index. Example: count 2 with one bind pair whose OutIndex is 0 gives UnpackSizes[1].
// When every stream is bound, the result is 0.
UInt64 SevenZFolderUnpackSize(const SevenZFolder* folder) {
    const UInt32 count = SevenZFolderOutStreamCount(folder);
    for (UInt32 i = count; i-- > 0;) {
        bool bound = false;
        for (UInt32 j = 0; j < folder->NumBindPairs && !bound; ++j)
            bound = folder->BindPairs[j].OutIndex == i;
        if (!bound)
            return folder->UnpackSizes[i];
    }
    return 0;
}

// Needs filled tables; an allocation failure returns through RINOK with some arrays set, which
// SevenZFreeDatabase releases.
SRes SevenZBuildIndexTables(SevenZDatabase* db, ISzAlloc* alloc) {
    const SevenZArchiveTables& t = db->Tables;

    RINOK(SevenZAllocArray(&db->FolderFirstPackStream, t.NumFolders, alloc));
    // Running sum: folders with 2 and 1 pack streams start at 0 and 2.
    UInt32 firstPackStream = 0;
    for (UInt32 f = 0; f < t.NumFolders; ++f) {
        db->FolderFirstPackStream[f] = firstPackStream;
        firstPackStream += t.Folders[f].NumPackStreams;
    }

    RINOK(SevenZAllocArray(&db->PackStreamPos, t.NumPackStreams, alloc));
    // Offsets accumulate the pack sizes: sizes 100 and 50 give 0 and 100.
    UInt64 packPos = 0;
    for (UInt32 k = 0; k < t.NumPackStreams; ++k) {
        db->PackStreamPos[k] = packPos;
        packPos += t.PackSizes[k];
    }

    RINOK(SevenZAllocArray(&db->FolderFirstFile, t.NumFolders, alloc));
    RINOK(SevenZAllocArray(&db->FileFolder, t.NumFiles, alloc));
    UInt32 folder = 0;
    // Counts the stream-carrying files already placed in the current folder; 0 means the next such
    // file opens a folder.
    UInt32 place = 0;
    for (UInt32 i = 0; i < t.NumFiles; ++i) {
        const SevenZFileItem& item = t.Files[i];
        if (place == 0) {
            // Between folders, a file without a stream gets kNoFolder and does not move the folder
            // on.
            if (!item.HasStream) {
                db->FileFolder[i] = kNoFolder;
                continue;
            }
            // The item opens a folder; folders without files are passed over.
            for (;;) {
                // More stream-carrying files than the folders can hold makes the archive invalid.
                if (folder >= t.NumFolders)
                    return SZ_ERROR_ARCHIVE;
                db->FolderFirstFile[folder] = i;
                if (t.Folders[folder].NumUnpackStreams != 0)
                    break;
                ++folder;
            }
        }
        // Inside a folder (place > 0), a file without a stream is recorded against that folder but
        // uses no place.
        db->FileFolder[i] = folder;
        if (!item.HasStream)
            continue;
        // A folder with NumUnpackStreams 3 takes places 0, 1 and 2; after the third file place
        // reaches 3, and the walk moves to the next folder.
        if (++place >= t.Folders[folder].NumUnpackStreams) {
            ++folder;
            place = 0;
        }
    }
    return SZ_OK;
}

// A name's length is the difference between neighbouring NameOffsets entries. With a null dest
// only the length comes back, so a caller can size a buffer first. The result is 0 when there are
// no names or the index is out of range.
UInt32 SevenZGetEntryName(const SevenZDatabase* db, UInt32 fileIndex, UInt16* dest) {
    if (!db->NameOffsets || fileIndex >= db->Tables.NumFiles)
        return 0;
    const UInt32 first = db->NameOffsets[fileIndex];
    const UInt32 length = db->NameOffsets[fileIndex + 1] - first;
    if (dest) {
        // Offsets count 16-bit units, hence the factor of 2; widening before the multiply keeps
        // large offsets from wrapping in 32 bits.
        const Byte* src = db->Names.data + static_cast<std::size_t>(first) * 2;
        for (UInt32 k = 0; k < length; ++k)
            dest[k] = LoadU16LE(src + 2 * k);
    }
    return length;
}

SRes SevenZDecodeFolder(const SevenZFolder* folder, const UInt64* packSizes, ILookInStream* stream,
                        UInt64 startPos, Byte* outBuffer, std::size_t outSize, ISzAlloc* allocTemp) {
    return SzFolder_Decode(reinterpret_cast<const CSzFolder*>(folder), packSizes, stream, startPos, outBuffer,
                           outSize, allocTemp);
}

namespace {

constexpr std::uint64_t kAddressableLimit = 0xFFFFFFFFu; // folder outputs are sized in 32 bits

// Zero means the machine's own figure is used; SevenZAssumePhysicalMemory sets another.
std::atomic<std::uint64_t> g_assumedPhysicalMemory{0};

std::uint64_t MachinePhysicalMemory() {
    // Worked out once; 0 when sysconf gives no usable page count or size.
    static const std::uint64_t bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0
                   ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
                   : std::uint64_t{0};
    }();
    return bytes;
}

// A block of 8 MiB or more is a folder's decoded output, written through once from start to end. It
// gets a mapping of its own, asked for in huge pages, so that the decode takes one page fault per
// 2 MiB rather than one per 4 KiB, which on some machines costs as much as the decoding itself. The
// block ends where the mapping's last page ends, and a page without access follows it, so that a read
// or a write past its end faults.
constexpr std::size_t kOwnMapping = std::size_t{8} << 20;

struct OwnMapping {
    void* block;
    void* start;
    std::size_t length;
};

std::mutex g_mappingsMutex;
std::vector<OwnMapping> g_mappings; // the blocks with a mapping of their own, still in use
std::atomic<std::size_t> g_mappingCount{0};

// The size is rounded up to whole pages, one extra page is mapped as a guard, and the block is
// placed so it ends at the guard. Example: with 4096-byte pages and size 8 MiB + 1, data is 8 MiB
// + 4096 and the block starts 4095 bytes into the mapping.
void* MapBlock(std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t data = (size + page - 1) / page * page;
    void* start = ::mmap(nullptr, data + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(start);
    ::mprotect(bytes + data, page, PROT_NONE);
    ::madvise(start, data, MADV_HUGEPAGE); // only advice: without huge pages, small pages serve
    void* block = bytes + (data - size);
    std::lock_guard lock(g_mappingsMutex);
    try {
        // A block that cannot be recorded could never be found by UnmapBlock, so its mapping is
        // undone and the allocation fails.
        g_mappings.push_back({block, start, data + page});
    } catch (const std::bad_alloc&) {
        ::munmap(start, data + page);
        return nullptr;
    }
    // The count mirrors the list so UnmapBlock can skip the lock when no mappings exist.
    g_mappingCount.store(g_mappings.size());
    return block;
}

// False when the block has no mapping of its own.
bool UnmapBlock(void* block) {
    // With no own mappings, the block must have come from malloc.
    if (g_mappingCount.load() == 0)
        return false;
    std::lock_guard lock(g_mappingsMutex);
    const auto it = std::find_if(g_mappings.begin(), g_mappings.end(),
                                 [block](const OwnMapping& m) { return m.block == block; });
    if (it == g_mappings.end())
        return false;
    ::munmap(it->start, it->length);
    g_mappings.erase(it);
    g_mappingCount.store(g_mappings.size());
    return true;
}

void* HeapAlloc(void*, std::size_t size) {
    // Sizes of zero and sizes above the limit are refused; below 8 MiB the block comes from
    // malloc.
    if (size == 0 || size > SevenZMemoryLimit())
        return nullptr;
    return size < kOwnMapping ? std::malloc(size) : MapBlock(size);
}

void HeapFree(void*, void* address) {
    // Blocks not found among the own mappings are returned to free.
    if (address && !UnmapBlock(address))
        std::free(address);
}

} // namespace

ISzAlloc SevenZHeapAllocator() {
    return ISzAlloc{HeapAlloc, HeapFree};
}

// Half the assumed or actual memory, capped at 0xFFFFFFFF: 4 GiB gives 2 GiB, while 16 GiB gives 8
// GiB, cut to the cap.
std::size_t SevenZMemoryLimit() {
    const std::uint64_t assumed = g_assumedPhysicalMemory.load(std::memory_order_relaxed);
    const std::uint64_t physical = assumed ? assumed : MachinePhysicalMemory();
    // Without a figure for the machine, only the 32-bit bound holds.
    const std::uint64_t half = physical ? physical / 2 : kAddressableLimit;
    return static_cast<std::size_t>(std::min(half, kAddressableLimit));
}

// Passing 0 returns the limit to the machine's own figure.
void SevenZAssumePhysicalMemory(std::uint64_t bytes) {
    g_assumedPhysicalMemory.store(bytes, std::memory_order_relaxed);
}
