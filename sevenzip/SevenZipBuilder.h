// Writes a new 7z archive whose entries are stored with the Copy method: the signature header with
// its CRCs, the packed streams (one folder per file with data) and a plain header database with the
// names, empty-stream and empty-file vectors, modification times and attributes.
//
// Each file's CRC is the one its item states, when it states one, so that data which differs from
// what the CRC was computed over fails the archiver's test; otherwise the CRC of the data written.
#pragma once

#include "engines/Repair.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ByteWriter;

struct SevenZipBuilderItem {
    std::u16string name; // '/' between folder levels
    bool isDirectory = false;
    bool hasAttributes = false;
    std::uint32_t attributes = 0;
    bool hasModified = false;
    std::uint64_t modified = 0;       // FILETIME: 100 ns units since 1601
    std::optional<std::uint32_t> crc; // a file's CRC as its source states it
};

class SevenZipBuilder {
public:
    // Writes the placeholder of the signature header; Finish fills it in.
    explicit SevenZipBuilder(RepairOutput& output);

    // A file entry with its data. Empty data makes an empty file without a stream, unless the item
    // states a CRC that is not the CRC of no data: then a stream of 0 bytes carries it.
    void AddFile(const SevenZipBuilderItem& item, const unsigned char* data, std::uint64_t size);
    void AddDirectory(const SevenZipBuilderItem& item);
    std::size_t ItemCount() const { return m_items.size(); }
    // Writes the header database and the signature header.
    void Finish();

private:
    struct Item {
        SevenZipBuilderItem info;
        bool hasStream;
        std::uint64_t size;
        std::uint32_t crc;
    };
    void PutStreamsInfo(ByteWriter& header, const std::vector<const Item*>& streams) const;
    void PutFilesInfo(ByteWriter& header, std::size_t streamCount) const;
    void PutEmptyVectors(ByteWriter& header) const;
    void PutNames(ByteWriter& header) const;
    void PutTimesAndAttributes(ByteWriter& header) const;
    void PatchSignatureHeader(const ByteWriter& header);

    RepairOutput& m_output;
    std::uint64_t m_packedBytes = 0;
    std::vector<Item> m_items;
};
