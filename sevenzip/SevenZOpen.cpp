// Limits of the open:
//   start header       32 bytes at the archive start; bytes 12-19 the next header's offset (from the
//                      start + 32), bytes 20-27 its size; nothing else of it is read
//   next header        below 2^32 bytes, read whole with one seek; decoded at most once
#include "SevenZOpen.h"

#include "engines/ByteOrder.h"

#include <cstring>

namespace {

using namespace sevenz_format;

// The scratch vectors of one header, all from the temporary allocator.
struct HeaderScratch {
    // Filled by the main streams info in ParseHeader; CompleteItems takes its sizes and CRCs in
    // order, one entry for each item that has a stream.
    SevenZStreamSizes streams{};
    // One byte (0 or 1) per item from the latest kEmptyStream property. Null when the header has
    // none, and CompleteItems then gives every item a stream.
    Byte* emptyStream = nullptr;
    Byte* emptyFile = nullptr;
    // Entries in emptyFile. This is the empty-stream count at the time that vector was read, which
    // may not match a later kEmptyStream vector.
    UInt32 emptyFileCount = 0;

    // Runs once, from SevenZReadHeader, whether parsing succeeded or failed, so each vector a
    // reader left attached is released here.
    void Free(ISzAlloc* allocTemp) {
        SevenZFreeStreamSizes(&streams, allocTemp);
        SevenZFreeArray(&emptyStream, allocTemp);
        SevenZFreeArray(&emptyFile, allocTemp);
    }
};

// kMTime and kWinAttributes: a defined vector, an external byte, then one value per defined item.
template <typename ReadValue>
SRes ReadDefinedValues(SevenZHeaderCursor* cursor, SevenZArchiveTables* tables, ISzAlloc* allocTemp,
                       ReadValue readValue) {
    Byte* defined = nullptr;
    SRes res = SevenZReadDefinedVector(cursor, tables->NumFiles, &defined, allocTemp);
    if (res == SZ_OK)
        res = SevenZReadExternalSwitch(cursor);
    // Stops at the first failing value. With NumFiles 0 the vector is null and the loop never
    // indexes it.
    for (UInt32 i = 0; res == SZ_OK && i < tables->NumFiles; ++i)
        res = readValue(tables->Files[i], defined[i] != 0);
    // The defined vector is freed on every path, including when the external switch or a value
    // fails.
    SevenZFreeArray(&defined, allocTemp);
    return res;
}

SRes ReadNames(SevenZDatabase* db, SevenZHeaderCursor* cursor, UInt64 size, ISzAlloc* allocMain) {
    RINOK(SevenZReadExternalSwitch(cursor));
    // The size counts the external byte plus whole UTF-16 units, so it must be odd: a size of 9
    // gives 8 bytes, or 4 units. A size of 0 leaves no room for the external byte.
    if (size == 0 || (size - 1) % 2 != 0)
        return SZ_ERROR_ARCHIVE;
    const UInt64 length = size - 1; // not above Remaining: the caller checked the size
    // A names property met again replaces the earlier names.
    Buf_Free(&db->Names, allocMain);
    SevenZFreeArray(&db->NameOffsets, allocMain);
    if (!Buf_Create(&db->Names, static_cast<std::size_t>(length), allocMain))
        return SZ_ERROR_MEM;
    // NumFiles + 1 offsets, since SevenZReadFileNames also writes the end of the last name.
    RINOK(SevenZAllocArray(&db->NameOffsets, db->Tables.NumFiles + 1, allocMain));
    RINOK(SevenZReadBytes(cursor, static_cast<std::size_t>(length), db->Names.data));
    // The names' length goes in 2-byte units.
    return SevenZReadFileNames(db->Names.data, static_cast<std::size_t>(length / 2), db->Tables.NumFiles,
                               db->NameOffsets);
}

// Gives every item its stream flag, size and directory flag from the scratch vectors.
SRes CompleteItems(SevenZArchiveTables* tables, const HeaderScratch& scratch) {
    // Items counted as having a stream; a null empty-stream vector counts every item.
    UInt32 withStream = 0;
    for (UInt32 i = 0; i < tables->NumFiles; ++i)
        withStream += scratch.emptyStream && scratch.emptyStream[i] ? 0 : 1;
    // Each item with a stream takes the next size of the substreams info, and each item without one
    // the next flag of the empty-file vector: both must have enough entries.
    if (withStream > scratch.streams.count)
        return SZ_ERROR_ARCHIVE;
    // Catches an empty-file vector read against an earlier or different empty-stream vector.
    // Example: 5 items with 2 marked empty need emptyFileCount of at least 2.
    if (scratch.emptyFile && tables->NumFiles - withStream > scratch.emptyFileCount)
        return SZ_ERROR_ARCHIVE;

    UInt32 sizeIndex = 0;
    UInt32 emptyFileIndex = 0;
    for (UInt32 i = 0; i < tables->NumFiles; ++i) {
        SevenZFileItem& item = tables->Files[i];
        item.IsAnti = 0;
        item.HasStream = scratch.emptyStream ? !scratch.emptyStream[i] : 1;
        if (item.HasStream) {
            item.IsDir = 0;
            // sizeIndex stays below withStream, which the check above keeps at or below
            // streams.count.
            item.Size = scratch.streams.sizes[sizeIndex];
            item.Crc = scratch.streams.crcs[sizeIndex];
            item.CrcDefined = scratch.streams.crcDefined[sizeIndex];
            ++sizeIndex;
        } else {
            // Without an empty-file vector, an item without a stream becomes a directory.
            item.IsDir = scratch.emptyFile ? !scratch.emptyFile[emptyFileIndex] : 1;
            ++emptyFileIndex;
            item.Size = 0;
            item.Crc = 0;
            item.CrcDefined = 0;
        }
    }
    return SZ_OK;
}

SRes ParseFilesInfo(SevenZDatabase* db, SevenZHeaderCursor* cursor, HeaderScratch* scratch,
                    ISzAlloc* allocMain, ISzAlloc* allocTemp) {
    SevenZArchiveTables* tables = &db->Tables;
    UInt32 numFiles;
    RINOK(SevenZReadNumber32(cursor, &numFiles));
    // Every item either takes one of the substreams' sizes or a bit of the empty-stream vector; a
    // count beyond both can only fail, and is refused before memory is reserved for it.
    if (numFiles > scratch->streams.count && numFiles / 8 > cursor->Remaining)
        return SZ_ERROR_ARCHIVE;
    RINOK(SevenZAllocArray(&tables->Files, numFiles, allocMain));
    tables->NumFiles = numFiles;
    for (UInt32 i = 0; i < numFiles; ++i) {
        // Zeroing leaves the time and attribute flags false when their properties are absent.
        std::memset(&tables->Files[i], 0, sizeof(SevenZFileItem));
        tables->Files[i].HasStream = 1;
    }

    // Number of items marked in the latest empty-stream vector; it sets the length of a kEmptyFile
    // vector read after it.
    UInt32 emptyStreams = 0;
    for (;;) {
        UInt64 type;
        RINOK(SevenZReadNumber(cursor, &type));
        if (type == kEnd)
            break;
        UInt64 size;
        RINOK(SevenZReadNumber(cursor, &size));
        // Every property's size is checked against the bytes left before any reader runs, which
        // ReadNames relies on.
        if (size > cursor->Remaining)
            return SZ_ERROR_ARCHIVE;
        // IDs that do not fit 31 bits are skipped by size before the switch.
        if (type > kMaxInt32Id) {
            RINOK(SevenZSkipData(cursor, size));
            continue;
        }
        switch (type) {
        case kEmptyStream:
            SevenZFreeArray(&scratch->emptyStream, allocTemp);
            RINOK(SevenZReadBitVector(allocTemp, cursor, numFiles, &scratch->emptyStream));
            emptyStreams = 0;
            for (UInt32 i = 0; i < numFiles; ++i)
                emptyStreams += scratch->emptyStream[i];
            break;
        case kEmptyFile:
            SevenZFreeArray(&scratch->emptyFile, allocTemp);
            // The count stays 0 unless the new vector is read successfully.
            scratch->emptyFileCount = 0;
            RINOK(SevenZReadBitVector(allocTemp, cursor, emptyStreams, &scratch->emptyFile));
            scratch->emptyFileCount = emptyStreams;
            break;
        case kName:
            RINOK(ReadNames(db, cursor, size, allocMain));
            break;
        case kMTime:
            RINOK(ReadDefinedValues(cursor, tables, allocTemp, [&](SevenZFileItem& item, bool defined) {
                item.MTimeDefined = defined;
                item.MTime = 0;
                if (!defined)
                    return SZ_OK;
                UInt32 low, high;
                RINOK(SevenZReadUInt32(cursor, &low));
                RINOK(SevenZReadUInt32(cursor, &high));
                // The low 32-bit word comes first, then the high word.
                item.MTime = (static_cast<UInt64>(high) << 32) | low;
                return SZ_OK;
            }));
            break;
        case kWinAttributes:
            RINOK(ReadDefinedValues(cursor, tables, allocTemp, [&](SevenZFileItem& item, bool defined) {
                item.AttribDefined = defined;
                item.Attrib = 0;
                return defined ? SevenZReadUInt32(cursor, &item.Attrib) : SZ_OK;
            }));
            break;
        default:
            RINOK(SevenZSkipData(cursor, size));
        }
    }
    // Items are completed only after the loop, so the properties may come in any order.
    RINOK(CompleteItems(tables, *scratch));
    // Reached only once every item has its stream, size and directory flag.
    return SevenZBuildIndexTables(db, allocMain);
}

// Takes an optional archive-properties list, then an optional main streams info, then either kEnd
// or a files info; any other ID is refused. Nothing after the files info's own kEnd is read.
SRes ParseHeader(SevenZDatabase* db, SevenZHeaderCursor* cursor, HeaderScratch* scratch, ISzAlloc* allocMain,
                 ISzAlloc* allocTemp) {
    UInt64 type;
    RINOK(SevenZReadNumber(cursor, &type));
    if (type == kArchiveProperties) {
        RINOK(SevenZReadArchiveProperties(cursor));
        RINOK(SevenZReadNumber(cursor, &type));
    }
    if (type == kMainStreamsInfo) {
        RINOK(SevenZReadStreamsInfo(cursor, &db->DataStartPos, &db->Tables, &scratch->streams, allocMain,
                                    allocTemp));
        // The pack info's position counts from the byte after the start header; adding that makes
        // DataStartPos a position in the stream.
        db->DataStartPos += db->AfterStartHeaderPos;
        RINOK(SevenZReadNumber(cursor, &type));
    }
    if (type == kEnd)
        return SZ_OK;
    if (type != kFilesInfo)
        return SZ_ERROR_ARCHIVE;
    return ParseFilesInfo(db, cursor, scratch, allocMain, allocTemp);
}

} // namespace

// Each name ends at a unit of two zero bytes. Example: the units a, b, 0, c, 0 give offsets 0, 3,
// 5. A count of 0 needs 0 units.
SRes SevenZReadFileNames(const Byte* names, std::size_t units, UInt32 count, UInt32* offsets) {
    std::size_t pos = 0;
    for (UInt32 i = 0; i < count; ++i) {
        offsets[i] = static_cast<UInt32>(pos);
        for (;;) {
            if (pos >= units)
                return SZ_ERROR_ARCHIVE;
            const bool zero = names[2 * pos] == 0 && names[2 * pos + 1] == 0;
            ++pos;
            if (zero)
                break;
        }
    }
    offsets[count] = static_cast<UInt32>(pos);
    // Units left after the last terminator are refused.
    return pos == units ? SZ_OK : SZ_ERROR_ARCHIVE;
}

SRes SevenZReadHeader(SevenZDatabase* db, SevenZHeaderCursor* cursor, ISzAlloc* allocMain,
                      ISzAlloc* allocTemp) {
    HeaderScratch scratch;
    // Results attached to db stay with db; only the scratch vectors are freed here.
    const SRes res = ParseHeader(db, cursor, &scratch, allocMain, allocTemp);
    scratch.Free(allocTemp);
    return res;
}

// The encoded header is a streams info for one folder whose packed data lies at packPos after
// basePos. Its tables and sizes are temporary and freed here on every path.
SRes SevenZDecodeEncodedHeader(ILookInStream* stream, SevenZHeaderCursor* cursor, CBuf* out, UInt64 basePos,
                               ISzAlloc* allocTemp) {
    SevenZArchiveTables tables;
    SevenZInitArchiveTables(&tables);
    SevenZStreamSizes streams{};
    UInt64 packPos = 0;

    SRes res = SevenZReadStreamsInfo(cursor, &packPos, &tables, &streams, allocTemp, allocTemp);
    // Exactly one folder is required.
    if (res == SZ_OK && tables.NumFolders != 1)
        res = SZ_ERROR_ARCHIVE;
    if (res == SZ_OK) {
        const UInt64 dataStart = packPos + basePos;
        const auto unpackSize = static_cast<UInt32>(SevenZFolderUnpackSize(&tables.Folders[0]));
        // The stream must be positioned at the packed data before the folder is decoded.
        res = LookInStream_SeekTo(stream, dataStart);
        if (res == SZ_OK && !Buf_Create(out, unpackSize, allocTemp))
            res = SZ_ERROR_MEM;
        if (res == SZ_OK)
            res = SevenZDecodeFolder(&tables.Folders[0], tables.PackSizes, stream, dataStart, out->data,
                                     unpackSize, allocTemp);
    }
    SevenZFreeArchiveTables(&tables, allocTemp);
    SevenZFreeStreamSizes(&streams, allocTemp);
    return res;
}

SRes SevenZReadDatabase(SevenZDatabase* db, ILookInStream* stream, ISzAlloc* allocMain, ISzAlloc* allocTemp) {
    // Seeking by 0 from the current position gives the archive start, which all offsets count
    // from.
    Int64 pos = 0;
    RINOK(stream->Seek(stream, &pos, SZ_SEEK_CUR));
    const auto start = static_cast<UInt64>(pos);

    Byte startHeader[kSignatureHeaderSize];
    // Short reads are repeated until 32 bytes arrive; a read of 0 bytes means the stream ended
    // inside the start header.
    for (std::size_t got = 0; got < kSignatureHeaderSize;) {
        std::size_t size = kSignatureHeaderSize - got;
        RINOK(stream->Read(stream, startHeader + got, &size));
        if (size == 0)
            return SZ_ERROR_NO_ARCHIVE;
        got += size;
    }
    db->AfterStartHeaderPos = start + kSignatureHeaderSize;

    const UInt64 offset = LoadU64LE(startHeader + kNextHeaderOffsetAt);
    const UInt64 size = LoadU64LE(startHeader + kNextHeaderSizeAt);
    if ((size >> 32) != 0)
        return SZ_ERROR_MEM;
    // A next header of size 0 is an empty archive; db keeps only AfterStartHeaderPos.
    if (size == 0)
        return SZ_OK;
    const UInt64 offsetAndSize = offset + size;
    // Example: an offset of 2^64 - 16 with a size of 32 wraps around and is refused.
    if (offsetAndSize < offset || offsetAndSize + kSignatureHeaderSize < offsetAndSize)
        return SZ_ERROR_NO_ARCHIVE;

    pos = 0;
    RINOK(stream->Seek(stream, &pos, SZ_SEEK_END));
    const auto end = static_cast<UInt64>(pos);
    // The next header lies wholly inside the stream; sums that overflow lie beyond it.
    const UInt64 headerPos = start + kSignatureHeaderSize + offset;
    // Example: start 0, offset 100 and size 50 give headerPos 132, so the stream must be at least
    // 182 bytes long.
    if (headerPos < start || headerPos + size < headerPos || end < headerPos || end < headerPos + size)
        return SZ_ERROR_INPUT_EOF;
    RINOK(LookInStream_SeekTo(stream, headerPos));

    CBuf buffer;
    if (!Buf_Create(&buffer, static_cast<std::size_t>(size), allocTemp))
        return SZ_ERROR_MEM;
    SRes res = LookInStream_Read2(stream, buffer.data, static_cast<std::size_t>(size), SZ_ERROR_INPUT_EOF);
    // Fits 32 bits because size was checked to be below 2^32.
    SevenZHeaderCursor cursor{buffer.data, static_cast<UInt32>(buffer.size)};
    UInt64 type = 0;
    if (res == SZ_OK)
        res = SevenZReadNumber(&cursor, &type);
    if (res == SZ_OK && type == kEncodedHeader) {
        CBuf decoded;
        Buf_Init(&decoded);
        res = SevenZDecodeEncodedHeader(stream, &cursor, &decoded, db->AfterStartHeaderPos, allocTemp);
        if (res != SZ_OK) {
            // On failure the decoded buffer is freed here, and the raw buffer at the end.
            Buf_Free(&decoded, allocTemp);
        } else {
            // The decoded header replaces the raw one, so the final free releases it.
            Buf_Free(&buffer, allocTemp);
            buffer = decoded;
            cursor = {buffer.data, static_cast<UInt32>(buffer.size)};
            // The decoded header begins with its own ID. A second kEncodedHeader is not decoded
            // and fails below as unsupported.
            res = SevenZReadNumber(&cursor, &type);
        }
    }
    if (res == SZ_OK && type != kHeader)
        res = SZ_ERROR_UNSUPPORTED;
    if (res == SZ_OK)
        res = SevenZReadHeader(db, &cursor, allocMain, allocTemp);
    Buf_Free(&buffer, allocTemp);
    return res;
}

// Whatever the readers attached to db before a failure is released here.
SRes SevenZOpenArchive(SevenZDatabase* db, ILookInStream* stream, ISzAlloc* allocMain, ISzAlloc* allocTemp) {
    const SRes res = SevenZReadDatabase(db, stream, allocMain, allocTemp);
    if (res != SZ_OK)
        SevenZFreeDatabase(db, allocMain);
    return res;
}
