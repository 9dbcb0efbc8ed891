// The raw inflater behind the TAR.GZ step (tar::GzToTar): set-up and the skip of a gzip member header.
#pragma once

#include "Tar.h"

#include <zlib.h>

// Clears every field of the stream, points it at count bytes from input and sets it up for raw
// deflate data (no zlib or gzip wrapping, 32 KiB window). When the set-up fails, "inflateInit2" and
// the error text go to standard error and the result is false; the stream then holds nothing to
// release.
bool InitRawInflate(z_stream* stream, const Bytef* input, uInt count);

// Moves the stream's input past the gzip member header it begins with: the 10 fixed bytes, then as
// byte 3 flags them the extra field, the zero-ended name and comment, and the header CRC. The magic
// bytes, the method and the reserved flags are not tested. Never skips beyond the available input:
// fewer than 10 bytes are all skipped, and a header that runs past the input leaves none.
void SkipGzipHeader(z_stream* stream);

// True when a raw inflater set up afresh on count bytes from input fails its first call with a data
// error before it writes anything, as the first block header shows: its type is the reserved one (3);
// it is a stored block whose length and the length's complement disagree; or it is a dynamic block
// that announces more symbols than deflate has or whose code-length code does not fill the code space
// exactly. Every header field it reads lies within the count bytes; false where only inflating tells.
bool CannotStartDeflateBlock(const Bytef* input, uInt count);

// Memory for the inflaters this thread sets up: zlib's own while alloc is null (the default). Lets a
// caller see how the step behaves when the inflater cannot get memory.
void SetRawInflateMemory(alloc_func alloc, free_func release, voidpf opaque);
