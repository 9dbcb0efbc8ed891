// TAR.GZ step: inflates a damaged gzip file into a TAR file for the TAR scan.
//
// Limits and constants:
//   input block          1 MiB; the next one is read when the inflater has used up the current one, or
//                        from the first byte of a member header that does not end inside it
//   output               at most 64 KiB per call of inflate, written to the TAR file at once
//   inflater             raw deflate (window bits -15); the header of the first member, and of every
//                        member that follows a member's trailer, is skipped
//   member trailer       8 bytes behind the deflate data; a member header behind it opens with 1F 8B
//   progress             the input's read position, before every call of inflate
//
// No gzip checksum or length is tested. The run moves between three states:
//   decoding         each call's output is appended. When a member's deflate data ends and its 8
//                    trailer bytes are followed by 1F 8B, the member header there is skipped and
//                    decoding goes on behind it: on the rest of the block when the header ends inside
//                    it, else on a block read from the header's first byte on (1F 8B beyond the block
//                    are looked for in the file, which leaves the block as it is). Otherwise decoding
//                    starts again one byte behind the end of the deflate data, on the rest of the
//                    block (or on the next block when this one is used up), the trailer decoded like
//                    any other bytes.
//   resynchronising  after a decoding error, anywhere in the file. The base is where decoding stopped;
//                    each trial starts the inflater afresh one byte further on (base + step). A block
//                    with no byte left to try gives way to the next block, whose trials start at its
//                    first byte. The first call that succeeds returns to decoding.
//   end              the input is used up (by decoding, or by trials up to the file's last byte), a
//                    stop was noticed, or the TAR file's file system took no more (what was written
//                    stays, and the caller learns why the run ended there).
// A fresh inflater that cannot be set up (at the start, or behind a member) ends the run with 0 and
// without the final progress.
//
// Crossing damage tries a trial at every byte position, so a trial is kept cheap: the one inflater is
// reset (what zlib documents as the same as ending it and setting up a new one, without giving back its
// memory), and a trial whose first block header cannot start a deflate block fails without it, with
// the error inflate would give (see CannotStartDeflateBlock).
#include "GzToTar.h"

#include "ByteOrder.h"

#include <cerrno>
#include <cstdint>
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
constexpr UINT kMagicSize = 2;
constexpr Bytef kMagic[kMagicSize] = {0x1F, 0x8B};
// gzip member trailer: the CRC-32 and the length of the member's data, 32 bits each
constexpr LONGLONG kTrailerSize = 8;

// deflate block header, read from the least significant bit of each byte on: the last-block bit,
// then two bits of block type
constexpr unsigned kStoredBlock = 0;
constexpr unsigned kDynamicBlock = 2;
constexpr unsigned kReservedBlock = 3;
constexpr uInt kStoredHeaderSize = 5; // the header byte, then LEN and its complement NLEN, 16 bits each
// a dynamic block's header: HLIT, HDIST and HCLEN, then HCLEN + 4 code lengths of 3 bits
constexpr unsigned kMostLengthSymbols = 286;
constexpr unsigned kMostDistanceSymbols = 30;
constexpr unsigned kCodeLengthBits = 3;
constexpr unsigned kLongestCodeLength = 7;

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

// The bits of a block header in the order inflate takes them, bytes pulled in as the bits are needed.
// A take that would need more bytes than the input holds fails: inflate would wait there for more.
class HeaderBits {
public:
    HeaderBits(const Bytef* input, uInt count) : m_next(input), m_end(input + count) {}

    bool Take(unsigned count, unsigned* value) {
        while (m_have < count) {
            if (m_next == m_end)
                return false;
            m_hold |= static_cast<std::uint32_t>(*m_next++) << m_have;
            m_have += 8;
        }
        *value = m_hold & ((1u << count) - 1);
        m_hold >>= count;
        m_have -= count;
        return true;
    }

private:
    const Bytef* m_next;
    const Bytef* const m_end;
    std::uint32_t m_hold = 0; // never more than 7 bits above a take of at most 16
    unsigned m_have = 0;
};

// A dynamic block's header after its type, read as inflate reads it: true where inflate stops with
// "too many length or distance symbols" or "invalid code lengths set" (the lengths of the code-length
// code over-subscribe the code space or leave part of it unused).
bool DynamicHeaderFails(HeaderBits& bits) {
    unsigned lengthSymbols = 0;
    unsigned distanceSymbols = 0;
    unsigned codeLengths = 0;
    if (!bits.Take(5, &lengthSymbols) || !bits.Take(5, &distanceSymbols) || !bits.Take(4, &codeLengths))
        return false;
    if (lengthSymbols + 257 > kMostLengthSymbols || distanceSymbols + 1 > kMostDistanceSymbols)
        return true;
    unsigned perLength[kLongestCodeLength + 1] = {};
    for (unsigned i = 0; i < codeLengths + 4; ++i) {
        unsigned length = 0;
        if (!bits.Take(kCodeLengthBits, &length))
            return false;
        ++perLength[length];
    }
    bool anyCode = false;
    int left = 1; // the part of the code space not yet used, in codes of the current length
    for (unsigned length = 1; length <= kLongestCodeLength; ++length) {
        anyCode = anyCode || perLength[length] > 0;
        left = left * 2 - static_cast<int>(perLength[length]);
        if (left < 0)
            return true;
    }
    // No code at all passes here; inflate reports it later, maybe after some output.
    return anyCode && left > 0;
}

// The inflater of one run; whatever it holds is released when the run leaves, on every path.
struct RawInflater {
    z_stream stream{};
    RawInflater() = default;
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;
    ~RawInflater() { inflateEnd(&stream); }
};

// One run of the step over open files; the states are those named at the top of this file.
class GzRun {
public:
    GzRun(HWND notify, CFile& input, CFile& output, Bytef* block, Bytef* decoded)
        : m_input(input), m_output(output), m_block(block), m_decoded(decoded),
          m_progress(notify, static_cast<LONGLONG>(input.GetLength())) {}

    // End: TRUE; FALSE when an inflater could not be set up.
    BOOL Run();
    // The run ended because the TAR file's file system took no more.
    bool OutputFull() const { return m_outputFull; }

private:
    enum class State {
        Decoding,
        Resynchronising,
        End,
        Failed, // an inflater could not be set up: the run ends without its final progress
    };

    // One call of inflate, or for a trial start that cannot begin a deflate block, the data error that
    // the call would give.
    int Decode(State state);
    State AfterOutput(int result);
    State AfterMember();
    State AfterError(State state);
    // The next block of the file in the buffer and in the stream's input: false at the file's end.
    bool ReadNextBlock();
    // True when the two bytes of the file at offset at are a member header's 1F 8B; blockEnd is the
    // file's read position, where it is left.
    bool MemberHeaderAt(LONGLONG at, LONGLONG blockEnd);
    // Decoding behind the member header at offset at, on a fresh inflater: the state, or Failed.
    State SkipMemberHeader(LONGLONG at, LONGLONG blockEnd);
    // The inflater ended and a fresh one set up on count bytes from input: the state given, or Failed.
    State Restart(const Bytef* input, uInt count, State next);
    // The next trial: the inflater, started afresh before its first call, on count bytes from input.
    State StartTrial(const Bytef* input, uInt count);

    CFile& m_input;
    CFile& m_output;
    Bytef* const m_block;   // the current input block
    Bytef* const m_decoded; // one call's output
    PositionProgress m_progress;
    RawInflater m_inflater;
    z_stream& m_stream = m_inflater.stream;
    UINT m_count = 0;        // bytes in the current block
    UINT m_base = 0;         // resynchronising: where decoding stopped in the block
    UINT m_step = 0;         // resynchronising: the trial's distance from the base
    bool m_resetDue = false; // the trial's inflater is reset before its first call
    bool m_outputFull = false;
};

// A write refused because the file system takes no more: it is full, the quota is used up, or the file
// reached the largest size allowed (by the file system or the process's limit).
bool IsNoRoomLeft(const CFileException& e) {
    return e.m_cause == CFileException::diskFull || e.m_lOsError == EFBIG; // diskFull: ENOSPC, EDQUOT
}

BOOL GzRun::Run() {
    m_count = m_input.Read(m_block, kInputBlock);
    if (!InitRawInflate(&m_stream, m_block, m_count))
        return FALSE;
    SkipGzipHeader(&m_stream);

    State state = State::Decoding;
    while (state == State::Decoding || state == State::Resynchronising) {
        if (!ScanRunning())
            break;
        m_stream.next_out = m_decoded;
        m_stream.avail_out = kOutputBlock;
        const auto position = static_cast<LONGLONG>(m_input.GetPosition());
        m_progress.Send(position);
        const int result = Decode(state);
        state = result == Z_OK || result == Z_STREAM_END ? AfterOutput(result) : AfterError(state);
    }
    if (state == State::Failed)
        return FALSE;
    inflateEnd(&m_stream);
    return TRUE;
}

int GzRun::Decode(State state) {
    if (state == State::Resynchronising && CannotStartDeflateBlock(m_stream.next_in, m_stream.avail_in))
        return Z_DATA_ERROR;
    if (m_resetDue) {
        m_resetDue = false;
        if (inflateReset(&m_stream) != Z_OK)
            return Z_STREAM_ERROR;
    }
    return inflate(&m_stream, Z_NO_FLUSH);
}

// Decoding, or the trial that ends resynchronising: the output is appended; a used-up block gives way
// to the next one, and the end of a member's deflate data is taken by AfterMember.
GzRun::State GzRun::AfterOutput(int result) {
    m_step = 0;
    const UINT produced = kOutputBlock - m_stream.avail_out;
    if (produced > 0) {
        try {
            m_output.Write(m_decoded, produced);
        } catch (const CFileException& e) {
            if (!IsNoRoomLeft(e))
                throw;
            m_outputFull = true; // the part of this call's output that fitted is written
            return State::End;
        }
    }
    if (result == Z_STREAM_END)
        return AfterMember();
    if (m_stream.avail_in == 0 && !ReadNextBlock())
        return State::End;
    return State::Decoding;
}

// The end of a member's deflate data: a fresh inflater behind the next member's header when one
// follows the trailer; otherwise one byte behind that end, or at the next block's first byte when the
// deflate data ended with the block.
GzRun::State GzRun::AfterMember() {
    const auto blockEnd = static_cast<LONGLONG>(m_input.GetPosition());
    const LONGLONG header = blockEnd - m_stream.avail_in + kTrailerSize;
    if (MemberHeaderAt(header, blockEnd))
        return SkipMemberHeader(header, blockEnd);
    if (m_stream.avail_in == 0)
        return ReadNextBlock() ? Restart(m_block, m_count, State::Decoding) : State::End;
    return Restart(m_stream.next_in + 1, m_stream.avail_in - 1, State::Decoding);
}

bool GzRun::ReadNextBlock() {
    m_count = m_input.Read(m_block, kInputBlock);
    m_stream.next_in = m_block;
    m_stream.avail_in = m_count;
    return m_count > 0;
}

bool GzRun::MemberHeaderAt(LONGLONG at, LONGLONG blockEnd) {
    Bytef magic[kMagicSize];
    if (at + kMagicSize <= blockEnd) {
        std::memcpy(magic, m_block + (at - (blockEnd - m_count)), kMagicSize);
    } else {
        m_input.Seek(at, CFile::begin);
        const UINT got = m_input.Read(magic, kMagicSize);
        m_input.Seek(blockEnd, CFile::begin);
        if (got < kMagicSize)
            return false;
    }
    return std::memcmp(magic, kMagic, kMagicSize) == 0;
}

// A header that ends inside the block is skipped there, without moving the block. One that runs to the
// block's end or beyond it, or starts beyond it, is skipped at the start of a block read from its first
// byte on, as the first member's header is.
GzRun::State GzRun::SkipMemberHeader(LONGLONG at, LONGLONG blockEnd) {
    if (at < blockEnd) {
        m_stream.next_in = m_block + (at - (blockEnd - m_count));
        m_stream.avail_in = static_cast<uInt>(blockEnd - at);
        SkipGzipHeader(&m_stream);
        if (m_stream.avail_in > 0)
            return Restart(m_stream.next_in, m_stream.avail_in, State::Decoding);
    }
    m_input.Seek(at, CFile::begin);
    m_count = m_input.Read(m_block, kInputBlock);
    const State next = Restart(m_block, m_count, State::Decoding);
    if (next == State::Decoding)
        SkipGzipHeader(&m_stream);
    return next;
}

// A decoding error: the next trial, one byte further on, or at the first byte of the next block when
// this one has none left to try; the end when the file has no byte left.
GzRun::State GzRun::AfterError(State state) {
    if (state == State::Decoding) {
        m_base = m_count - m_stream.avail_in;
        m_step = 0;
    }
    ++m_step;
    if (m_base + m_step < m_count)
        return StartTrial(m_block + m_base + m_step, m_count - m_base - m_step);
    if (!ReadNextBlock())
        return State::End;
    m_base = 0;
    m_step = 0;
    return StartTrial(m_block, m_count);
}

GzRun::State GzRun::Restart(const Bytef* input, uInt count, State next) {
    inflateEnd(&m_stream);
    m_resetDue = false;
    return InitRawInflate(&m_stream, input, count) ? next : State::Failed;
}

GzRun::State GzRun::StartTrial(const Bytef* input, uInt count) {
    m_stream.next_in = const_cast<Bytef*>(input);
    m_stream.avail_in = count;
    m_resetDue = true;
    return State::Resynchronising;
}

BOOL Inflate(HWND notify, const CString& gzPath, const CString& tarPath, bool* outputFull) {
    CFile input;
    if (!input.Open(gzPath, CFile::modeRead))
        return FALSE;
    CFile output;
    if (!output.Open(tarPath, CFile::modeCreate | CFile::modeReadWrite))
        return FALSE;
    std::unique_ptr<Bytef[]> block(new (std::nothrow) Bytef[kInputBlock]);
    std::unique_ptr<Bytef[]> decoded(new (std::nothrow) Bytef[kOutputBlock]);
    if (!block || !decoded)
        return FALSE;
    GzRun run(notify, input, output, block.get(), decoded.get());
    if (!run.Run())
        return FALSE;
    if (outputFull)
        *outputFull = run.OutputFull();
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
        const uInt extraLength = LoadU16LE(stream->next_in);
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

bool CannotStartDeflateBlock(const Bytef* input, uInt count) {
    HeaderBits bits(input, count);
    unsigned last = 0;
    unsigned type = 0;
    if (!bits.Take(1, &last) || !bits.Take(2, &type))
        return false;
    switch (type) {
    case kReservedBlock:
        return true;
    case kStoredBlock: // LEN and NLEN start at the next byte
        return count >= kStoredHeaderSize && LoadU16LE(input + 1) != (LoadU16LE(input + 3) ^ 0xFFFFu);
    case kDynamicBlock:
        return DynamicHeaderFails(bits);
    default: // fixed codes: only decoding tells
        return false;
    }
}

void SetRawInflateMemory(alloc_func alloc, free_func release, voidpf opaque) {
    t_alloc = alloc;
    t_free = release;
    t_opaque = opaque;
}

BOOL tar::GzToTar(tar* engine, CString gzPath, CString tarPath, bool* outputFull) {
    if (outputFull)
        *outputFull = false;
    try {
        return Inflate(engine->m_hWndNotify, gzPath, tarPath, outputFull);
    } catch (...) {
        return FALSE;
    }
}
