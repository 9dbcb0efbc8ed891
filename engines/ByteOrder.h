// Little-endian fields, the byte order of every archive format the core reads and writes: loads and
// stores over a pointer, a bounds-checked cursor for reading fields front to back, and the byte
// writer that builds the records a repair writer emits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::uint16_t LoadU16LE(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32LE(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t LoadU64LE(const unsigned char* p) {
    return static_cast<std::uint64_t>(LoadU32LE(p)) | (static_cast<std::uint64_t>(LoadU32LE(p + 4)) << 32);
}

inline void StoreU16LE(unsigned char* p, std::uint16_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void StoreU32LE(unsigned char* p, std::uint32_t value) {
    StoreU16LE(p, static_cast<std::uint16_t>(value));
    StoreU16LE(p + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void StoreU64LE(unsigned char* p, std::uint64_t value) {
    StoreU32LE(p, static_cast<std::uint32_t>(value));
    StoreU32LE(p + 4, static_cast<std::uint32_t>(value >> 32));
}

// Reads fields front to back from a span of bytes. A read that would run past the end of the span
// fails (false) and changes nothing: neither the cursor nor the value it was to fill.
class ByteCursor {
public:
    ByteCursor(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    bool ReadU16LE(std::uint16_t* value) { return Read(2, value, LoadU16LE); }
    bool ReadU32LE(std::uint32_t* value) { return Read(4, value, LoadU32LE); }
    bool ReadU64LE(std::uint64_t* value) { return Read(8, value, LoadU64LE); }
    // The next count bytes, where they stand in the span.
    bool Take(std::size_t count, const unsigned char** bytes) {
        if (count > Remaining())
            return false;
        *bytes = m_data + m_at;
        m_at += count;
        return true;
    }
    std::size_t Remaining() const { return m_size - m_at; }

private:
    template <typename T> bool Read(std::size_t count, T* value, T (*load)(const unsigned char*)) {
        const unsigned char* bytes = nullptr;
        if (!Take(count, &bytes))
            return false;
        *value = load(bytes);
        return true;
    }

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Builds a record in memory, field by field, little-endian.
class ByteWriter {
public:
    void U8(std::uint8_t value) { m_bytes.push_back(value); }
    void U16LE(std::uint16_t value) {
        U8(static_cast<std::uint8_t>(value));
        U8(static_cast<std::uint8_t>(value >> 8));
    }
    void U32LE(std::uint32_t value) {
        U16LE(static_cast<std::uint16_t>(value));
        U16LE(static_cast<std::uint16_t>(value >> 16));
    }
    void U64LE(std::uint64_t value) {
        U32LE(static_cast<std::uint32_t>(value));
        U32LE(static_cast<std::uint32_t>(value >> 32));
    }
    void Append(const unsigned char* bytes, std::size_t count) {
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
    }
    void Append(const ByteWriter& other) { Append(other.m_bytes.data(), other.m_bytes.size()); }

    const unsigned char* Data() const { return m_bytes.data(); }
    std::size_t Size() const { return m_bytes.size(); }
    const std::vector<unsigned char>& Bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};
