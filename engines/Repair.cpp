/*
 * Copies each entry a scan reports into a repaired archive and carries the written bytes to their
 * destination. RepairWriter hands every entry to its format's WriteEntry, counts entries written
 * and left out, and keeps the first output failure so that Finish throws it again instead of
 * writing closing blocks. The scanned archive is opened only when first read. Bytes go to a
 * RepairOutput: a plain file, or a buffering or gzip stage that passes them on to the next output.
 * Finish must run through the whole chain so that held and compressed bytes reach the file.
 */
#include "Repair.h"

#include <vector>
#include <zlib.h>

void RepairWriter::OnRecoveredEntry(const RecoveredFileInfo& entry, const RecoveredEntryLocation& where) {
    // A failed write is remembered and thrown again by Finish: an engine's catch-all must not take
    // it for damage in the archive.
    if (m_failed)
        return;
    // Only a CFileException is recorded. A false from WriteEntry counts the entry as left out and
    // lets the scan go on.
    try {
        if (WriteEntry(entry, where))
            ++m_entriesWritten;
        else
            ++m_entriesLeftOut;
    } catch (const CFileException& e) {
        m_failed = true;
        m_failure = e;
        throw;
    }
}

void RepairWriter::Finish() {
    // A stored failure skips WriteClosing, so a broken output never gets closing blocks.
    if (m_failed)
        throw m_failure;
    WriteClosing();
}

CFile& RepairWriter::Source() {
    // m_sourceLength stays -1 until this first open, which is why SourceLength goes through
    // Source.
    if (!m_source.IsOpen()) {
        CFileException error;
        if (!m_source.Open(platform::FromNativePath(*m_scannedPath), CFile::modeRead, &error))
            throw error;
        m_sourceLength = static_cast<LONGLONG>(m_source.GetLength());
    }
    return m_source;
}

LONGLONG RepairWriter::SourceLength() {
    Source();
    return m_sourceLength;
}

bool RepairWriter::ReadFromSource(LONGLONG offset, void* buffer, std::size_t size) {
    // A range running past the end returns false before anything is read.
    if (offset < 0 || offset + static_cast<LONGLONG>(size) > SourceLength())
        return false;
    Source().Seek(offset, CFile::begin);
    return Source().Read(buffer, static_cast<UINT>(size)) == size;
}

bool RepairWriter::CopyFromSource(LONGLONG offset, LONGLONG size) {
    if (offset < 0 || size < 0 || offset + size > SourceLength())
        return false;
    // The buffer holds at most kScanChunk bytes, so an entry of 2.5 chunks takes three reads. A
    // size of 0 reads and writes nothing.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<LONGLONG>(size, kScanChunk)));
    Source().Seek(offset, CFile::begin);
    for (LONGLONG done = 0; done < size;) {
        const auto n =
            static_cast<UINT>(std::min<LONGLONG>(size - done, static_cast<LONGLONG>(buffer.size())));
        if (Source().Read(buffer.data(), n) != n)
            throw CFileException(CFileException::endOfFile); // the archive shrank under us
        Write(buffer.data(), n);
        done += n;
    }
    return true;
}

void RepairWriter::Write(const void* data, std::size_t size) {
    m_output->Write(data, size);
    // Counts the bytes handed to the output before any compression, so for a gzip output it is a
    // position in the uncompressed archive.
    m_outputPosition += static_cast<LONGLONG>(size);
}

void FileRepairOutput::Write(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        // CFile::Write takes a UINT count, so 3 GiB goes out as three writes of 1 GiB.
        const auto n = static_cast<UINT>(std::min<std::size_t>(size, 1u << 30));
        m_file->Write(p, n);
        p += n;
        size -= n;
    }
}

BufferedRepairOutput::BufferedRepairOutput(RepairOutput* next, std::size_t capacity)
    : m_next(next), m_capacity(capacity) {
    m_held.reserve(capacity);
}

void BufferedRepairOutput::Write(const void* data, std::size_t size) {
    // With capacity 100, 80 held and a 30-byte write: 110 > 100, so the 80 go first and the 30 are
    // held. A 150-byte write flushes and then passes straight on, keeping the order.
    if (m_held.size() + size > m_capacity)
        Flush();
    if (size >= m_capacity) {
        m_next->Write(data, size);
        return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    m_held.insert(m_held.end(), bytes, bytes + size);
}

void BufferedRepairOutput::Flush() {
    if (m_held.empty())
        return;
    m_next->Write(m_held.data(), m_held.size());
    m_held.clear();
}

void BufferedRepairOutput::Finish() {
    Flush();
    m_next->Finish();
}

// Buffered and gzip outputs do not override this, so patching through them throws.
void RepairOutput::Patch(LONGLONG, const void*, std::size_t) {
    throw CFileException(CFileException::badSeek);
}

void FileRepairOutput::Patch(LONGLONG offset, const void* data, std::size_t size) {
    const ULONGLONG end = m_file->GetPosition();
    m_file->Seek(offset, CFile::begin);
    Write(data, size);
    // Returns to the old end so that later writes append.
    m_file->Seek(static_cast<LONGLONG>(end), CFile::begin);
}

struct GzipRepairOutput::State {
    z_stream stream{};
    unsigned char buffer[64 * 1024];
};

GzipRepairOutput::GzipRepairOutput(RepairOutput* next) : m_next(next), m_state(std::make_unique<State>()) {
    // Window bits 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&m_state->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw CMemoryException();
}

GzipRepairOutput::~GzipRepairOutput() {
    deflateEnd(&m_state->stream);
}

void GzipRepairOutput::Write(const void* data, std::size_t size) {
    // zlib declares next_in non-const, but deflate only reads through it.
    auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        m_state->stream.next_in = p;
        m_state->stream.avail_in = n;
        Deflate(Z_NO_FLUSH);
        p += n;
        size -= n;
    }
}

void GzipRepairOutput::Finish() {
    m_state->stream.next_in = nullptr;
    m_state->stream.avail_in = 0;
    // Z_FINISH with no input drains the pending output and the gzip trailer.
    Deflate(Z_FINISH);
    m_next->Finish();
}

void GzipRepairOutput::Deflate(int flush) {
    z_stream& z = m_state->stream;
    int status;
    do {
        z.next_out = m_state->buffer;
        z.avail_out = sizeof m_state->buffer;
        status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR)
            throw CFileException(CFileException::genericException);
        m_next->Write(m_state->buffer, sizeof m_state->buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}
