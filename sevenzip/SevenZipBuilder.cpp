#include "SevenZipBuilder.h"

#include <zlib.h>

namespace {

constexpr unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::size_t kSignatureHeaderSize = 32;

enum PropertyId : unsigned char {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnPackInfo = 0x07,
    kSize = 0x09,
    kCRC = 0x0A,
    kFolder = 0x0B,
    kCodersUnPackSize = 0x0C,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kMTime = 0x14,
    kWinAttributes = 0x15,
};

constexpr std::uint32_t kDirectoryAttribute = 0x10;

class Buffer {
public:
    void Byte(unsigned char b) { m_bytes.push_back(b); }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Byte(static_cast<unsigned char>(v >> (8 * i)));
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i)
            Byte(static_cast<unsigned char>(v >> (8 * i)));
    }
    // The 7z variable-length number: as many leading one bits in the first byte as bytes follow.
    void Number(std::uint64_t value) {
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
        Byte(first);
        for (; extra > 0; --extra) {
            Byte(static_cast<unsigned char>(value));
            value >>= 8;
        }
    }
    void Bits(const std::vector<bool>& bits) {
        unsigned char b = 0;
        int used = 0;
        for (bool bit : bits) {
            b = static_cast<unsigned char>(b | (bit ? 0x80 >> used : 0));
            if (++used == 8) {
                Byte(b);
                b = 0;
                used = 0;
            }
        }
        if (used)
            Byte(b);
    }
    // A property: its id, its size and its bytes.
    void Property(unsigned char id, const Buffer& body) {
        Byte(id);
        Number(body.m_bytes.size());
        m_bytes.insert(m_bytes.end(), body.m_bytes.begin(), body.m_bytes.end());
    }
    const std::vector<unsigned char>& Data() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

} // namespace

SevenZipBuilder::SevenZipBuilder(RepairOutput& output) : m_output(output) {
    const unsigned char placeholder[kSignatureHeaderSize] = {};
    m_output.Write(placeholder, sizeof placeholder);
}

void SevenZipBuilder::AddFile(const SevenZipBuilderItem& item, const unsigned char* data, std::uint64_t size) {
    std::uint32_t crc = 0;
    if (size > 0) {
        uLong running = crc32(0, nullptr, 0);
        for (std::uint64_t done = 0; done < size;) {
            const auto n = static_cast<uInt>(std::min<std::uint64_t>(size - done, 1u << 30));
            running = crc32(running, data + done, n);
            m_output.Write(data + done, n);
            done += n;
        }
        crc = static_cast<std::uint32_t>(running);
        m_packedBytes += size;
    }
    m_items.push_back({item, size > 0, size, crc});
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

    Buffer header;
    header.Byte(kHeader);
    if (!streams.empty()) {
        header.Byte(kMainStreamsInfo);
        header.Byte(kPackInfo);
        header.Number(0); // the packed streams start right after the signature header
        header.Number(streams.size());
        header.Byte(kSize);
        for (const Item* s : streams)
            header.Number(s->size);
        header.Byte(kEnd);

        header.Byte(kUnPackInfo);
        header.Byte(kFolder);
        header.Number(streams.size());
        header.Byte(0); // not external
        for (std::size_t i = 0; i < streams.size(); ++i) {
            header.Number(1);  // one coder
            header.Byte(0x01); // a one-byte method id, one stream in and out, no properties
            header.Byte(0x00); // Copy
        }
        header.Byte(kCodersUnPackSize);
        for (const Item* s : streams)
            header.Number(s->size);
        header.Byte(kCRC);
        header.Byte(1); // all defined
        for (const Item* s : streams)
            header.U32(s->crc);
        header.Byte(kEnd);
        header.Byte(kEnd);
    }

    if (!m_items.empty()) {
        header.Byte(kFilesInfo);
        header.Number(m_items.size());

        std::vector<bool> emptyStream;
        std::vector<bool> emptyFile;
        for (const Item& item : m_items) {
            emptyStream.push_back(!item.hasStream);
            if (!item.hasStream)
                emptyFile.push_back(!item.info.isDirectory);
        }
        if (streams.size() != m_items.size()) {
            Buffer bits;
            bits.Bits(emptyStream);
            header.Property(kEmptyStream, bits);
            bool anyEmptyFile = false;
            for (bool b : emptyFile)
                anyEmptyFile = anyEmptyFile || b;
            if (anyEmptyFile) {
                Buffer fileBits;
                fileBits.Bits(emptyFile);
                header.Property(kEmptyFile, fileBits);
            }
        }

        Buffer names;
        names.Byte(0); // not external
        for (const Item& item : m_items) {
            for (char16_t c : item.info.name) {
                names.Byte(static_cast<unsigned char>(c));
                names.Byte(static_cast<unsigned char>(c >> 8));
            }
            names.Byte(0);
            names.Byte(0);
        }
        header.Property(kName, names);

        auto definedVector = [&](Buffer& body, auto defined) {
            std::vector<bool> bits;
            bool all = true;
            for (const Item& item : m_items) {
                bits.push_back(defined(item));
                all = all && bits.back();
            }
            body.Byte(all ? 1 : 0);
            if (!all)
                body.Bits(bits);
            body.Byte(0); // not external
        };
        bool anyTime = false;
        bool anyAttributes = false;
        for (const Item& item : m_items) {
            anyTime = anyTime || item.info.hasModified;
            anyAttributes = anyAttributes || item.info.hasAttributes || item.info.isDirectory;
        }
        if (anyTime) {
            Buffer times;
            definedVector(times, [](const Item& i) { return i.info.hasModified; });
            for (const Item& item : m_items)
                if (item.info.hasModified)
                    times.U64(item.info.modified);
            header.Property(kMTime, times);
        }
        if (anyAttributes) {
            Buffer attributes;
            definedVector(attributes, [](const Item& i) { return i.info.hasAttributes || i.info.isDirectory; });
            for (const Item& item : m_items) {
                if (item.info.hasAttributes)
                    attributes.U32(item.info.attributes | (item.info.isDirectory ? kDirectoryAttribute : 0));
                else if (item.info.isDirectory)
                    attributes.U32(kDirectoryAttribute);
            }
            header.Property(kWinAttributes, attributes);
        }
        header.Byte(kEnd);
    }
    header.Byte(kEnd);

    const std::vector<unsigned char>& bytes = header.Data();
    m_output.Write(bytes.data(), bytes.size());

    Buffer start;
    start.U64(m_packedBytes); // the header follows the packed streams
    start.U64(bytes.size());
    start.U32(static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));
    Buffer signature;
    for (unsigned char b : kSignature)
        signature.Byte(b);
    signature.Byte(0);
    signature.Byte(4);
    signature.U32(static_cast<std::uint32_t>(crc32(0, start.Data().data(), static_cast<uInt>(start.Data().size()))));
    std::vector<unsigned char> whole = signature.Data();
    whole.insert(whole.end(), start.Data().begin(), start.Data().end());
    m_output.Patch(0, whole.data(), whole.size());
}
