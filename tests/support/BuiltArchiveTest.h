// The fixture of the engine tests that build their archives byte by byte: a temporary folder, and a
// scan of bytes written into it as an archive of one kind.
#pragma once

#include "TestSupport.h"
#include "engines/ArchiveKinds.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace testing_support {

class BuiltArchiveTest : public ::testing::Test {
protected:
    BuiltArchiveTest(ArchiveType archiveType, std::string fileName)
        : m_archiveType(archiveType), m_fileName(std::move(fileName)) {}

    // Writes the bytes to the fixture's archive file (replacing what an earlier call wrote) and scans it.
    ScanCapture Scan(const Bytes& bytes, const ScanOptions& options = {}) {
        WriteBytes(dir / m_fileName, bytes);
        return CaptureScan(m_archiveType, dir / m_fileName, options);
    }

    TempDir dir;

private:
    ArchiveType m_archiveType;
    std::string m_fileName;
};

} // namespace testing_support
