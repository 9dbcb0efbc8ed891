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
// A fresh inflater that cannot be set up ends the run in either of the first two states, with 0 and
// without the final progress.
#include "GzToTar.h"

#include "ByteOrder.h"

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

// One run of the step over open files; the states are those named at the top of this file.
class GzRun {
public:
    GzRun(HWND notify, CFile& input, CFile& output, Bytef* block, Bytef* decoded)
        : m_notify(notify), m_input(input), m_output(output), m_block(block), m_decoded(decoded),
          m_inputLength(static_cast<LONGLONG>(input.GetLength())), m_progress(notify, m_inputLength) {}

    // End: TRUE; FALSE when an inflater could not be set up.
    BOOL Run();

private:
    enum class State {
        Decoding,
        Resynchronising,
        End,
        Failed, // an inflater could not be set up: the run ends without its final progress
    };

    State AfterOutput(int result);
    State AfterError(State state, LONGLONG position);
    // A fresh inflater on count bytes from input: the state given, or Failed.
    State Restart(const Bytef* input, uInt count, State next);

    const HWND m_notify;
    CFile& m_input;
    CFile& m_output;
    Bytef* const m_block;   // the current input block
    Bytef* const m_decoded; // one call's output
    const LONGLONG m_inputLength;
    PositionProgress m_progress;
    RawInflater m_inflater;
    z_stream& m_stream = m_inflater.stream;
    UINT m_count = 0; // bytes in the current block
    UINT m_base = 0;  // resynchronising: where decoding stopped in the block
    UINT m_step = 0;  // resynchronising: the trial's distance from the base
};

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
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        state = result == Z_OK || result == Z_STREAM_END ? AfterOutput(result) : AfterError(state, position);
    }
    if (state == State::Failed)
        return FALSE;
    inflateEnd(&m_stream);
    return TRUE;
}

// Decoding, or the trial that ends resynchronising: the output is appended; a used-up block gives way
// to the next one, and the end of a member's deflate data starts a fresh inflater one byte behind it.
GzRun::State GzRun::AfterOutput(int result) {
    m_step = 0;
    const UINT produced = kOutputBlock - m_stream.avail_out;
    if (produced > 0)
        m_output.Write(m_decoded, produced);
    bool tookNewBlock = false;
    if (m_stream.avail_in == 0) {
        m_count = m_input.Read(m_block, kInputBlock);
        if (m_count == 0)
            return State::End;
        m_stream.next_in = m_block;
        m_stream.avail_in = m_count;
        tookNewBlock = true;
    }
    if (result != Z_STREAM_END)
        return State::Decoding;
    const Bytef* restart = tookNewBlock ? m_block : m_stream.next_in + 1;
    const uInt left = tookNewBlock ? m_count : m_stream.avail_in - 1;
    inflateEnd(&m_stream);
    return Restart(restart, left, State::Decoding);
}

// A decoding error: the end while the file's last block is in the buffer; otherwise the next trial,
// one byte further on, or at the first byte of the next block when this one has none left to try.
GzRun::State GzRun::AfterError(State state, LONGLONG position) {
    if (position >= m_inputLength)
        return State::End;
    if (state == State::Decoding) {
        m_base = m_count - m_stream.avail_in;
        m_step = 0;
    }
    ++m_step;
    inflateEnd(&m_stream);
    if (m_base + m_step < m_count)
        return Restart(m_block + m_base + m_step, m_count - m_base - m_step, State::Resynchronising);
    m_count = m_input.Read(m_block, kInputBlock);
    if (m_count == 0)
        return State::End;
    m_base = 0;
    m_step = 0;
    return Restart(m_block, m_count, State::Resynchronising);
}

GzRun::State GzRun::Restart(const Bytef* input, uInt count, State next) {
    return InitRawInflate(&m_stream, input, count) ? next : State::Failed;
}

BOOL Inflate(HWND notify, const CString& gzPath, const CString& tarPath) {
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
    if (!GzRun(notify, input, output, block.get(), decoded.get()).Run())
        return FALSE;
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
