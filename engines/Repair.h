// Writing a repaired archive from what a scan reports.
//
// A repair writer watches a scan: the engine reports each entry with where it lies in the archive it
// walks, and the writer copies that entry into the new archive at once, so the new archive holds
// exactly the entries the scan lists. After the scan, Finish writes what closes the archive (central
// directory, end blocks, header database).
#pragma once

#include "EngineFrame.h"

#include <memory>
#include <string>
#include <vector>

// Where a repaired archive goes: a file, or a gzip stream into a file.
class RepairOutput {
public:
    virtual ~RepairOutput() = default;
    // Both throw CFileException when the output cannot be written.
    virtual void Write(const void* data, std::size_t size) = 0;
    // Rewrites bytes already written (the 7z start header); only a plain file can.
    virtual void Patch(LONGLONG offset, const void* data, std::size_t size);
    virtual void Finish() {}
};

class FileRepairOutput : public RepairOutput {
public:
    explicit FileRepairOutput(CFile* file) : m_file(file) {}
    void Write(const void* data, std::size_t size) override;
    void Patch(LONGLONG offset, const void* data, std::size_t size) override;

private:
    CFile* m_file;
};

// Gathers small writes into blocks before passing them on, so that each header and each short stretch
// of data is not a write of its own; a write as large as the block goes on at once. Flush passes on
// what is held; Finish flushes, then finishes the output written to.
class BufferedRepairOutput : public RepairOutput {
public:
    explicit BufferedRepairOutput(RepairOutput* next, std::size_t capacity = kScanChunk);
    void Write(const void* data, std::size_t size) override;
    void Finish() override;
    void Flush();

private:
    RepairOutput* m_next;
    std::vector<unsigned char> m_held;
    std::size_t m_capacity;
};

// Compresses what is written into a gzip member.
class GzipRepairOutput : public RepairOutput {
public:
    explicit GzipRepairOutput(RepairOutput* next);
    ~GzipRepairOutput() override;
    void Write(const void* data, std::size_t size) override;
    void Finish() override;

private:
    void Deflate(int flush);
    RepairOutput* m_next;
    struct State;
    std::unique_ptr<State> m_state;
};

class RepairWriter : public RecoveredEntryObserver {
public:
    // scannedPath names the file the engine walks (for TAR.GZ the decompressed TAR); it is read
    // when the first entry arrives, so it may be filled in after the writer is made.
    RepairWriter(const std::string* scannedPath, RepairOutput* output)
        : m_scannedPath(scannedPath), m_output(output) {}

    void OnRecoveredEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) final;
    // Writes what closes the archive. Throws CFileException when the output could not be written,
    // now or while the entries were copied.
    void Finish();

    long long EntriesWritten() const { return m_entriesWritten; }
    long long EntriesLeftOut() const { return m_entriesLeftOut; }

protected:
    // Copies one entry; returns false when it cannot be copied whole (its data is cut off).
    virtual bool WriteEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) = 0;
    virtual void WriteClosing() = 0;

    // The archive the engine walks, opened read-only on first use.
    CFile& Source();
    LONGLONG SourceLength();
    // Copies [offset, offset + size) of the source to the output; false, with nothing written, when
    // the source ends first.
    bool CopyFromSource(LONGLONG offset, LONGLONG size);
    bool ReadFromSource(LONGLONG offset, void* buffer, std::size_t size);
    void Write(const void* data, std::size_t size);
    RepairOutput& Output() { return *m_output; }
    LONGLONG OutputPosition() const { return m_outputPosition; }

private:
    const std::string* m_scannedPath;
    RepairOutput* m_output;
    CFile m_source;
    LONGLONG m_sourceLength = -1;
    LONGLONG m_outputPosition = 0;
    long long m_entriesWritten = 0;
    long long m_entriesLeftOut = 0;
    bool m_failed = false;
    CFileException m_failure;
};

std::unique_ptr<RepairWriter> MakeZipRepairWriter(const std::string* scannedPath, RepairOutput* output);
std::unique_ptr<RepairWriter> MakeRarRepairWriter(const std::string* scannedPath, RepairOutput* output);
std::unique_ptr<RepairWriter> MakeTarRepairWriter(const std::string* scannedPath, RepairOutput* output);
// In the 7z code, which reads the archive's header database again.
std::unique_ptr<RepairWriter> MakeSevenZipRepairWriter(const std::string* scannedPath, RepairOutput* output);
