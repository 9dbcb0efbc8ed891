// The in-memory form of a 7z archive's header: folders with their coders, packed streams, file items
// with their names, and the index tables that map files to folders and folders to packed streams.
//
// Plain records and free functions that return a result code (the LZMA SDK's SZ_* values). Every
// array of a database comes from the main allocator handed to the open; the readers' scratch vectors
// come from a second, temporary one. An array of count 0 is a null pointer, allocated without a call.
//
// The folder, coder and bind-pair records are handed unchanged to the SDK's folder decoder, so their
// fields stand exactly in the order and with the types that the decoder reads.
#pragma once

#include <7z.h>

#include <cstddef>
#include <cstdint>

// Result codes used here beyond the SDK's pass-through ones:
//   SZ_OK                 0  success
//   SZ_ERROR_MEM          2  an allocation failed, or a size that must fit in 32 bits does not
//   SZ_ERROR_UNSUPPORTED  4  a limit of the readers is exceeded, or an unsupported switch or ID
//   SZ_ERROR_INPUT_EOF    6  the next header lies beyond the end of the file, or was read short
//   SZ_ERROR_FAIL        11  an entry's range lies outside its decoded folder
//   SZ_ERROR_ARCHIVE     16  the header is inconsistent or ends in the middle of a field
//   SZ_ERROR_NO_ARCHIVE  17  no whole start header, or the next header's offset and size overflow
// No CRC of any kind is ever compared, so SZ_ERROR_CRC never comes from this code.

struct SevenZCoder {
    UInt32 NumInStreams;
    UInt32 NumOutStreams;
    UInt64 MethodID; // the stored ID bytes, first byte most significant
    CBuf Props;
};

// Folder in-stream InIndex is fed by folder out-stream OutIndex; streams are numbered across the
// coders in coder order.
struct SevenZBindPair {
    UInt32 InIndex;
    UInt32 OutIndex;
};

struct SevenZFolder {
    SevenZCoder* Coders;
    SevenZBindPair* BindPairs;
    UInt32* PackStreams;   // per packed stream: the folder in-stream it feeds
    UInt64* UnpackSizes;   // per folder out-stream
    UInt32 NumCoders;      // 1 to 32
    UInt32 NumBindPairs;   // total out-streams - 1
    UInt32 NumPackStreams; // total in-streams - NumBindPairs
    int UnpackCRCDefined;
    UInt32 UnpackCRC;        // never tested
    UInt32 NumUnpackStreams; // files whose data the folder's output holds
};

struct SevenZFileItem {
    UInt64 MTime; // FILETIME ticks, valid while MTimeDefined
    UInt64 Size;
    UInt32 Crc;    // never tested
    UInt32 Attrib; // Windows attributes, valid while AttribDefined
    Byte HasStream;
    Byte IsDir;
    Byte IsAnti;
    Byte CrcDefined;
    Byte MTimeDefined;
    Byte AttribDefined;
};

struct SevenZArchiveTables {
    UInt64* PackSizes;
    Byte* PackCRCsDefined;
    UInt32* PackCRCs;
    SevenZFolder* Folders;
    SevenZFileItem* Files;
    UInt32 NumPackStreams;
    UInt32 NumFolders;
    UInt32 NumFiles;
};

struct SevenZDatabase {
    SevenZArchiveTables Tables;
    UInt64 AfterStartHeaderPos;    // archive start + 32
    UInt64 DataStartPos;           // absolute position of packed stream 0
    UInt32* FolderFirstPackStream; // per folder
    UInt64* PackStreamPos;         // per packed stream, from DataStartPos
    UInt32* FolderFirstFile;       // per folder
    UInt32* FileFolder;            // per file; kNoFolder for none
    UInt32* NameOffsets;           // NumFiles + 1 entries, in 16-bit units
    CBuf Names;                    // UTF-16LE, each name followed by a 16-bit zero
};

constexpr UInt32 kNoFolder = 0xFFFFFFFF;

// The allocation rule: count * sizeof(T) bytes, or null without a call for count 0.
// Returns SZ_ERROR_MEM when the allocator gives null.
template <typename T> SRes SevenZAllocArray(T** array, UInt32 count, ISzAlloc* alloc) {
    if (count == 0) {
        *array = nullptr;
        return SZ_OK;
    }
    *array = static_cast<T*>(alloc->Alloc(alloc, static_cast<std::size_t>(count) * sizeof(T)));
    return *array ? SZ_OK : SZ_ERROR_MEM;
}

// Frees an array of a record and sets its pointer to null.
template <typename T> void SevenZFreeArray(T** array, ISzAlloc* alloc) {
    alloc->Free(alloc, *array);
    *array = nullptr;
}

void SevenZInitDatabase(SevenZDatabase* db);
void SevenZFreeDatabase(SevenZDatabase* db, ISzAlloc* alloc);
void SevenZInitArchiveTables(SevenZArchiveTables* tables);
void SevenZFreeArchiveTables(SevenZArchiveTables* tables, ISzAlloc* alloc);
void SevenZFreeFolder(SevenZFolder* folder, ISzAlloc* alloc);

UInt32 SevenZFolderOutStreamCount(const SevenZFolder* folder);
// The size of the folder's final output: the highest out-stream that no bind pair consumes; 0 when
// every out-stream is bound.
UInt64 SevenZFolderUnpackSize(const SevenZFolder* folder);

// Builds FolderFirstPackStream, PackStreamPos, FolderFirstFile and FileFolder.
// SZ_OK, SZ_ERROR_MEM, or SZ_ERROR_ARCHIVE when an item with a stream finds no folder with files left.
SRes SevenZBuildIndexTables(SevenZDatabase* db, ISzAlloc* alloc);

// The length of entry fileIndex's name in 16-bit units including its terminating zero; with dest,
// also copies those units there. 0, and nothing copied, when the database holds no names or the
// index is not below NumFiles.
UInt32 SevenZGetEntryName(const SevenZDatabase* db, UInt32 fileIndex, UInt16* dest);

// Decodes a folder with the SDK's folder decoder: packSizes from the folder's first packed stream,
// startPos the absolute position of that stream. The decoder's result passes through.
SRes SevenZDecodeFolder(const SevenZFolder* folder, const UInt64* packSizes, ILookInStream* stream,
                        UInt64 startPos, Byte* outBuffer, std::size_t outSize, ISzAlloc* allocTemp);

// The plain heap as an allocator pair: a request of 0 bytes gives no block, and neither does one
// above SevenZMemoryLimit().
ISzAlloc SevenZHeapAllocator();

// The largest block of memory the 7z code takes, for a folder's decoded output or anything else: half
// of the machine's physical memory, and below 4 GiB. A header states sizes that nothing checks before
// the decode; a small hostile or damaged archive may state gigabytes (a solid block of zeros packs
// 4 GiB into less than 1 MB), and the decode would then take the machine's memory from everything else.
std::size_t SevenZMemoryLimit();
// Makes the limit that of a machine with the given physical memory; 0 gives back this machine's.
// For tests, which play a smaller machine.
void SevenZAssumePhysicalMemory(std::uint64_t bytes);
