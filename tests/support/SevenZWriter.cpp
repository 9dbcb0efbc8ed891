/*
 * Writes 7z archives by hand. SevenZBytes accumulates header fields in the format's own encodings,
 * and StoredSevenZHeader uses it to describe entries held in one stored (copy) folder.
 * SevenZArchiveBytes wraps packed data and a header in the 32-byte start header with its two CRCs.
 * StoredSevenZArchive joins these, concatenating file data in entry order to match the header's
 * substream sizes.
 */
#include "SevenZWriter.h"

#include <zlib.h>

namespace testing_support {

namespace {

void PutU32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutU64(Bytes& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Uses zlib's crc32 started from its own initial value, the same CRC-32 that 7z headers carry.
std::uint32_t Crc(const unsigned char* data, std::size_t size) {
    return static_cast<std::uint32_t>(::crc32(::crc32(0, nullptr, 0), data, static_cast<uInt>(size)));
}

// Decodes by lead byte alone: its high bits give the count of continuation bytes, and each
// continuation adds 6 bits. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9. A sequence cut
// short by the end of the string keeps the bits read so far.
std::vector<std::uint32_t> Utf8ToCodePoints(const std::string& utf8) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

} // namespace

// Picks the smallest n for which value fits in 7(n+1) bits. For example, 100 is the single byte
// 0x64, while 300 needs n = 1, giving first byte 0x80 | (300 >> 8) = 0x81 followed by 0x2C. Values
// of 2^56 and above take 0xFF and eight bytes.
SevenZBytes& SevenZBytes::Number(std::uint64_t value) {
    // n leading 1-bits in the first byte: n low-order bytes follow, the rest of the first byte is the
    // high part.
    for (int n = 0; n < 8; ++n) {
        if (value < (std::uint64_t{1} << (7 * (n + 1)))) {
            const auto high = static_cast<unsigned>(value >> (8 * n));
            // 0xFF00 >> n leaves n one-bits at the top of the low byte, for example 0x80 for n =
            // 1; the cast drops the rest.
            bytes.push_back(static_cast<unsigned char>((0xFF00 >> n) | high));
            for (int k = 0; k < n; ++k)
                bytes.push_back(static_cast<unsigned char>(value >> (8 * k)));
            return *this;
        }
    }
    bytes.push_back(0xFF);
    PutU64(bytes, value);
    return *this;
}

SevenZBytes& SevenZBytes::Raw(std::initializer_list<int> more) {
    for (int b : more)
        bytes.push_back(static_cast<unsigned char>(b));
    return *this;
}

SevenZBytes& SevenZBytes::U32(std::uint32_t value) {
    PutU32(bytes, value);
    return *this;
}

SevenZBytes& SevenZBytes::Append(const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

// Code points from U+10000 up become surrogate pairs, so U+1F600 gives D83D DE00, each unit
// written low byte first; other code points are a single 16-bit unit.
SevenZBytes& SevenZBytes::Name(const std::string& utf8) {
    for (std::uint32_t cp : Utf8ToCodePoints(utf8)) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            const auto hi = static_cast<std::uint16_t>(0xD800 | (cp >> 10));
            const auto lo = static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF));
            Raw({hi & 0xFF, hi >> 8, lo & 0xFF, lo >> 8});
        } else {
            Raw({static_cast<int>(cp & 0xFF), static_cast<int>(cp >> 8)});
        }
    }
    return Raw({0, 0});
}

// The next-header offset is packed.size() because the header is placed straight after the packed
// data. The start header's CRC covers the 20 tail bytes, and the tail itself carries the CRC of
// the header.
Bytes SevenZArchiveBytes(const Bytes& packed, const Bytes& nextHeader) {
    Bytes tail;
    PutU64(tail, packed.size());
    PutU64(tail, nextHeader.size());
    PutU32(tail, Crc(nextHeader.data(), nextHeader.size()));
    Bytes out = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    PutU32(out, Crc(tail.data(), tail.size()));
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), nextHeader.begin(), nextHeader.end());
    return out;
}

Bytes StoredSevenZHeader(const std::vector<SevenZTestEntry>& entries) {
    // Only non-folder entries with data get a substream; their sizes add up to the folder's single
    // packed and unpacked size.
    std::vector<const SevenZTestEntry*> withData;
    std::uint64_t total = 0;
    for (const auto& e : entries) {
        if (!e.data.empty() && !e.isDir) {
            withData.push_back(&e);
            total += e.data.size();
        }
    }
    SevenZBytes h;
    h.Raw({0x01}); // kHeader
    // With no data at all, the streams info is left out entirely.
    if (!withData.empty()) {
        h.Raw({0x04});                               // kMainStreamsInfo
        h.Raw({0x06}).Number(0).Number(1);           // kPackInfo: position 0, one packed stream
        h.Raw({0x09}).Number(total).Raw({0x00});     // kSize, kEnd
        h.Raw({0x07, 0x0B}).Number(1).Raw({0x00});   // kUnPackInfo, kFolder, one folder, inline
        h.Raw({0x01, 0x01, 0x00});                   // one simple coder, 1-byte ID 00 (copy)
        h.Raw({0x0C}).Number(total).Raw({0x00});     // kCodersUnPackSize, kEnd
        h.Raw({0x08, 0x0D}).Number(withData.size()); // kSubStreamsInfo, kNumUnPackStream
        // Sizes are written for all substreams but the last, which is the folder size minus the
        // others; data of 3, 5 and 7 bytes writes only 3 and 5.
        if (withData.size() > 1) {
            h.Raw({0x09}); // kSize: all but the last
            for (std::size_t i = 0; i + 1 < withData.size(); ++i)
                h.Number(withData[i]->data.size());
        }
        h.Raw({0x00, 0x00}); // end of substreams, end of streams info
    }
    h.Raw({0x05}).Number(entries.size()); // kFilesInfo

    // Bit vectors run most significant bit first: entry i sets 0x80 >> (i % 8) in byte i / 8, so
    // entry 9 sets 0x40 in byte 1.
    Bytes emptyStream((entries.size() + 7) / 8, 0);
    std::vector<bool> emptyFile;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].data.empty() || entries[i].isDir) {
            emptyStream[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
            // emptyFile is indexed among the empty-stream entries only, not among all entries, and
            // marks those that are files rather than folders.
            emptyFile.push_back(!entries[i].isDir);
        }
    }
    if (!emptyFile.empty()) {
        h.Raw({0x0E}).Number(emptyStream.size()).Append(emptyStream);
        Bytes bits((emptyFile.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < emptyFile.size(); ++i)
            if (emptyFile[i])
                bits[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
        h.Raw({0x0F}).Number(bits.size()).Append(bits);
    }
    SevenZBytes names;
    names.Raw({0x00}); // inline
    for (const auto& e : entries)
        names.Name(e.name);
    h.Raw({0x11}).Number(names.bytes.size()).Append(names);

    bool anyAttrib = false;
    for (const auto& e : entries)
        anyAttrib = anyAttrib || e.attrib.has_value();
    if (anyAttrib) {
        SevenZBytes attrs;
        Bytes defined((entries.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].attrib)
                defined[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
        // The leading zero says not every entry has attributes, so the defined bits follow. The
        // second zero says the values are inline: little-endian 32-bit words, for defined entries
        // only.
        attrs.Raw({0x00}).Append(defined).Raw({0x00});
        for (const auto& e : entries)
            if (e.attrib)
                attrs.U32(*e.attrib);
        h.Raw({0x15}).Number(attrs.bytes.size()).Append(attrs);
    }
    h.Raw({0x00, 0x00}); // end of the files block, end of the header
    return h.bytes;
}

Bytes StoredSevenZArchive(const std::vector<SevenZTestEntry>& entries) {
    Bytes packed;
    // Folder data is skipped here just as the header skips it, so the packed bytes and the header
    // sizes agree.
    for (const auto& e : entries)
        if (!e.isDir)
            packed.insert(packed.end(), e.data.begin(), e.data.end());
    return SevenZArchiveBytes(packed, StoredSevenZHeader(entries));
}

} // namespace testing_support
