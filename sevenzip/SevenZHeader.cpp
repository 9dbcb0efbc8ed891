#include "SevenZHeader.h"

#include "engines/ByteOrder.h"

#include <cstring>

namespace {

using namespace sevenz_format;

// The sizes of all files with data must fit 32-bit byte counts.
constexpr UInt64 kMaxStreamSizes = 0xFFFFFFFF / sizeof(UInt64);

// The one place where a read past the end of the header is caught: takes n bytes, or fails.
SRes Take(SevenZHeaderCursor* cursor, std::size_t n, const Byte** bytes) {
    if (n > cursor->Remaining) {
        cursor->Data += cursor->Remaining;
        cursor->Remaining = 0;
        return SZ_ERROR_ARCHIVE;
    }
    *bytes = cursor->Data;
    cursor->Data += n;
    cursor->Remaining -= static_cast<UInt32>(n);
    return SZ_OK;
}

// Reads a property's size and skips that many bytes.
SRes SkipProperty(SevenZHeaderCursor* cursor) {
    UInt64 size;
    RINOK(SevenZReadNumber(cursor, &size));
    return SevenZSkipData(cursor, size);
}

// Records of a count that each take at least one header byte cannot be more than the bytes left;
// refusing such a count before allocating gives the same result the reads would, without first
// reserving memory for a damaged count.
SRes CheckCountFits(const SevenZHeaderCursor* cursor, UInt32 count) {
    return count > cursor->Remaining ? SZ_ERROR_ARCHIVE : SZ_OK;
}

// Reads digests of n items into temporary arrays, hands them to use when the read succeeded, and
// frees them whatever the result.
template <typename Use> SRes WithDigests(SevenZHeaderCursor* cursor, UInt32 n, ISzAlloc* allocTemp, Use use) {
    Byte* defined = nullptr;
    UInt32* crcs = nullptr;
    const SRes res = SevenZReadDigests(allocTemp, cursor, n, &defined, &crcs);
    if (res == SZ_OK)
        use(defined, crcs);
    SevenZFreeArray(&defined, allocTemp);
    SevenZFreeArray(&crcs, allocTemp);
    return res;
}

// A property list up to its kEnd, whose first ID is already read: kCRC goes to onCrc, every other
// property is skipped.
template <typename OnCrc> SRes ReadCrcList(SevenZHeaderCursor* cursor, UInt64 type, OnCrc onCrc) {
    for (;;) {
        if (type == kEnd)
            return SZ_OK;
        RINOK(type == kCRC ? onCrc() : SkipProperty(cursor));
        RINOK(SevenZReadNumber(cursor, &type));
    }
}

// After a coder's own record: alternative method records, read over; they change nothing.
SRes SkipAlternatives(SevenZHeaderCursor* cursor, Byte flags) {
    while (flags & kHasAlternatives) {
        RINOK(SevenZReadByte(cursor, &flags));
        const Byte* skipped;
        RINOK(Take(cursor, flags & kIdSizeMask, &skipped));
        if (flags & kComplexCoder) {
            UInt32 dropped;
            RINOK(SevenZReadNumber32(cursor, &dropped));
            RINOK(SevenZReadNumber32(cursor, &dropped));
        }
        if (flags & kHasProperties)
            RINOK(SkipProperty(cursor));
    }
    return SZ_OK;
}

// One coder: its flag byte, method ID, stream counts and properties, then its alternatives.
SRes ReadCoder(SevenZHeaderCursor* cursor, SevenZCoder* coder, ISzAlloc* alloc) {
    Byte flags;
    RINOK(SevenZReadByte(cursor, &flags));
    const unsigned idSize = flags & kIdSizeMask;
    const Byte* id;
    RINOK(Take(cursor, idSize, &id));
    if (idSize > kMaxMethodIdSize)
        return SZ_ERROR_UNSUPPORTED;
    coder->MethodID = 0;
    for (unsigned k = 0; k < idSize; ++k)
        coder->MethodID = (coder->MethodID << 8) | id[k];

    if (flags & kComplexCoder) {
        RINOK(SevenZReadNumber32(cursor, &coder->NumInStreams));
        RINOK(SevenZReadNumber32(cursor, &coder->NumOutStreams));
        if (coder->NumInStreams > kMaxCoderStreams || coder->NumOutStreams > kMaxCoderStreams)
            return SZ_ERROR_UNSUPPORTED;
    } else {
        coder->NumInStreams = 1;
        coder->NumOutStreams = 1;
    }

    if (flags & kHasProperties) {
        UInt64 size64;
        RINOK(SevenZReadNumber(cursor, &size64));
        const auto size = static_cast<UInt32>(size64);
        if (size > cursor->Remaining)
            return SZ_ERROR_ARCHIVE;
        if (!Buf_Create(&coder->Props, size, alloc))
            return SZ_ERROR_MEM;
        RINOK(SevenZReadBytes(cursor, size, coder->Props.data));
    }
    return SkipAlternatives(cursor, flags);
}

// The folder's coders, their records zeroed first, and the totals of their in- and out-streams.
SRes ReadCoders(SevenZHeaderCursor* cursor, SevenZFolder* folder, ISzAlloc* alloc, UInt32* totalIn,
                UInt32* totalOut) {
    UInt32 numCoders;
    RINOK(SevenZReadNumber32(cursor, &numCoders));
    if (numCoders > kMaxCoders)
        return SZ_ERROR_UNSUPPORTED;
    RINOK(SevenZAllocArray(&folder->Coders, numCoders, alloc));
    folder->NumCoders = numCoders;
    for (UInt32 i = 0; i < numCoders; ++i) {
        std::memset(&folder->Coders[i], 0, sizeof(SevenZCoder));
        Buf_Init(&folder->Coders[i].Props);
    }
    if (numCoders == 0)
        return SZ_ERROR_UNSUPPORTED;
    for (UInt32 i = 0; i < numCoders; ++i) {
        RINOK(ReadCoder(cursor, &folder->Coders[i], alloc));
        *totalIn += folder->Coders[i].NumInStreams;
        *totalOut += folder->Coders[i].NumOutStreams;
    }
    return SZ_OK;
}

// One bind pair for every out-stream but the folder's final one.
SRes ReadBindPairs(SevenZHeaderCursor* cursor, SevenZFolder* folder, UInt32 totalIn, UInt32 totalOut,
                   ISzAlloc* alloc) {
    folder->NumBindPairs = totalOut - 1;
    RINOK(SevenZAllocArray(&folder->BindPairs, folder->NumBindPairs, alloc));
    for (UInt32 i = 0; i < folder->NumBindPairs; ++i) {
        SevenZBindPair& pair = folder->BindPairs[i];
        RINOK(SevenZReadNumber32(cursor, &pair.InIndex));
        RINOK(SevenZReadNumber32(cursor, &pair.OutIndex));
        // The folder decoder reads through these indices.
        if (pair.InIndex >= totalIn || pair.OutIndex >= totalOut)
            return SZ_ERROR_ARCHIVE;
    }
    return SZ_OK;
}

// The in-streams that packed streams feed: every in-stream that no bind pair feeds.
SRes ReadPackStreams(SevenZHeaderCursor* cursor, SevenZFolder* folder, UInt32 totalIn, ISzAlloc* alloc) {
    if (totalIn < folder->NumBindPairs)
        return SZ_ERROR_UNSUPPORTED;
    folder->NumPackStreams = totalIn - folder->NumBindPairs;
    RINOK(SevenZAllocArray(&folder->PackStreams, folder->NumPackStreams, alloc));
    if (folder->NumPackStreams != 1) {
        for (UInt32 k = 0; k < folder->NumPackStreams; ++k) {
            RINOK(SevenZReadNumber32(cursor, &folder->PackStreams[k]));
            if (folder->PackStreams[k] >= totalIn)
                return SZ_ERROR_ARCHIVE;
        }
        return SZ_OK;
    }
    // The one packed stream feeds the lowest in-stream that no bind pair feeds; it is not stored.
    for (UInt32 in = 0; in < totalIn; ++in) {
        bool bound = false;
        for (UInt32 j = 0; j < folder->NumBindPairs && !bound; ++j)
            bound = folder->BindPairs[j].InIndex == in;
        if (!bound) {
            folder->PackStreams[0] = in;
            return SZ_OK;
        }
    }
    return SZ_ERROR_UNSUPPORTED;
}

// The number of files in each folder (1 unless kNumUnPackStream says otherwise) and their total, up to
// the first kCRC, kSize or kEnd, which is left in type; other properties are skipped.
SRes ReadUnpackStreamCounts(SevenZHeaderCursor* cursor, SevenZArchiveTables* tables, UInt64* total,
                            UInt64* type) {
    SevenZFolder* folders = tables->Folders;
    const UInt32 numFolders = tables->NumFolders;
    for (UInt32 f = 0; f < numFolders; ++f)
        folders[f].NumUnpackStreams = 1;
    *total = numFolders;
    for (;;) {
        RINOK(SevenZReadNumber(cursor, type));
        if (*type == kNumUnPackStream) {
            *total = 0;
            for (UInt32 f = 0; f < numFolders; ++f) {
                RINOK(SevenZReadNumber32(cursor, &folders[f].NumUnpackStreams));
                *total += folders[f].NumUnpackStreams;
            }
            continue;
        }
        if (*type == kCRC || *type == kSize || *type == kEnd)
            return SZ_OK;
        RINOK(SkipProperty(cursor));
    }
}

// The size of every file with data, folder by folder: with kSize all but each folder's last are
// stored, and the last is what its folder's output leaves; the ID after the sizes goes to type.
SRes ReadSubStreamSizes(SevenZHeaderCursor* cursor, const SevenZArchiveTables& tables,
                        SevenZStreamSizes* sizes, UInt64* type) {
    UInt32 index = 0;
    for (UInt32 f = 0; f < tables.NumFolders; ++f) {
        const UInt32 streams = tables.Folders[f].NumUnpackStreams;
        if (streams == 0)
            continue;
        // Without kSize only a folder's last file would get a size; the others would have none.
        if (streams > 1 && *type != kSize)
            return SZ_ERROR_ARCHIVE;
        UInt64 sum = 0;
        if (*type == kSize) {
            for (UInt32 k = 1; k < streams; ++k) {
                UInt64 size;
                RINOK(SevenZReadNumber(cursor, &size));
                sizes->sizes[index++] = size;
                sum += size;
            }
        }
        sizes->sizes[index++] = SevenZFolderUnpackSize(&tables.Folders[f]) - sum;
    }
    if (*type == kSize)
        RINOK(SevenZReadNumber(cursor, type));
    return SZ_OK;
}

// The CRCs of the files with data: a folder of one file whose folder CRC is known takes that; the
// others take theirs, in order, from the one digest list that may follow.
SRes ReadSubStreamDigests(SevenZHeaderCursor* cursor, const SevenZArchiveTables& tables, UInt64 type,
                          SevenZStreamSizes* sizes, ISzAlloc* allocTemp) {
    const SevenZFolder* folders = tables.Folders;
    if (sizes->count) {
        std::memset(sizes->crcDefined, 0, sizes->count);
        std::memset(sizes->crcs, 0, sizes->count * sizeof(UInt32));
    }
    auto takesFolderCrc = [&](UInt32 f) {
        return folders[f].NumUnpackStreams == 1 && folders[f].UnpackCRCDefined;
    };
    UInt32 digestCount = 0;
    for (UInt32 f = 0; f < tables.NumFolders; ++f) {
        if (!takesFolderCrc(f))
            digestCount += folders[f].NumUnpackStreams;
    }

    bool digestsRead = false;
    return ReadCrcList(cursor, type, [&] {
        // One list fills every entry; a second would run past them.
        if (digestsRead)
            return SZ_ERROR_ARCHIVE;
        digestsRead = true;
        return WithDigests(cursor, digestCount, allocTemp, [&](const Byte* defined, const UInt32* crcs) {
            UInt32 out = 0;
            UInt32 digest = 0;
            for (UInt32 f = 0; f < tables.NumFolders; ++f) {
                if (takesFolderCrc(f)) {
                    sizes->crcDefined[out] = 1;
                    sizes->crcs[out++] = folders[f].UnpackCRC;
                    continue;
                }
                for (UInt32 k = 0; k < folders[f].NumUnpackStreams; ++k, ++digest) {
                    sizes->crcDefined[out] = defined[digest];
                    sizes->crcs[out++] = crcs[digest];
                }
            }
        });
    });
}

} // namespace

SRes SevenZReadBytes(SevenZHeaderCursor* cursor, std::size_t n, Byte* dest) {
    const Byte* bytes;
    RINOK(Take(cursor, n, &bytes));
    if (n)
        std::memcpy(dest, bytes, n);
    return SZ_OK;
}

SRes SevenZReadByte(SevenZHeaderCursor* cursor, Byte* value) {
    const Byte* bytes;
    RINOK(Take(cursor, 1, &bytes));
    *value = bytes[0];
    return SZ_OK;
}

SRes SevenZReadUInt32(SevenZHeaderCursor* cursor, UInt32* value) {
    const Byte* bytes;
    RINOK(Take(cursor, 4, &bytes));
    *value = LoadU32LE(bytes);
    return SZ_OK;
}

SRes SevenZReadNumber(SevenZHeaderCursor* cursor, UInt64* value) {
    Byte first;
    RINOK(SevenZReadByte(cursor, &first));
    UInt64 result = 0;
    Byte mask = 0x80;
    for (int i = 0; i < 8; ++i) {
        if ((first & mask) == 0) {
            const UInt64 high = first & (mask - 1u);
            *value = result | (high << (8 * i));
            return SZ_OK;
        }
        Byte b;
        RINOK(SevenZReadByte(cursor, &b));
        result |= static_cast<UInt64>(b) << (8 * i);
        mask >>= 1;
    }
    *value = result;
    return SZ_OK;
}

SRes SevenZReadNumber32(SevenZHeaderCursor* cursor, UInt32* value) {
    UInt64 number;
    RINOK(SevenZReadNumber(cursor, &number));
    if (number >= kMaxLimitedNumber)
        return SZ_ERROR_UNSUPPORTED;
    *value = static_cast<UInt32>(number);
    return SZ_OK;
}

SRes SevenZSkipData(SevenZHeaderCursor* cursor, UInt64 size) {
    if ((size >> 32) != 0 || size > cursor->Remaining)
        return SZ_ERROR_ARCHIVE;
    const Byte* skipped;
    return Take(cursor, static_cast<std::size_t>(size), &skipped);
}

SRes SevenZWaitAttribute(SevenZHeaderCursor* cursor, UInt64 id) {
    for (;;) {
        UInt64 type;
        RINOK(SevenZReadNumber(cursor, &type));
        if (type == id)
            return SZ_OK;
        if (type == kEnd)
            return SZ_ERROR_ARCHIVE;
        RINOK(SkipProperty(cursor));
    }
}

SRes SevenZReadArchiveProperties(SevenZHeaderCursor* cursor) {
    for (;;) {
        UInt64 type;
        RINOK(SevenZReadNumber(cursor, &type));
        if (type == kEnd)
            return SZ_OK;
        UInt64 size;
        RINOK(SevenZReadNumber(cursor, &size));
        // A size that does not fit is not skipped: the next ID follows the size number.
        if ((size >> 32) == 0 && size <= cursor->Remaining)
            RINOK(SevenZSkipData(cursor, size));
    }
}

SRes SevenZReadExternalSwitch(SevenZHeaderCursor* cursor) {
    Byte external;
    RINOK(SevenZReadByte(cursor, &external));
    return external == 0 ? SZ_OK : SZ_ERROR_UNSUPPORTED;
}

SRes SevenZReadBitVector(ISzAlloc* alloc, SevenZHeaderCursor* cursor, UInt32 n, Byte** vector) {
    RINOK(SevenZAllocArray(vector, n, alloc));
    Byte bits = 0;
    for (UInt32 i = 0; i < n; ++i) {
        if (i % 8 == 0)
            RINOK(SevenZReadByte(cursor, &bits));
        (*vector)[i] = (bits >> (7 - i % 8)) & 1;
    }
    return SZ_OK;
}

SRes SevenZReadDefinedVector(SevenZHeaderCursor* cursor, UInt32 n, Byte** vector, ISzAlloc* alloc) {
    Byte allDefined;
    RINOK(SevenZReadByte(cursor, &allDefined));
    if (allDefined == 0)
        return SevenZReadBitVector(alloc, cursor, n, vector);
    RINOK(SevenZAllocArray(vector, n, alloc));
    if (n)
        std::memset(*vector, 1, n);
    return SZ_OK;
}

SRes SevenZReadDigests(ISzAlloc* alloc, SevenZHeaderCursor* cursor, UInt32 n, Byte** defined, UInt32** crcs) {
    RINOK(SevenZReadDefinedVector(cursor, n, defined, alloc));
    RINOK(SevenZAllocArray(crcs, n, alloc));
    for (UInt32 i = 0; i < n; ++i) {
        (*crcs)[i] = 0;
        if ((*defined)[i])
            RINOK(SevenZReadUInt32(cursor, &(*crcs)[i]));
    }
    return SZ_OK;
}

void SevenZFreeStreamSizes(SevenZStreamSizes* sizes, ISzAlloc* allocTemp) {
    SevenZFreeArray(&sizes->sizes, allocTemp);
    SevenZFreeArray(&sizes->crcDefined, allocTemp);
    SevenZFreeArray(&sizes->crcs, allocTemp);
    sizes->count = 0;
}

SRes SevenZReadPackInfo(SevenZHeaderCursor* cursor, UInt64* packPos, SevenZArchiveTables* tables,
                        ISzAlloc* alloc) {
    // A pack info met again is read again: what the earlier one left goes first.
    SevenZFreeArray(&tables->PackSizes, alloc);
    SevenZFreeArray(&tables->PackCRCsDefined, alloc);
    SevenZFreeArray(&tables->PackCRCs, alloc);
    tables->NumPackStreams = 0;

    RINOK(SevenZReadNumber(cursor, packPos));
    UInt32 count;
    RINOK(SevenZReadNumber32(cursor, &count));
    RINOK(SevenZWaitAttribute(cursor, kSize));
    RINOK(CheckCountFits(cursor, count));
    tables->NumPackStreams = count;
    RINOK(SevenZAllocArray(&tables->PackSizes, count, alloc));
    for (UInt32 k = 0; k < count; ++k)
        RINOK(SevenZReadNumber(cursor, &tables->PackSizes[k]));

    UInt64 type;
    RINOK(SevenZReadNumber(cursor, &type));
    RINOK(ReadCrcList(cursor, type, [&] {
        SevenZFreeArray(&tables->PackCRCsDefined, alloc);
        SevenZFreeArray(&tables->PackCRCs, alloc);
        return SevenZReadDigests(alloc, cursor, count, &tables->PackCRCsDefined, &tables->PackCRCs);
    }));
    if (!tables->PackCRCsDefined && !tables->PackCRCs) {
        RINOK(SevenZAllocArray(&tables->PackCRCsDefined, count, alloc));
        RINOK(SevenZAllocArray(&tables->PackCRCs, count, alloc));
        if (count) {
            std::memset(tables->PackCRCsDefined, 0, count);
            std::memset(tables->PackCRCs, 0, count * sizeof(UInt32));
        }
    }
    return SZ_OK;
}

SRes SevenZReadFolder(SevenZHeaderCursor* cursor, SevenZFolder* folder, ISzAlloc* alloc) {
    UInt32 totalIn = 0;
    UInt32 totalOut = 0;
    RINOK(ReadCoders(cursor, folder, alloc, &totalIn, &totalOut));
    if (totalOut == 0)
        return SZ_ERROR_UNSUPPORTED;
    RINOK(ReadBindPairs(cursor, folder, totalIn, totalOut, alloc));
    return ReadPackStreams(cursor, folder, totalIn, alloc);
}

SRes SevenZReadUnpackInfo(SevenZHeaderCursor* cursor, SevenZArchiveTables* tables, ISzAlloc* alloc,
                          ISzAlloc* allocTemp) {
    RINOK(SevenZWaitAttribute(cursor, kFolder));
    UInt32 numFolders;
    RINOK(SevenZReadNumber32(cursor, &numFolders));
    RINOK(SevenZReadExternalSwitch(cursor));

    // An unpack info met again is read again: what the earlier one left goes first.
    if (tables->Folders) {
        for (UInt32 f = 0; f < tables->NumFolders; ++f)
            SevenZFreeFolder(&tables->Folders[f], alloc);
    }
    SevenZFreeArray(&tables->Folders, alloc);
    tables->NumFolders = 0;

    RINOK(CheckCountFits(cursor, numFolders));
    RINOK(SevenZAllocArray(&tables->Folders, numFolders, alloc));
    tables->NumFolders = numFolders;
    if (numFolders)
        std::memset(tables->Folders, 0, numFolders * sizeof(SevenZFolder));
    for (UInt32 f = 0; f < numFolders; ++f)
        RINOK(SevenZReadFolder(cursor, &tables->Folders[f], alloc));

    RINOK(SevenZWaitAttribute(cursor, kCodersUnPackSize));
    for (UInt32 f = 0; f < numFolders; ++f) {
        SevenZFolder& folder = tables->Folders[f];
        const UInt32 outStreams = SevenZFolderOutStreamCount(&folder);
        RINOK(SevenZAllocArray(&folder.UnpackSizes, outStreams, alloc));
        for (UInt32 k = 0; k < outStreams; ++k)
            RINOK(SevenZReadNumber(cursor, &folder.UnpackSizes[k]));
    }

    UInt64 type;
    RINOK(SevenZReadNumber(cursor, &type));
    return ReadCrcList(cursor, type, [&] {
        return WithDigests(cursor, numFolders, allocTemp, [&](const Byte* defined, const UInt32* crcs) {
            for (UInt32 f = 0; f < numFolders; ++f) {
                tables->Folders[f].UnpackCRCDefined = defined[f];
                tables->Folders[f].UnpackCRC = crcs[f];
            }
        });
    });
}

SRes SevenZReadSubStreamsInfo(SevenZHeaderCursor* cursor, SevenZArchiveTables* tables,
                              SevenZStreamSizes* sizes, ISzAlloc* allocTemp) {
    UInt64 total = 0;
    UInt64 type = kEnd;
    RINOK(ReadUnpackStreamCounts(cursor, tables, &total, &type));
    if (total > kMaxStreamSizes)
        return SZ_ERROR_MEM;

    // A substreams info met again is read again: what the earlier one left goes first.
    SevenZFreeStreamSizes(sizes, allocTemp);
    const auto count = static_cast<UInt32>(total);
    RINOK(SevenZAllocArray(&sizes->sizes, count, allocTemp));
    RINOK(SevenZAllocArray(&sizes->crcDefined, count, allocTemp));
    RINOK(SevenZAllocArray(&sizes->crcs, count, allocTemp));
    sizes->count = count;

    RINOK(ReadSubStreamSizes(cursor, *tables, sizes, &type));
    return ReadSubStreamDigests(cursor, *tables, type, sizes, allocTemp);
}

SRes SevenZReadStreamsInfo(SevenZHeaderCursor* cursor, UInt64* packPos, SevenZArchiveTables* tables,
                           SevenZStreamSizes* sizes, ISzAlloc* alloc, ISzAlloc* allocTemp) {
    bool packInfoRead = false;
    for (;;) {
        UInt64 type;
        RINOK(SevenZReadNumber(cursor, &type));
        if (type > kMaxInt32Id)
            return SZ_ERROR_UNSUPPORTED;
        switch (type) {
        case kEnd: {
            // The folders must find all their packed streams in the pack info, each folder at least
            // one: the index tables and the folder decoder read them by these counts.
            if (tables->NumFolders == 0)
                return SZ_OK;
            if (!packInfoRead)
                return SZ_ERROR_ARCHIVE;
            UInt64 used = 0;
            for (UInt32 f = 0; f < tables->NumFolders; ++f) {
                if (tables->Folders[f].NumPackStreams == 0)
                    return SZ_ERROR_ARCHIVE;
                used += tables->Folders[f].NumPackStreams;
            }
            return used > tables->NumPackStreams ? SZ_ERROR_ARCHIVE : SZ_OK;
        }
        case kPackInfo:
            RINOK(SevenZReadPackInfo(cursor, packPos, tables, alloc));
            packInfoRead = true;
            break;
        case kUnPackInfo:
            RINOK(SevenZReadUnpackInfo(cursor, tables, alloc, allocTemp));
            break;
        case kSubStreamsInfo:
            RINOK(SevenZReadSubStreamsInfo(cursor, tables, sizes, allocTemp));
            break;
        default:
            return SZ_ERROR_UNSUPPORTED;
        }
    }
}
