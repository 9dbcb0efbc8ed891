// Repaired 7z: a new archive with every file entry the 7z scan reports and its decoded data, stored
// with the Copy method, and the archive's directory entries, with the names, attributes, times and
// CRCs that the archive's own header database gives them. The scan decodes without testing CRCs, so
// an entry whose data was damaged keeps the CRC of its undamaged data and fails the archiver's test
// in the repaired archive as it would in the damaged one; an entry without a CRC gets the CRC of
// what was decoded.
#include "SevenZDatabase.h"
#include "SevenZOpen.h"
#include "SevenZipBuilder.h"

#include "platform/core/CFile.h"
#include "platform/core/NativePath.h"

#include <7zCrc.h>
#include <7zFile.h>
#include <optional>

namespace {

// The archive's header database, read again for what the scan does not report.
class HeaderDatabase {
public:
    explicit HeaderDatabase(const std::string& path) {
        SevenZInitDatabase(&m_db);
        FileInStream_CreateVTable(&m_archive);
        LookToRead_CreateVTable(&m_look, False);
        m_archive.file.file = platform::OpenRegularFileStream(platform::FromNativePath(path));
        if (!m_archive.file.file)
            return;
        m_fileOpen = true;
        m_look.realStream = &m_archive.s;
        LookToRead_Init(&m_look);
        CrcGenerateTable();
        m_open = SevenZOpenArchive(&m_db, &m_look.s, &m_allocMain, &m_allocTemp) == SZ_OK;
    }
    ~HeaderDatabase() {
        SevenZFreeDatabase(&m_db, &m_allocMain);
        if (m_fileOpen)
            File_Close(&m_archive.file);
    }
    HeaderDatabase(const HeaderDatabase&) = delete;
    HeaderDatabase& operator=(const HeaderDatabase&) = delete;

    bool Has(LONGLONG index) const { return m_open && index >= 0 && index < m_db.Tables.NumFiles; }
    UInt32 Count() const { return m_open ? m_db.Tables.NumFiles : 0; }
    const SevenZFileItem& Item(UInt32 index) const { return m_db.Tables.Files[index]; }

    // The entry as the archive stores it; no name when the database holds none.
    SevenZipBuilderItem Describe(UInt32 index) const {
        SevenZipBuilderItem item;
        const SevenZFileItem& f = Item(index);
        if (const UInt32 units = SevenZGetEntryName(&m_db, index, nullptr); units > 0) {
            std::u16string name(units, u'\0');
            SevenZGetEntryName(&m_db, index, reinterpret_cast<UInt16*>(name.data()));
            name.resize(units - 1);
            item.name = name;
        }
        item.isDirectory = f.IsDir != 0;
        item.hasAttributes = f.AttribDefined != 0;
        item.attributes = f.Attrib;
        item.hasModified = f.MTimeDefined != 0;
        item.modified = f.MTime;
        item.crc = StatedCrc(index);
        return item;
    }

private:
    // The CRC the header states for an entry's data: its own, or that of a folder holding only it.
    std::optional<std::uint32_t> StatedCrc(UInt32 index) const {
        const SevenZFileItem& f = Item(index);
        if (f.CrcDefined)
            return f.Crc;
        const UInt32 folder = m_db.FileFolder ? m_db.FileFolder[index] : kNoFolder;
        if (!f.HasStream || folder == kNoFolder)
            return std::nullopt;
        const SevenZFolder& info = m_db.Tables.Folders[folder];
        if (info.NumUnpackStreams != 1 || !info.UnpackCRCDefined)
            return std::nullopt;
        return info.UnpackCRC;
    }

    SevenZDatabase m_db{};
    CFileInStream m_archive{};
    CLookToRead m_look{};
    ISzAlloc m_allocMain = SevenZHeapAllocator();
    ISzAlloc m_allocTemp = SevenZHeapAllocator();
    bool m_fileOpen = false;
    bool m_open = false;
};

std::u16string ToUtf16WithSlashes(const CString& name) {
    std::u16string out;
    for (wchar_t c : name.Str()) {
        if (c == L'\\') {
            out += u'/';
        } else if (static_cast<std::uint32_t>(c) >= 0x10000) {
            const std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

class SevenZipRepairWriter : public RepairWriter {
public:
    SevenZipRepairWriter(const std::string* scannedPath, RepairOutput* output)
        : RepairWriter(scannedPath, output), m_scannedPath(scannedPath) {}

protected:
    bool WriteEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) override {
        if (where.decodedSize > 0 && !where.decodedData)
            return false;
        SevenZipBuilderItem item;
        if (Database().Has(where.entryIndex))
            item = Database().Describe(static_cast<UInt32>(where.entryIndex));
        if (item.name.empty())
            item.name = ToUtf16WithSlashes(entry.m_strFileName);
        Builder().AddFile(item, where.decodedData, static_cast<std::uint64_t>(where.decodedSize));
        return true;
    }

    void WriteClosing() override {
        if (!m_builder)
            return; // nothing was listed: the archive is not kept
        for (UInt32 i = 0; i < Database().Count(); ++i) {
            if (Database().Item(i).IsDir) {
                const SevenZipBuilderItem item = Database().Describe(i);
                if (!item.name.empty())
                    m_builder->AddDirectory(item);
            }
        }
        m_builder->Finish();
    }

private:
    HeaderDatabase& Database() {
        if (!m_database)
            m_database.emplace(*m_scannedPath);
        return *m_database;
    }
    SevenZipBuilder& Builder() {
        if (!m_builder)
            m_builder.emplace(Output());
        return *m_builder;
    }

    const std::string* m_scannedPath;
    std::optional<HeaderDatabase> m_database;
    std::optional<SevenZipBuilder> m_builder;
};

} // namespace

std::unique_ptr<RepairWriter> MakeSevenZipRepairWriter(const std::string* scannedPath, RepairOutput* output) {
    return std::make_unique<SevenZipRepairWriter>(scannedPath, output);
}
