// The kind table as the scan runner follows it: each kind's row runs its own engine, gives the byte
// range only to the kinds that take one, and runs nothing without a working folder where the kind
// writes into one.
#include "engines/ScanRunner.h"
#include "support/RarWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <set>

using namespace testing_support;

namespace {

const std::set<std::string> kFiles = {"a.txt", "b.txt"};

// A sound archive of the kind holding a.txt and b.txt: made by the real archivers, the RAR archive by
// the tests' writer. The same bytes on every run: the files' times and owners are fixed.
std::string MakeArchive(const ArchiveKind& kind, const TempDir& dir) {
    WriteText(dir / "a.txt", std::string(3000, 'a'));
    WriteText(dir / "b.txt", std::string(5000, 'b'));
    EXPECT_EQ(RunIn(dir.path(), "touch -d @1000000000 a.txt b.txt"), 0);
    const std::string name = std::string("sound") + kind.fileNameEndings.front();
    switch (kind.type) {
    case ArchiveZip:
        EXPECT_EQ(RunIn(dir.path(), "zip -q -X " + name + " a.txt b.txt"), 0);
        break;
    case ArchiveRar: {
        RarFile a;
        a.name = "a.txt";
        a.data = ReadBytes(dir / "a.txt");
        RarFile b;
        b.name = "b.txt";
        b.data = ReadBytes(dir / "b.txt");
        WriteBytes(dir / name, BuildRarArchive({a, b}).bytes);
        break;
    }
    case ArchiveTar:
        EXPECT_EQ(RunIn(dir.path(), "tar --owner=0 --group=0 --numeric-owner -cf " + name + " a.txt b.txt"),
                  0);
        break;
    case ArchiveTarGz:
        EXPECT_EQ(RunIn(dir.path(), "tar --owner=0 --group=0 --numeric-owner -czf " + name + " a.txt b.txt"),
                  0);
        break;
    case ArchiveSevenZip:
        EXPECT_EQ(RunIn(dir.path(), "7z a -bd " + name + " a.txt b.txt > /dev/null"), 0);
        break;
    }
    return dir / name;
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

INSTANTIATE_TEST_SUITE_P(Kinds, EachKind,
                         ::testing::Values(ArchiveZip, ArchiveRar, ArchiveTar, ArchiveTarGz, ArchiveSevenZip),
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
