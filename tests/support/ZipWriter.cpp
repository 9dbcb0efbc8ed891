/*
 * Writes ZIP local entries byte by byte in little-endian order and checks whole archives against
 * the ZIP layout. A Reader gives bounded little-endian reads, and FindDirectory uses it to find
 * the central directory from the end record, or from the ZIP64 end record when the end record
 * holds a marker value. ZipLayoutProblem and ZipExtraFieldProblem then walk the central headers in
 * order, each following its local header. Both return the first problem they meet as text, and an
 * empty string when there is none.
 */
#include "ZipWriter.h"

#include <algorithm>
#include <zlib.h>

namespace testing_support {

// Low byte first, as ZIP stores numbers: 0x0403 appends 03 then 04.
void AppendU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// Built from two 16-bit halves, so 0x04034b50 appends 50 4b 03 04, the bytes "PK\3\4".
void AppendU32(Bytes& out, std::uint32_t v) {
    AppendU16(out, static_cast<std::uint16_t>(v));
    AppendU16(out, static_cast<std::uint16_t>(v >> 16));
}

void AppendU64(Bytes& out, std::uint64_t v) {
    AppendU32(out, static_cast<std::uint32_t>(v));
    AppendU32(out, static_cast<std::uint32_t>(v >> 32));
}

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
void Append(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

// Lays out the 30-byte local header and then the name, extra field and data; a negative header
// size falls back to the data's length, and any size is cut to its low 32 bits by the cast.
Bytes ZipEntryBytes(const ZipLocalEntry& e) {
    Bytes out;
    AppendU32(out, 0x04034b50);
    AppendU16(out, e.version);
    AppendU16(out, e.flags);
    AppendU16(out, 0); // stored
    // The two zeros are the header's time and date.
    AppendU16(out, 0);
    AppendU16(out, 0);
    // The CRC is always taken over the data, even when the header sizes are set to other values.
    AppendU32(out, static_cast<std::uint32_t>(crc32(0, e.data.data(), static_cast<uInt>(e.data.size()))));
    AppendU32(out, static_cast<std::uint32_t>(e.headerCompressed >= 0 ? e.headerCompressed : e.data.size()));
    AppendU32(out,
              static_cast<std::uint32_t>(e.headerUncompressed >= 0 ? e.headerUncompressed : e.data.size()));
    AppendU16(out, static_cast<std::uint16_t>(e.name.size()));
    AppendU16(out, static_cast<std::uint16_t>(e.extra.size()));
    Append(out, e.name);
    Append(out, e.extra);
    Append(out, e.data);
    // A 16-byte descriptor: signature, a CRC of 0 (not the data's), then the two 32-bit sizes.
    if (e.descriptor) {
        AppendU32(out, 0x08074b50);
        AppendU32(out, 0);
        AppendU32(out, e.descriptorCompressed);
        AppendU32(out, e.descriptorUncompressed);
    }
    return out;
}

Bytes WithoutCentralDirectory(const Bytes& zip) {
    const Bytes central = {'P', 'K', 1, 2};
    // With no central header signature, std::search returns end and the whole archive is kept.
    return Bytes(zip.begin(), std::search(zip.begin(), zip.end(), central.begin(), central.end()));
}

namespace {

// Little-endian reads that never leave the bytes: what lies beyond them reads as 0.
struct Reader {
    const Bytes& bytes;
    // Builds the value from the highest byte down, so bytes 50 4b 03 04 at `at` give 0x04034b50; a
    // read past the end gives zeros instead of leaving the vector.
    std::uint64_t U(std::size_t at, int count) const {
        std::uint64_t value = 0;
        for (int k = count - 1; k >= 0; --k)
            value = (value << 8) | (at + k < bytes.size() ? bytes[at + k] : 0);
        return value;
    }
    std::uint64_t U16(std::size_t at) const { return U(at, 2); }
    std::uint64_t U32(std::size_t at) const { return U(at, 4); }
    std::uint64_t U64(std::size_t at) const { return U(at, 8); }
    // The data of the first extra block of id 1 in [from, to), or to when there is none.
    std::size_t Zip64Block(std::size_t from, std::size_t to) const {
        // Steps from header to header by 4 plus each block's size, and stops when a block's header
        // would cross `to`.
        for (std::size_t b = from; b + 4 <= to; b += 4 + U16(b + 2))
            if (U16(b) == 1)
                return b + 4;
        return to;
    }
    // True when [from, to) is extra blocks back to back, each with its header and all its data in it.
    bool WholeBlocks(std::size_t from, std::size_t to) const {
        std::size_t b = from;
        // Moves on only while a header fits and its data fits in the rest; in a 10-byte field, one
        // block of 6 data bytes ends at 10 (true), one of 7 stops at 0 (false). An empty field is
        // whole.
        while (to - b >= 4 && U16(b + 2) <= to - b - 4)
            b += 4 + U16(b + 2);
        return b == to;
    }
};

// Where the end records put the central directory.
struct Directory {
    std::string problem; // empty when the end records are sound
    // The central directory's entry count, start and length.
    std::uint64_t count = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::size_t end = 0; // where the end records begin
};

Directory FindDirectory(const Reader& r) {
    const Bytes& zip = r.bytes;
    // Only an end record in the last 22 bytes is found, so an archive with a comment after it is
    // reported here.
    if (zip.size() < 22 || r.U32(zip.size() - 22) != 0x06054b50)
        return {"no end record in the last 22 bytes"};
    Directory d;
    const std::size_t end = zip.size() - 22;
    d.count = r.U16(end + 10);
    d.size = r.U32(end + 12);
    d.offset = r.U32(end + 16);
    d.end = end;
    // Any field at its all-ones marker sends the reader to the ZIP64 end record, which the 20-byte
    // locator right before the end record must point to. The check that the 56-byte record ends at
    // the locator also fails when end is under 20: locator then wraps to a huge value whose reads
    // give 0.
    if (d.count == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF) {
        const std::size_t locator = end - 20;
        const std::uint64_t zip64End = r.U64(locator + 8);
        if (r.U32(locator) != 0x07064b50 || r.U32(zip64End) != 0x06064b50 || zip64End + 56 != locator)
            return {"no ZIP64 end record and locator before the end record"};
        d.count = r.U64(zip64End + 32);
        d.size = r.U64(zip64End + 40);
        d.offset = r.U64(zip64End + 48);
        d.end = zip64End;
    }
    // No gap is allowed between the directory and the end records; d.end is the ZIP64 record's
    // start when there is one.
    if (d.offset + d.size != d.end)
        return {"the central directory does not end where the end records begin"};
    return d;
}

} // namespace

// `local` is where the next local header must begin; it starts at 0, so the first entry must open
// the archive.
std::string ZipLayoutProblem(const Bytes& zip) {
    const Reader r{zip};
    const Directory d = FindDirectory(r);
    if (!d.problem.empty())
        return d.problem;
    const std::uint64_t count = d.count;
    const std::uint64_t directory = d.offset;
    const std::uint64_t directorySize = d.size;
    const std::size_t directoryEnd = d.end;

    std::uint64_t local = 0;
    std::uint64_t p = directory;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::string entry = "entry " + std::to_string(k) + ": ";
        if (r.U32(p) != 0x02014b50)
            return entry + "no central header";
        const std::uint64_t flags = r.U16(p + 8);
        std::uint64_t compressed = r.U32(p + 20);
        std::uint64_t uncompressed = r.U32(p + 24);
        const std::uint64_t nameLength = r.U16(p + 28);
        const std::uint64_t extraLength = r.U16(p + 30);
        if (p + 46 + nameLength + extraLength > directoryEnd)
            return entry + "the central header runs past the central directory";
        std::uint64_t offset = r.U32(p + 42);
        std::size_t field = r.Zip64Block(p + 46 + nameLength, p + 46 + nameLength + extraLength);
        // The ZIP64 block holds only the fields left at the marker, 8 bytes each, in this order.
        for (std::uint64_t* value : {&uncompressed, &compressed, &offset}) {
            if (*value == 0xFFFFFFFF) {
                *value = r.U64(field);
                field += 8;
            }
        }
        // Each entry must start exactly where the previous one, with its descriptor, ended.
        if (offset != local)
            return entry + "its local header is at " + std::to_string(offset) +
                   ", the bytes before it end at " + std::to_string(local);
        if (r.U32(local) != 0x04034b50)
            return entry + "no local header";
        const std::uint64_t localName = r.U16(local + 26);
        const std::uint64_t localExtra = r.U16(local + 28);
        if (local + 30 + localName + localExtra > directory)
            return entry + "the local header runs into the central directory";
        if (localName != nameLength || !std::equal(zip.begin() + static_cast<long>(p + 46),
                                                   zip.begin() + static_cast<long>(p + 46 + nameLength),
                                                   zip.begin() + static_cast<long>(local + 30)))
            return entry + "the local name is not the central one";
        const std::uint64_t dataStart = local + 30 + localName + localExtra;
        // Written as a subtraction to avoid overflow; the check above keeps dataStart at most
        // directory.
        if (compressed > directory - dataStart)
            return entry + "the data runs into the central directory";
        const std::uint64_t dataEnd = dataStart + compressed;
        local = dataEnd;
        // The descriptor's signature is optional. The sizes follow its CRC: 12 bytes after any
        // signature, or 20 with 8-byte sizes. Example: 32-bit sizes without a signature move
        // `local` 12 bytes past the data.
        if (flags & 8) {
            // Sizes of 8 bytes when the local header has a ZIP64 block.
            const std::size_t localExtraStart = static_cast<std::size_t>(offset + 30 + localName);
            const bool wide =
                r.Zip64Block(localExtraStart, localExtraStart + localExtra) != localExtraStart + localExtra;
            const std::uint64_t signature = r.U32(dataEnd) == 0x08074b50 ? 4 : 0;
            const std::uint64_t described =
                wide ? r.U64(dataEnd + signature + 4) : r.U32(dataEnd + signature + 4);
            if (described != compressed)
                return entry + "its data descriptor gives another compressed size";
            local = dataEnd + signature + (wide ? 20 : 12);
        }
        // The next central header follows the 46 fixed bytes, the name, the extra field and the
        // comment, whose length is at +32.
        p += 46 + nameLength + extraLength + r.U16(p + 32);
    }
    // Leftover bytes between the last entry and the directory are reported, as are headers that
    // stop short of the directory's stated size or run past it.
    if (local != directory)
        return "the entries end at " + std::to_string(local) + ", the central directory starts at " +
               std::to_string(directory);
    if (p != directory + directorySize)
        return "the central headers do not fill the central directory";
    return {};
}

// Walks the same central headers without requiring entries to be back to back, and checks the
// shape of each central and local extra field.
std::string ZipExtraFieldProblem(const Bytes& zip) {
    const Reader r{zip};
    const Directory d = FindDirectory(r);
    if (!d.problem.empty())
        return d.problem;
    std::uint64_t p = d.offset;
    for (std::uint64_t k = 0; k < d.count; ++k) {
        const std::string entry = "entry " + std::to_string(k) + ": ";
        if (r.U32(p) != 0x02014b50)
            return entry + "no central header";
        const std::uint64_t nameLength = r.U16(p + 28);
        const std::uint64_t extraLength = r.U16(p + 30);
        const std::size_t field = static_cast<std::size_t>(p + 46 + nameLength);
        if (field + extraLength > d.end)
            return entry + "the central header runs past the central directory";
        if (!r.WholeBlocks(field, field + extraLength))
            return entry + "its central extra field is not whole blocks";
        std::uint64_t offset = r.U32(p + 42);
        if (offset == 0xFFFFFFFF) {
            // The offset comes last in the ZIP64 block, after the sizes that hold the marker.
            std::size_t at = r.Zip64Block(field, field + extraLength);
            // The uncompressed size (+24) and compressed size (+20) each take 8 bytes of the block
            // when at the marker; with both at the marker the offset is at the block's data plus
            // 16.
            for (const std::size_t size : {std::size_t{24}, std::size_t{20}})
                at += r.U32(p + size) == 0xFFFFFFFF ? 8 : 0;
            offset = r.U64(at);
        }
        // The 30-byte local header must fit before the central directory.
        if (offset + 30 > d.offset || r.U32(offset) != 0x04034b50)
            return entry + "no local header";
        // The local extra field starts after the 30-byte header and the local name, whose length
        // is at +26.
        const std::size_t localField = static_cast<std::size_t>(offset + 30 + r.U16(offset + 26));
        const std::uint64_t localExtra = r.U16(offset + 28);
        if (localField + localExtra > d.offset)
            return entry + "the local header runs into the central directory";
        if (!r.WholeBlocks(localField, localField + localExtra))
            return entry + "its local extra field is not whole blocks";
        p += 46 + nameLength + extraLength + r.U16(p + 32);
    }
    return {};
}

} // namespace testing_support
