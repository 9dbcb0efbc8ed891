/*
 * Builds 7z archives with SevenZipBuilder in the fixture's temporary folder and checks them with
 * the external 7z tool by testing, extracting and listing them. Build adds every folder first,
 * then every file with the archive attribute and its stated CRC if any, and calls Finish last.
 * Each call writes to the same built.7z path, so a test that builds twice checks each archive
 * before building the next.
 */
#include "sevenzip/SevenZipBuilder.h"
#include "support/SevenZFixtures.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <zlib.h>

using namespace testing_support;

namespace {

// One file for Build; with crc left empty the builder writes the CRC of the data it is given.
struct BuiltFile {
    std::u16string name;
    Bytes data;
    std::optional<std::uint32_t> crc = std::nullopt; // as a source archive states it
};

// Seeding zlib with crc32(0, nullptr, 0) gives the standard CRC-32 of the bytes, the same value
// the archiver computes when it tests an entry.
std::uint32_t CrcOf(const Bytes& data) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
}

class SevenZipBuilderTest : public ::testing::Test {
protected:
    // Folders are added before files and each gets the same fixed modified time. The path returned
    // is always dir/built.7z.
    std::string Build(const std::vector<BuiltFile>& files, const std::vector<std::u16string>& folders) {
        const std::string path = dir / "built.7z";
        CFile file;
        EXPECT_TRUE(file.Open(CString::FromUtf8(path), CFile::modeCreate | CFile::modeReadWrite));
        FileRepairOutput output(&file);
        SevenZipBuilder builder(output);
        for (const std::u16string& folder : folders) {
            SevenZipBuilderItem item;
            item.name = folder;
            item.hasModified = true;
            item.modified = 133000000000000000ull;
            builder.AddDirectory(item);
        }
        for (const BuiltFile& f : files) {
            SevenZipBuilderItem item;
            item.name = f.name;
            item.hasAttributes = true;
            item.attributes = 0x20; // archive
            item.crc = f.crc;
            builder.AddFile(item, f.data.data(), f.data.size());
        }
        builder.Finish();
        return path;
    }
    TempDir dir;
};

TEST_F(SevenZipBuilderTest, ArchiveTestsAndExtractsWithTheRealTool) {
    const std::vector<BuiltFile> files = {
        {u"docs/readme.txt", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {u"docs/empty.txt", {}},
        {u"caf\u00e9/big.bin", RandomBytes(300000, 1)},
        {u"top.bin", RandomBytes(1000, 2)},
    };
    const std::string archive = Build(files, {u"docs", u"caf\u00e9", u"caf\u00e9/nothing"});
    EXPECT_EQ(RunIn(dir.path(), "7z t built.7z > /dev/null"), 0);
    ASSERT_EQ(RunIn(dir.path(), "mkdir out && cd out && 7z x ../built.7z > /dev/null"), 0);
    EXPECT_EQ(ReadBytes(dir / "out/docs/readme.txt"), files[0].data);
    EXPECT_EQ(ReadBytes(dir / "out/docs/empty.txt"), Bytes{});
    // The same name as the tool writes it on disk, in UTF-8.
    EXPECT_EQ(ReadBytes(dir / "out/caf\xc3\xa9/big.bin"), files[2].data);
    EXPECT_EQ(ReadBytes(dir / "out/top.bin"), files[3].data);
    EXPECT_EQ(RunIn(dir.path(), "test -d out/caf\xc3\xa9/nothing"), 0);

    const std::string listing = Capture("cd " + Quote(dir.path()) + " && 7z l -slt built.7z");
    // The -slt listing prints one field per line for each entry, so the empty file must show Size
    // = 0 on the line right after its path.
    EXPECT_NE(listing.find("Path = docs/empty.txt\nSize = 0\n"), std::string::npos) << listing;
    const std::size_t folder = listing.find("Path = caf\xc3\xa9/nothing\n");
    ASSERT_NE(folder, std::string::npos) << listing;
    // The search starts at that folder's entry, so the directory attribute it finds belongs to
    // that entry or to one after it.
    EXPECT_NE(listing.find("Attributes = D", folder), std::string::npos);
    EXPECT_NE(listing.find("Size = 300000"), std::string::npos);
}

// The archiver tests each file's data against the CRC the builder writes: the one the item states, or
// that of the data written. A stated CRC that is not that of the data (damaged data, or data cut
// short by a size that did not fit) is what the archiver's test names, even for no data at all.
TEST_F(SevenZipBuilderTest, TheArchiverTestsEachFileAgainstItsStatedCrc) {
    const Bytes data = RandomBytes(5000, 3);
    Bytes damaged = data;
    // Flipping one bit halfway through makes damaged differ from data while the CRC stated for it
    // is still that of data.
    damaged[2500] ^= 0x20;
    const std::string archive = Build(
        {
            {u"computed.bin", data},
            {u"stated.bin", data, CrcOf(data)},
            {u"damaged.bin", damaged, CrcOf(data)},
            {u"empty-stated-zero.txt", {}, 0u},
            {u"nothing-left.bin", {}, CrcOf(data)},
        },
        {});
    // empty-stated-zero.txt does not fail because the CRC-32 of no bytes is 0, the value it
    // states.
    EXPECT_EQ(SevenZTestErrors(archive),
              (std::vector<std::string>{"CRC Failed : damaged.bin", "CRC Failed : nothing-left.bin"}));
    const std::string listing = Capture("7z l -slt " + Quote(archive));
    EXPECT_NE(listing.find("Path = empty-stated-zero.txt\nSize = 0\n"), std::string::npos) << listing;

    // Damage to the bytes of a built archive is found too: the CRCs are where the archiver reads them.
    Bytes bytes = ReadBytes(archive);
    // The first copy of data's opening 64 bytes is the stored data of computed.bin, the first file
    // added. Finding it shows that the data was stored byte for byte, and flipping a byte 100
    // bytes in damages only that copy, so stated.bin still passes.
    const auto at = std::search(bytes.begin(), bytes.end(), data.begin(), data.begin() + 64);
    ASSERT_NE(at, bytes.end());
    at[100] ^= 0x01;
    WriteBytes(archive, bytes);
    EXPECT_EQ(SevenZTestErrors(archive),
              (std::vector<std::string>{"CRC Failed : computed.bin", "CRC Failed : damaged.bin",
                                        "CRC Failed : nothing-left.bin"}));
}

// An archive whose only file is empty beside one folder, then an archive with no entries at all;
// the second Build overwrites the first.
TEST_F(SevenZipBuilderTest, OnlyEmptyEntriesAndNoEntriesAtAll) {
    Build({{u"a", {}}}, {u"d"});
    EXPECT_EQ(RunIn(dir.path(), "7z t built.7z > /dev/null"), 0);
    Build({}, {});
    EXPECT_EQ(RunIn(dir.path(), "7z t built.7z > /dev/null"), 0);
}

} // namespace
