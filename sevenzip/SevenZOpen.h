// Opening a 7z archive: the 32-byte start header (of which only the next header's offset and size are
// read: no signature, version or CRC test), the next header read whole into memory, decoded first
// when it is an encoded header, and parsed into a database.
#pragma once

#include "SevenZHeader.h"

// Fills db (initialised by SevenZInitDatabase) from the archive that starts at the stream's current
// position. On any result but SZ_OK the database is released and initialised again.
//   SZ_ERROR_NO_ARCHIVE  the stream ends inside the start header; offset + size (+ 32) overflow
//   SZ_ERROR_MEM         an allocation failed; a next header of 2^32 bytes or more
//   SZ_ERROR_INPUT_EOF   the next header does not lie wholly inside the stream
//   SZ_ERROR_ARCHIVE     the header is inconsistent or ends inside a field
//   SZ_ERROR_UNSUPPORTED the (decoded) header does not begin with kHeader; a reader's limit
//   the stream's and the folder decoder's own codes pass through
SRes SevenZOpenArchive(SevenZDatabase* db, ILookInStream* stream, ISzAlloc* allocMain, ISzAlloc* allocTemp);

SRes SevenZReadDatabase(SevenZDatabase* db, ILookInStream* stream, ISzAlloc* allocMain, ISzAlloc* allocTemp);
// Decodes the encoded header that the cursor stands in (behind its ID) into out (from allocTemp).
SRes SevenZDecodeEncodedHeader(ILookInStream* stream, SevenZHeaderCursor* cursor, CBuf* out, UInt64 basePos,
                               ISzAlloc* allocTemp);
// Parses the header that the cursor stands in (behind kHeader) into db.
SRes SevenZReadHeader(SevenZDatabase* db, SevenZHeaderCursor* cursor, ISzAlloc* allocMain,
                      ISzAlloc* allocTemp);
// Fills offsets (count + 1 entries) from names of length units; SZ_ERROR_ARCHIVE for a name without
// its terminating zero or units left after the last name.
SRes SevenZReadFileNames(const Byte* names, std::size_t units, UInt32 count, UInt32* offsets);
