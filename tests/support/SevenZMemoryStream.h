// A 7z archive held in memory, seen through the SDK's look-ahead reader exactly as the engine sees a
// file: for the reader tests and the fuzz target.
#pragma once

#include <7z.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// Adapts a byte range to the SDK's ISeekInStream and wraps it in a CLookToRead; stream() hands out
// the look-ahead interface. The bytes are only pointed to, so they must outlive this object.
// Copying is deleted because m_look.realStream points into this object's own m_in.
class SevenZMemoryStream {
public:
    SevenZMemoryStream(const unsigned char* data, std::size_t size) : m_in{{Read, Seek}, data, size, 0} {
        LookToRead_CreateVTable(&m_look, False);
        m_look.realStream = &m_in.vt;
        LookToRead_Init(&m_look);
    }
    explicit SevenZMemoryStream(const std::vector<unsigned char>& bytes)
        : SevenZMemoryStream(bytes.data(), bytes.size()) {}
    SevenZMemoryStream(const SevenZMemoryStream&) = delete;
    SevenZMemoryStream& operator=(const SevenZMemoryStream&) = delete;

    ILookInStream* stream() { return &m_look.s; }

private:
    struct Input {
        ISeekInStream vt;
        const unsigned char* data;
        std::size_t size;
        std::size_t pos;
    };

    // p is the address of m_in.vt, which, as Input's first member, is also the address of the
    // Input itself. A read at or past the end returns zero bytes with SZ_OK.
    static SRes Read(void* p, void* buf, std::size_t* size) {
        auto* in = static_cast<Input*>(p);
        std::size_t n = in->pos < in->size ? in->size - in->pos : 0;
        if (n > *size)
            n = *size;
        for (std::size_t i = 0; i < n; ++i)
            static_cast<unsigned char*>(buf)[i] = in->data[in->pos + i];
        in->pos += n;
        *size = n;
        return SZ_OK;
    }

    // Rejects an offset that would pass INT64_MAX or land before zero. Positions beyond the end
    // are accepted, and reads there then return nothing.
    static SRes Seek(void* p, Int64* pos, ESzSeek origin) {
        auto* in = static_cast<Input*>(p);
        Int64 base = 0;
        if (origin == SZ_SEEK_CUR)
            base = static_cast<Int64>(in->pos);
        else if (origin == SZ_SEEK_END)
            base = static_cast<Int64>(in->size);
        if (*pos > 0 && *pos > INT64_MAX - base)
            return SZ_ERROR_READ;
        const Int64 target = base + *pos;
        if (target < 0)
            return SZ_ERROR_READ;
        in->pos = static_cast<std::size_t>(target);
        *pos = target;
        return SZ_OK;
    }

    Input m_in;
    CLookToRead m_look;
};

} // namespace testing_support
