// The kind table as the scan runner follows it: each kind's row runs its own engine, gives the byte
// range only to the kinds that take one, and runs nothing without a working folder where the kind
// writes into one.
#include "engines/ScanRunner.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace testing_support;

namespace {

const std::set<std::string> kFiles = {"a.txt", "b.txt"};

// A sound archive of the kind, named by the stem and the kind's ending, holding the files named (by
// default a.txt and b.txt, each name as bytes): made by the real archivers, the RAR archive by the
// tests' writer. The same bytes on every run: the files' times and owners are fixed.
std::string MakeArchive(const ArchiveKind& kind, const TempDir& dir, const std::string& stem = "sound",
                        const std::vector<std::string>& files = {"a.txt", "b.txt"}) {
    std::string names;
    std::vector<RarFile> rarFiles;
    for (std::size_t i = 0; i < files.size(); ++i) {
        WriteText(dir / files[i], std::string(3000 + 2000 * i, static_cast<char>('a' + i % 26)));
        names += " " + Quote(files[i]);
        RarFile& rar = rarFiles.emplace_back();
        rar.name = files[i];
        rar.data = ReadBytes(dir / files[i]);
    }
    const std::string name = Quote(stem + kind.fileNameEndings.front());
    switch (kind.type) {
    case ArchiveZip:
        EXPECT_EQ(RunIn(dir.path(), FixedZip(name, names)), 0);
        break;
    case ArchiveRar:
        WriteBytes(dir / (stem + kind.fileNameEndings.front()), BuildRarArchive(rarFiles).bytes);
        break;
    case ArchiveTar:
        EXPECT_EQ(RunIn(dir.path(), FixedTar("-cf " + name + names)), 0);
        break;
    case ArchiveTarGz:
        EXPECT_EQ(RunIn(dir.path(), FixedTarGz(name, names)), 0);
        break;
    case ArchiveSevenZip:
        EXPECT_EQ(RunIn(dir.path(), FixedSevenZip(name, names)), 0);
        break;
    }
    return dir / (stem + kind.fileNameEndings.front());
}

std::set<std::string> Names(const ScanCapture& scan) {
    std::set<std::string> names;
    for (const CapturedEntry& entry : scan.entries)
        names.insert(entry.name);
    return names;
}

class EachKind : public ::testing::TestWithParam<ArchiveType> {
protected:
    static const ArchiveKind& Kind() { return *FindArchiveKind(GetParam()); }
    TempDir dir;
    TempDir work;
};

TEST_P(EachKind, RunsItsOwnEngineOnly) {
    const ArchiveKind& kind = Kind();
    for (const ArchiveKind& other : kArchiveKinds) {
        TempDir made;
        const std::string archive = MakeArchive(other, made);
        const ScanCapture scan = CaptureScan(kind.type, archive, {work.path()});
        if (other.type == kind.type) {
            EXPECT_EQ(scan.result, TRUE);
            EXPECT_EQ(Names(scan), kFiles);
        } else {
            EXPECT_TRUE(scan.entries.empty()) << other.toolName;
        }
    }
}

// The range runs from the archive's last byte to its end: it holds no entry.
TEST_P(EachKind, TakesTheRangeOnlyWhereItsRowSays) {
    const ArchiveKind& kind = Kind();
    const std::string archive = MakeArchive(kind, dir);
    const auto lastByte = static_cast<LONGLONG>(ReadBytes(archive).size()) - 1;
    const ScanCapture scan = CaptureScan(kind.type, archive, {work.path(), lastByte, 0});
    EXPECT_EQ(Names(scan), kind.takesRange ? std::set<std::string>{} : kFiles);
}

TEST_P(EachKind, NeedsAWorkingFolderOnlyWhereItsRowSays) {
    const ArchiveKind& kind = Kind();
    const std::string archive = MakeArchive(kind, dir);
    std::string scannedPath;
    ScanRequest request;
    request.archiveType = kind.type;
    request.path = archive;
    const ScanCapture scan = CaptureMessages([&](HWND notify) {
        request.notify = notify;
        return RunScan(request, &scannedPath);
    });
    if (kind.needsWorkingFolder) {
        EXPECT_EQ(scan.result, FALSE);
        EXPECT_TRUE(scan.order.empty()) << "nothing runs, nothing is sent";
    } else {
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(Names(scan), kFiles);
    }
    EXPECT_EQ(scannedPath, archive);
}

// A path is bytes: a backslash is part of a name, and a name need not be UTF-8 (old backups often hold
// names in Latin-1).
TEST_P(EachKind, ScansAnArchiveWhosePathHoldsABackslashOrBytesThatAreNotUtf8) {
    const ArchiveKind& kind = Kind();
    for (const std::string stem : {"back\\slash", "caf\xe9", "\xd0\x9a\xe2\x82"}) {
        SCOPED_TRACE(stem);
        TempDir made;
        const std::string archive = MakeArchive(kind, made, stem);
        const ScanCapture scan = CaptureScan(kind.type, archive, {work.path()});
        EXPECT_EQ(scan.result, TRUE);
        EXPECT_EQ(Names(scan), kFiles);
    }
}

// A FIFO would hold an open for reading until a writer comes; the scan refuses it at once as a file
// that cannot be opened.
TEST_P(EachKind, RefusesAFifoWithoutWaitingForAWriter) {
    const ArchiveKind& kind = Kind();
    const std::string fifo = dir / (std::string("pipe") + kind.fileNameEndings.front());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScanCapture result;
    EXPECT_TRUE(EndsWithoutAWriter(fifo, [&] { result = CaptureScan(kind.type, fifo, {work.path()}); }))
        << "the scan waited for a writer";
    EXPECT_EQ(result.result, FALSE);
    EXPECT_TRUE(result.order.empty()) << "nothing is sent";
}

INSTANTIATE_TEST_SUITE_P(Kinds, EachKind,
                         ::testing::Values(ArchiveZip, ArchiveRar, ArchiveTar, ArchiveTarGz, ArchiveSevenZip),
                         [](const ::testing::TestParamInfo<ArchiveType>& info) {
                             return std::string(FindArchiveKind(info.param)->toolName);
                         });

// Names as the archive wrote them: names in UTF-8 (as Linux tools write them) in accents, Cyrillic and
// Japanese are decoded; a Latin-1 name keeps each byte as the character of the same value.
class StoredNames : public ::testing::TestWithParam<ArchiveType> {};

TEST_P(StoredNames, ShowAsTheArchiveWroteThem) {
    const ArchiveKind& kind = *FindArchiveKind(GetParam());
    std::vector<std::string> stored;
    std::set<std::string> shown;
    for (const StoredNameCase& name : kStoredNameCases) {
        stored.emplace_back(name.stored);
        shown.insert(name.shown);
    }
    TempDir dir;
    TempDir work;
    const ScanCapture scan = CaptureScan(kind.type, MakeArchive(kind, dir, "names", stored), {work.path()});
    EXPECT_EQ(scan.result, TRUE);
    EXPECT_EQ(Names(scan), shown);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoredNames,
                         ::testing::Values(ArchiveZip, ArchiveRar, ArchiveTar, ArchiveTarGz),
                         [](const ::testing::TestParamInfo<ArchiveType>& info) {
                             return std::string(FindArchiveKind(info.param)->toolName);
                         });

// The kinds are numbered as the first page's radio buttons, from 1; a number or a name outside the
// table finds nothing and scans nothing.
TEST(ArchiveKinds, FoundByNumberAndByNameAndNothingElse) {
    for (std::size_t i = 0; i < kArchiveKinds.size(); ++i) {
        const ArchiveKind& kind = kArchiveKinds[i];
        EXPECT_EQ(static_cast<std::size_t>(kind.type), i + 1);
        EXPECT_EQ(FindArchiveKind(kind.type), &kind);
        EXPECT_EQ(FindArchiveKindByName(kind.toolName), &kind);
    }
    for (const int number : {0, 6, -1})
        EXPECT_EQ(FindArchiveKind(number), nullptr) << number;
    for (const char* name : {"", "ZIP", "gz", "tar.gz", "7zip"})
        EXPECT_EQ(FindArchiveKindByName(name), nullptr) << name;

    TempDir dir;
    const std::string archive = MakeArchive(kArchiveKinds.front(), dir);
    for (const int number : {0, 6}) {
        std::string scannedPath;
        ScanRequest request;
        request.archiveType = number;
        request.path = archive;
        request.workDir = dir.path();
        const ScanCapture scan = CaptureMessages([&](HWND notify) {
            request.notify = notify;
            return RunScan(request, &scannedPath);
        });
        EXPECT_EQ(scan.result, FALSE) << number;
        EXPECT_TRUE(scan.order.empty()) << number;
        EXPECT_EQ(scannedPath, archive) << number;
    }
}

} // namespace
