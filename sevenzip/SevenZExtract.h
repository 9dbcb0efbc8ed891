// Entry extraction: decodes the folder that holds an entry's data into one buffer and says where in
// it the entry lies. The buffer and the index of the folder it holds live across calls, so the
// entries of one folder cost one decode. No CRC is compared.
#pragma once

#include "SevenZDatabase.h"

// The decode cache, kept by the caller between calls; the caller frees the buffer with the main
// allocator after the last call. The buffer outlives the folder it holds: a later folder whose output
// fits is decoded into it, so a walk over many folders does not take fresh memory for each.
struct SevenZDecodeCache {
    UInt32 folderIndex = kNoFolder; // the folder whose output the buffer holds, once decoded whole
    bool decoded = false;           // folderIndex's output is in the buffer (its decode succeeded)
    Byte* buffer = nullptr;
    UInt32 bufferSize = 0;     // bytes of folderIndex's output
    UInt32 bufferCapacity = 0; // bytes the buffer has room for
    // Where the entry after the last one asked for begins, so that a walk in entry order does not sum
    // the sizes of a solid folder from its start for every entry.
    UInt32 nextFile = kNoFolder;
    UInt64 nextOffset = 0;
};

// After SZ_OK the entry's bytes are cache->buffer [*offset, *offset + *size); an entry without data
// outside every folder gives offset and size 0 and leaves no folder held.
//   SZ_ERROR_MEM   the folder's output is above SevenZMemoryLimit() (cache unchanged), or its buffer
//                  cannot be had
//   SZ_ERROR_FAIL  the entry does not lie inside its decoded folder
//   the stream's seek result and the folder decoder's result pass through; the folder is then not
//   held, and a later call for it decodes it again
SRes SevenZExtractEntry(const SevenZDatabase* db, ILookInStream* stream, UInt32 fileIndex,
                        SevenZDecodeCache* cache, UInt32* offset, UInt32* size, ISzAlloc* allocMain,
                        ISzAlloc* allocTemp);
