// TAR.GZ step: inflates a damaged gzip file into a TAR file for the TAR scan.
//
// Limits and constants:
//   input block          1 MiB; the next one is read when the inflater has used up the current one
//   output               at most 64 KiB per call of inflate, written to the TAR file at once
//   inflater             raw deflate (window bits -15); only the first member's header is skipped
//   progress             the input's read position, before every call of inflate
//
// No gzip checksum or length is tested. The run moves between three states:
//   decoding         each call's output is appended. When a member's deflate data ends, decoding
//                    starts again one byte behind that end, on the rest of the block (or on the next
//                    block when this one is used up); the trailer and the next header are decoded like
//                    any other bytes.
//   resynchronising  after a decoding error outside the file's last block. The base is where decoding
//                    stopped; each trial starts a fresh inflater one byte further on (base + step). A
//                    block with no byte left to try gives way to the next block, whose trials start at
//                    its first byte. The first call that succeeds returns to decoding.
//   end              the input is used up, a stop was noticed, or a decoding error came while the
//                    file's last block was in the buffer.
#include "GzToTar.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr UINT kInputBlock = 0x100000;
constexpr UINT kOutputBlock = 0x10000;
constexpr int kRawDeflateWindowBits = -15;

// gzip member header
constexpr uInt kFixedHeaderSize = 10;
constexpr uInt kFlagsOffset = 3;
constexpr Bytef kFlagHeaderCrc = 0x02;
constexpr Bytef kFlagExtra = 0x04;
constexpr Bytef kFlagName = 0x08;
constexpr Bytef kFlagComment = 0x10;
constexpr uInt kHeaderCrcSize = 2;
constexpr uInt kExtraLengthSize = 2;

thread_local alloc_func t_alloc = nullptr;
thread_local free_func t_free = nullptr;
thread_local voidpf t_opaque = nullptr;

void SkipInput(z_stream* stream, uInt count) {
    if (count > stream->avail_in)
        count = stream->avail_in;
    stream->next_in += count;
    stream->avail_in -= count;
}

// Past the next zero byte, or past all the input when there is none.
void SkipPastZero(z_stream* stream) {
    if (stream->avail_in == 0)
        return;
    const void* zero = std::memchr(stream->next_in, 0, stream->avail_in);
    SkipInput(stream, zero ? static_cast<uInt>(static_cast<const Bytef*>(zero) - stream->next_in) + 1
                           : stream->avail_in);
}

// The inflater of one run; whatever it holds is released when the run leaves, on every path.
struct RawInflater {
    z_stream stream{};
    RawInflater() = default;
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    ~RawInflater() { inflateEnd(&stream); }
};

BOOL Inflate(HWND notify, const CString& gzPath, const CString& tarPath) {
    CFile input;
    if (!input.Open(gzPath, CFile::modeRead))
        return FALSE;
    CFile output;
    if (!output.Open(tarPath, CFile::modeCreate | CFile::modeReadWrite))
        return FALSE;
    const auto inputLength = static_cast<LONGLONG>(input.GetLength());

    std::unique_ptr<Bytef[]> block(new (std::nothrow) Bytef[kInputBlock]);
    std::unique_ptr<Bytef[]> decoded(new (std::nothrow) Bytef[kOutputBlock]);
    if (!block || !decoded)
        return FALSE;

    RawInflater inflater;
    z_stream& stream = inflater.stream;
    UINT count = input.Read(block.get(), kInputBlock);
    if (!InitRawInflate(&stream, block.get(), count))
        return FALSE;
    SkipGzipHeader(&stream);

    bool resynchronising = false;
    UINT base = 0;
    UINT step = 0;
    while (ScanRunning()) {
        stream.next_out = decoded.get();
        stream.avail_out = kOutputBlock;
        const auto position = static_cast<LONGLONG>(input.GetPosition());
        SendPositionProgress(notify, position, inputLength);
        const int result = inflate(&stream, Z_NO_FLUSH);

        if (result == Z_OK || result == Z_STREAM_END) {
            if (resynchronising) {
                resynchronising = false;
                step = 0;
            }
            const UINT produced = kOutputBlock - stream.avail_out;
            if (produced > 0)
                output.Write(decoded.get(), produced);
            bool tookNewBlock = false;
            if (stream.avail_in == 0) {
                count = input.Read(block.get(), kInputBlock);
                if (count == 0)
                    break;
                step = 0;
                stream.next_in = block.get();
                stream.avail_in = count;
                tookNewBlock = true;
            }
            if (result == Z_STREAM_END) {
                const Bytef* restart = tookNewBlock ? block.get() : stream.next_in + 1;
                const uInt left = tookNewBlock ? count : stream.avail_in - 1;
                inflateEnd(&stream);
                if (!InitRawInflate(&stream, restart, left))
                    return FALSE;
            }
            continue;
        }

        if (position >= inputLength)
            break;
        if (!resynchronising) {
            base = count - stream.avail_in;
            step = 0;
            resynchronising = true;
        }
        ++step;
        inflateEnd(&stream);
        if (base + step < count) {
            if (!InitRawInflate(&stream, block.get() + base + step, count - base - step))
                return FALSE;
            continue;
        }
        count = input.Read(block.get(), kInputBlock);
        if (count == 0)
            break;
        base = 0;
        step = 0;
        if (!InitRawInflate(&stream, block.get(), count))
            return FALSE;
    }

    inflateEnd(&stream);
    block.reset();
    decoded.reset();
    input.Close();
    output.Close();
    SendProgress(notify, 1000);
    return TRUE;
}

} // namespace

bool InitRawInflate(z_stream* stream, const Bytef* input, uInt count) {
    std::memset(stream, 0, sizeof *stream);
    stream->zalloc = t_alloc;
    stream->zfree = t_free;
    stream->opaque = t_opaque;
    stream->next_in = const_cast<Bytef*>(input);
    stream->avail_in = count;
    if (inflateInit2(stream, kRawDeflateWindowBits) != Z_OK) {
        std::perror("inflateInit2");
        return false;
    }
    return true;
}

void SkipGzipHeader(z_stream* stream) {
    if (stream->avail_in < kFixedHeaderSize) {
        SkipInput(stream, stream->avail_in);
        return;
    }
    const Bytef flags = stream->next_in[kFlagsOffset];
    SkipInput(stream, kFixedHeaderSize);
    if (flags & kFlagExtra) {
        if (stream->avail_in < kExtraLengthSize) {
            SkipInput(stream, stream->avail_in);
            return;
        }
        const uInt extraLength = stream->next_in[0] | (static_cast<uInt>(stream->next_in[1]) << 8);
        SkipInput(stream, kExtraLengthSize);
        SkipInput(stream, extraLength);
    }
    if (flags & kFlagName)
        SkipPastZero(stream);
    if (flags & kFlagComment)
        SkipPastZero(stream);
    if (flags & kFlagHeaderCrc)
        SkipInput(stream, kHeaderCrcSize);
}

void SetRawInflateMemory(alloc_func alloc, free_func release, voidpf opaque) {
    t_alloc = alloc;
    t_free = release;
    t_opaque = opaque;
}

BOOL tar::GzToTar(tar* engine, CString gzPath, CString tarPath) {
    try {
        return Inflate(engine->m_hWndNotify, gzPath, tarPath);
    } catch (...) {
        return FALSE;
    }
}
