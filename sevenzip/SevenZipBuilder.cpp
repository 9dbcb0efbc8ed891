#include "SevenZipBuilder.h"

#include "SevenZFormat.h"
#include "engines/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace {

using namespace sevenz_format;

// The 7z variable-length number: as many leading one bits in the first byte as bytes follow.
void PutNumber(ByteWriter& out, std::uint64_t value) {
    unsigned char first = 0;
    unsigned char mask = 0x80;
    int extra = 0;
    for (; extra < 8; ++extra) {
        if (value < (std::uint64_t{1} << (7 * (extra + 1)))) {
            first |= static_cast<unsigned char>(value >> (8 * extra));
            break;
        }
        first |= mask;
        mask >>= 1;
    }
    out.U8(first);
    for (; extra > 0; --extra) {
        out.U8(static_cast<unsigned char>(value));
        value >>= 8;
    }
}

// A property ID: a number like any other.
void PutId(ByteWriter& out, PropertyId id) {
    PutNumber(out, id);
}

// One bit per item, the first item in the top bit of the first byte.
void PutBits(ByteWriter& out, const std::vector<bool>& bits) {
    unsigned char b = 0;
    int used = 0;
    for (bool bit : bits) {
        b = static_cast<unsigned char>(b | (bit ? 0x80 >> used : 0));
        if (++used == 8) {
            out.U8(b);
            b = 0;
            used = 0;
        }
    }
    if (used)
        out.U8(b);
}

// A property of the files info: its ID, its size and its bytes.
void PutProperty(ByteWriter& out, PropertyId id, const ByteWriter& body) {
    PutId(out, id);
    PutNumber(out, body.Size());
    out.Append(body);
}

// A bit vector as the header writes one: 1 when every item is defined, else 0 and the bits; then the
// "not external" byte.
void PutDefinedVector(ByteWriter& out, const std::vector<bool>& defined) {
    const bool all = std::all_of(defined.begin(), defined.end(), [](bool d) { return d; });
    out.U8(all ? 1 : 0);
    if (!all)
        PutBits(out, defined);
    out.U8(0);
}

} // namespace

SevenZipBuilder::SevenZipBuilder(RepairOutput& output) : m_output(output) {
    const unsigned char placeholder[kSignatureHeaderSize] = {};
    m_output.Write(placeholder, sizeof placeholder);
}

void SevenZipBuilder::AddFile(const SevenZipBuilderItem& item, const unsigned char* data,
                              std::uint64_t size) {
    uLong running = crc32(0, nullptr, 0);
    for (std::uint64_t done = 0; done < size;) {
        const auto n = static_cast<uInt>(std::min<std::uint64_t>(size - done, 1u << 30));
        if (!item.crc)
            running = crc32(running, data + done, n);
        m_output.Write(data + done, n);
        done += n;
    }
    m_packedBytes += size;
    const std::uint32_t crc = item.crc.value_or(static_cast<std::uint32_t>(running));
    m_items.push_back({item, size > 0 || crc != 0, size, crc});
    m_items.back().info.isDirectory = false;
}

void SevenZipBuilder::AddDirectory(const SevenZipBuilderItem& item) {
    m_items.push_back({item, false, 0, 0});
    m_items.back().info.isDirectory = true;
}

void SevenZipBuilder::Finish() {
    std::vector<const Item*> streams;
    for (const Item& item : m_items)
        if (item.hasStream)
            streams.push_back(&item);

    ByteWriter header;
    PutId(header, kHeader);
    if (!streams.empty())
        PutStreamsInfo(header, streams);
    if (!m_items.empty())
        PutFilesInfo(header, streams.size());
    PutId(header, kEnd);
    m_output.Write(header.Data(), header.Size());
    PatchSignatureHeader(header);
}

// The packed streams right after the signature header, one folder of one Copy coder for each.
void SevenZipBuilder::PutStreamsInfo(ByteWriter& header, const std::vector<const Item*>& streams) const {
    PutId(header, kMainStreamsInfo);
    PutId(header, kPackInfo);
    PutNumber(header, 0); // the packed streams start right after the signature header
    PutNumber(header, streams.size());
    PutId(header, kSize);
    for (const Item* s : streams)
        PutNumber(header, s->size);
    PutId(header, kEnd);

    PutId(header, kUnPackInfo);
    PutId(header, kFolder);
    PutNumber(header, streams.size());
    header.U8(0); // not external
    for (std::size_t i = 0; i < streams.size(); ++i) {
        PutNumber(header, 1);       // one coder
        header.U8(1 & kIdSizeMask); // a one-byte method ID, one stream in and out, no properties
        header.U8(kCopyMethodId);
    }
    PutId(header, kCodersUnPackSize);
    for (const Item* s : streams)
        PutNumber(header, s->size);
    PutId(header, kEnd);

    // The file CRCs go with the substreams, one file per folder: the archiver tests a file's data
    // against these, and never against a folder's CRC.
    PutId(header, kSubStreamsInfo);
    PutId(header, kCRC);
    header.U8(1); // all defined
    for (const Item* s : streams)
        header.U32LE(s->crc);
    PutId(header, kEnd);
    PutId(header, kEnd);
}

void SevenZipBuilder::PutFilesInfo(ByteWriter& header, std::size_t streamCount) const {
    PutId(header, kFilesInfo);
    PutNumber(header, m_items.size());
    if (streamCount != m_items.size())
        PutEmptyVectors(header);
    PutNames(header);
    PutTimesAndAttributes(header);
    PutId(header, kEnd);
}

// Which items have no stream, and which of those are empty files rather than folders (only when any is).
void SevenZipBuilder::PutEmptyVectors(ByteWriter& header) const {
    std::vector<bool> emptyStream;
    std::vector<bool> emptyFile;
    for (const Item& item : m_items) {
        emptyStream.push_back(!item.hasStream);
        if (!item.hasStream)
            emptyFile.push_back(!item.info.isDirectory);
    }
    ByteWriter bits;
    PutBits(bits, emptyStream);
    PutProperty(header, kEmptyStream, bits);
    if (std::find(emptyFile.begin(), emptyFile.end(), true) != emptyFile.end()) {
        ByteWriter fileBits;
        PutBits(fileBits, emptyFile);
        PutProperty(header, kEmptyFile, fileBits);
    }
}

// Every name in UTF-16LE with its terminating zero.
void SevenZipBuilder::PutNames(ByteWriter& header) const {
    ByteWriter names;
    names.U8(0); // not external
    for (const Item& item : m_items) {
        for (char16_t c : item.info.name)
            names.U16LE(c);
        names.U16LE(0);
    }
    PutProperty(header, kName, names);
}

// Modification times and attributes, when any item has them; a folder always has its attribute.
void SevenZipBuilder::PutTimesAndAttributes(ByteWriter& header) const {
    std::vector<bool> timed;
    std::vector<bool> attributed;
    for (const Item& item : m_items) {
        timed.push_back(item.info.hasModified);
        attributed.push_back(item.info.hasAttributes || item.info.isDirectory);
    }
    if (std::find(timed.begin(), timed.end(), true) != timed.end()) {
        ByteWriter times;
        PutDefinedVector(times, timed);
        for (const Item& item : m_items)
            if (item.info.hasModified)
                times.U64LE(item.info.modified);
        PutProperty(header, kMTime, times);
    }
    if (std::find(attributed.begin(), attributed.end(), true) != attributed.end()) {
        ByteWriter attributes;
        PutDefinedVector(attributes, attributed);
        for (const Item& item : m_items) {
            if (item.info.hasAttributes)
                attributes.U32LE(item.info.attributes | (item.info.isDirectory ? kAttributeDirectory : 0));
            else if (item.info.isDirectory)
                attributes.U32LE(kAttributeDirectory);
        }
        PutProperty(header, kWinAttributes, attributes);
    }
}

// The signature header in place of its placeholder: the header database follows the packed streams.
void SevenZipBuilder::PatchSignatureHeader(const ByteWriter& header) {
    unsigned char start[kSignatureHeaderSize] = {};
    std::memcpy(start, kSignature, sizeof kSignature);
    start[kVersionAt] = kVersionMajor;
    start[kVersionAt + 1] = kVersionMinor;
    StoreU64LE(start + kNextHeaderOffsetAt, m_packedBytes);
    StoreU64LE(start + kNextHeaderSizeAt, header.Size());
    StoreU32LE(start + kNextHeaderCrcAt,
               static_cast<std::uint32_t>(crc32(0, header.Data(), static_cast<uInt>(header.Size()))));
    StoreU32LE(
        start + kStartHeaderCrcAt,
        static_cast<std::uint32_t>(crc32(0, start + kNextHeaderOffsetAt,
                                         static_cast<uInt>(kSignatureHeaderSize - kNextHeaderOffsetAt))));
    m_output.Patch(0, start, sizeof start);
}
