// Field readers of a 7z header held in memory, and the readers of its streams information (packed
// streams, folders with their coders, files per folder). Every read goes through the cursor; no CRC
// is compared, digests are only stored.
//
// Every reader returns SZ_ERROR_ARCHIVE when a field runs past the end of the header, SZ_ERROR_MEM
// when an allocation fails, and SZ_ERROR_UNSUPPORTED for a count of 2^26 or more, an external switch
// or an unsupported ID; the block readers name their other codes. What a reader allocated before a
// failure stays attached to the tables or vectors it was filling, and their owner frees it.
#pragma once

#include "SevenZDatabase.h"
#include "SevenZFormat.h"

// Limits of the readers.
constexpr UInt32 kMaxLimitedNumber = 0x4000000; // counts and indices stay below 2^26
constexpr UInt32 kMaxCoders = 32;               // per folder
constexpr UInt32 kMaxCoderStreams = 32;         // in- or out-streams per coder
constexpr unsigned kMaxMethodIdSize = 8;
constexpr UInt64 kMaxInt32Id = 0x7FFFFFFF; // a property ID above this is skipped or refused

struct SevenZHeaderCursor {
    const Byte* Data;
    UInt32 Remaining;
};

SRes SevenZReadBytes(SevenZHeaderCursor* cursor, std::size_t n, Byte* dest);
SRes SevenZReadByte(SevenZHeaderCursor* cursor, Byte* value);
SRes SevenZReadUInt32(SevenZHeaderCursor* cursor, UInt32* value);
SRes SevenZReadNumber(SevenZHeaderCursor* cursor, UInt64* value);
SRes SevenZReadNumber32(SevenZHeaderCursor* cursor, UInt32* value);
SRes SevenZSkipData(SevenZHeaderCursor* cursor, UInt64 size);
// Reads IDs until the wanted one; kEnd first gives SZ_ERROR_ARCHIVE; others are skipped by size.
SRes SevenZWaitAttribute(SevenZHeaderCursor* cursor, UInt64 id);
// The archive-properties list: each property's size is skipped only when it fits the header.
SRes SevenZReadArchiveProperties(SevenZHeaderCursor* cursor);
SRes SevenZReadExternalSwitch(SevenZHeaderCursor* cursor);
// One byte per item, 0 or 1. A vector of 0 items reads nothing and is null.
SRes SevenZReadBitVector(ISzAlloc* alloc, SevenZHeaderCursor* cursor, UInt32 n, Byte** vector);
SRes SevenZReadDefinedVector(SevenZHeaderCursor* cursor, UInt32 n, Byte** vector, ISzAlloc* alloc);
SRes SevenZReadDigests(ISzAlloc* alloc, SevenZHeaderCursor* cursor, UInt32 n, Byte** defined, UInt32** crcs);

// The substreams info's results: the sizes, CRC flags and CRCs of all files with data, in folder
// order (count entries each; null for a count of 0). Allocated with the temporary allocator.
struct SevenZStreamSizes {
    UInt32 count;
    UInt64* sizes;
    Byte* crcDefined;
    UInt32* crcs;
};
void SevenZFreeStreamSizes(SevenZStreamSizes* sizes, ISzAlloc* allocTemp);

// Reads a streams info up to its kEnd into tables (arrays from alloc) and sizes (from allocTemp).
// packPos is written only by a pack info. Besides the codes above: SZ_ERROR_UNSUPPORTED for a
// folder shape the readers do not take; SZ_ERROR_ARCHIVE for a header whose parts do not agree
// (indices beyond a folder's stream totals, folders without a pack info or with more packed streams
// than it lists, several unpack streams without their sizes, a second CRC list of the substreams);
// SZ_ERROR_MEM when the number of files with data needs more than 32 bits of bytes.
SRes SevenZReadStreamsInfo(SevenZHeaderCursor* cursor, UInt64* packPos, SevenZArchiveTables* tables,
                           SevenZStreamSizes* sizes, ISzAlloc* alloc, ISzAlloc* allocTemp);
SRes SevenZReadPackInfo(SevenZHeaderCursor* cursor, UInt64* packPos, SevenZArchiveTables* tables,
                        ISzAlloc* alloc);
SRes SevenZReadUnpackInfo(SevenZHeaderCursor* cursor, SevenZArchiveTables* tables, ISzAlloc* alloc,
                          ISzAlloc* allocTemp);
SRes SevenZReadFolder(SevenZHeaderCursor* cursor, SevenZFolder* folder, ISzAlloc* alloc);
SRes SevenZReadSubStreamsInfo(SevenZHeaderCursor* cursor, SevenZArchiveTables* tables,
                              SevenZStreamSizes* sizes, ISzAlloc* allocTemp);
