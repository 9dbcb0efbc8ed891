/*
 * Decodes the folder holding an entry into the caller's cache buffer and reports where the entry
 * lies in it. The cache remembers which folder is decoded and where the next entry starts, so
 * later entries of the same folder skip both the decode and the size sum.
 */
#include "SevenZExtract.h"

SRes SevenZExtractEntry(const SevenZDatabase* db, ILookInStream* stream, UInt32 fileIndex,
                        SevenZDecodeCache* cache, UInt32* offset, UInt32* size, ISzAlloc* allocMain,
                        ISzAlloc* allocTemp) {
    const SevenZArchiveTables& t = db->Tables;
    const UInt32 f = db->FileFolder[fileIndex];
    *offset = 0;
    *size = 0;
    // An entry outside every folder drops the held folder but keeps the buffer and its capacity
    // for later reuse.
    if (f == kNoFolder) {
        cache->folderIndex = kNoFolder;
        cache->decoded = false;
        cache->bufferSize = 0;
        cache->nextFile = kNoFolder;
        return SZ_OK;
    }

    if (!cache->decoded || cache->folderIndex != f) {
        const SevenZFolder* folder = &t.Folders[f];
        const UInt64 unpackSize = SevenZFolderUnpackSize(folder);
        const UInt32 firstPackStream = db->FolderFirstPackStream[f];
        const UInt64 startPos = db->DataStartPos + db->PackStreamPos[firstPackStream];
        // The limit is checked before the cache is touched, so this failure leaves it unchanged;
        // the limit being below 4 GiB also makes the 32-bit casts below exact.
        if (unpackSize > SevenZMemoryLimit())
            return SZ_ERROR_MEM;
        // The folder is marked undecoded before the seek and decode, so a failure leaves no folder
        // held.
        cache->folderIndex = f;
        cache->decoded = false;
        cache->nextFile = kNoFolder;
        cache->bufferSize = 0;
        RINOK(LookInStream_SeekTo(stream, startPos));
        // The buffer only grows; a smaller folder reuses it.
        if (unpackSize > cache->bufferCapacity) {
            SevenZFreeArray(&cache->buffer, allocMain);
            cache->bufferCapacity = 0;
            cache->buffer =
                static_cast<Byte*>(allocMain->Alloc(allocMain, static_cast<std::size_t>(unpackSize)));
            if (!cache->buffer)
                return SZ_ERROR_MEM;
            cache->bufferCapacity = static_cast<UInt32>(unpackSize);
        }
        cache->bufferSize = static_cast<UInt32>(unpackSize);
        RINOK(SevenZDecodeFolder(folder, t.PackSizes + firstPackStream, stream, startPos, cache->buffer,
                                 cache->bufferSize, allocTemp));
        cache->decoded = true;
    }

    // The entry's offset is the sum of the sizes before it in its folder, in 64 bits: an entry that
    // lies beyond 32 bits can never fit.
    UInt32 from = db->FolderFirstFile[f];
    UInt64 entryOffset = 0;
    // Example: files 3, 4 and 5 of a folder starting at 3, sizes 10, 20, 30; asking for 4 sums 10
    // and stores nextFile 5 and nextOffset 30, so asking for 5 then adds nothing.
    if (cache->nextFile != kNoFolder && cache->nextFile >= from && cache->nextFile <= fileIndex) {
        from = cache->nextFile;
        entryOffset = cache->nextOffset;
    }
    for (UInt32 i = from; i < fileIndex; ++i)
        entryOffset += static_cast<UInt32>(t.Files[i].Size);
    const auto entrySize = static_cast<UInt32>(t.Files[fileIndex].Size);
    cache->nextFile = fileIndex + 1;
    cache->nextOffset = entryOffset + entrySize;
    *offset = static_cast<UInt32>(entryOffset);
    *size = entrySize;
    // Offset and size are filled in even when this check fails.
    return entryOffset + entrySize > cache->bufferSize ? SZ_ERROR_FAIL : SZ_OK;
}
