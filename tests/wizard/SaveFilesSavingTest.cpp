// The save through the page: damaged archives of each kind written as repaired archives that the real
// tools accept, one archive or a list, names never overwritten, the summary naming each archive, and
// the sources untouched.
#include "SaveFilesPageSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace gui_support;
using namespace save_page_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct KindCase {
    const char* name;
    int kind;
    const char* extension; // of the repaired archive
    DamagedArchive (*make)(const std::string& folder, const std::string& stem);
    // Shell commands on the repaired archive, named OUT: the real tools' test, an extraction into the
    // current folder, and the number of entries.
    const char* test;
    const char* extract;
    const char* count;
};

std::string On(const char* command, const std::string& archive) {
    std::string text = command;
    for (std::size_t at; (at = text.find("OUT")) != std::string::npos;)
        text.replace(at, 3, Quote(archive));
    return text;
}

const KindCase kKinds[] = {
    {"Zip", ArchiveZip, ".zip", DamagedZip, "unzip -tq OUT && 7z t OUT", "unzip -q OUT",
     "unzip -Z1 OUT | wc -l"},
    // 7z lists the archive itself first; the 7z scan reports the files, and the folders come with them.
    {"Rar", ArchiveRar, ".rar", DamagedRar, "7z t OUT", "7z x -bd OUT",
     "7z l -slt OUT | awk '/^Path = /{n++} END{print n-1}'"},
    {"Tar", ArchiveTar, ".tar", DamagedTar, "tar -tvf OUT", "tar -xf OUT", "tar -tf OUT | wc -l"},
    {"TarGz", ArchiveTarGz, ".tar.gz", DamagedTarGz, "gzip -t OUT && tar -tvzf OUT", "tar -xzf OUT",
     "tar -tzf OUT | wc -l"},
    // The damaged data of f2.bin keeps the CRC its source states: 7z names that entry, and no other,
    // and extracts the rest (its exit status 2 says that an entry failed).
    {"SevenZ", ArchiveSevenZip, ".7z", DamagedSevenZ,
     "test \"$(7z t OUT 2>&1 | grep ERROR:)\" = 'ERROR: CRC Failed : tree/f2.bin'",
     "7z x -bd OUT 2>/dev/null; test $? = 2",
     "7z l -slt OUT | awk '/^Path = /{n++} /^Attributes = D/{d++} END{print n-1-d}'"},
};

class SaveEachKind : public SaveFilesPageTest, public ::testing::WithParamInterface<KindCase> {
protected:
    // The repaired archive passes the real tool's test, holds every intact entry byte for byte and none
    // of the lost ones; returns its number of entries.
    int CheckRepaired(const KindCase& c, const DamagedArchive& damaged, const std::string& repaired) {
        EXPECT_EQ(RunIn(dir.path(), "(" + On(c.test, repaired) + ") > /dev/null"), 0) << repaired;
        TempDir out;
        EXPECT_EQ(RunIn(out.path(), On(c.extract, repaired) + " > /dev/null"), 0);
        for (const auto& [name, bytes] : damaged.intact)
            EXPECT_EQ(ReadBytes(out / name), bytes) << name;
        for (const std::string& name : damaged.lost)
            EXPECT_FALSE(fs::exists(out / name)) << name;
        const int entries = std::stoi(Capture(On(c.count, repaired)));
        EXPECT_GE(entries, static_cast<int>(damaged.intact.size()));
        return entries;
    }
};

TEST_P(SaveEachKind, OneArchiveAndAListAreSavedAsArchivesTheToolsAccept) {
    const KindCase c = GetParam();
    const std::string stem = "damaged";
    ASSERT_EQ(RunIn(dir.path(), "mkdir src other dest"), 0);
    const DamagedArchive damaged = c.make(dir / "src", stem);
    const std::string sourceName = fs::path(damaged.path).filename().string();
    const Bytes source = ReadBytes(damaged.path);

    // One archive, into the folder typed in.
    CTandrySaveFilesDlg& page = OpenForArchive(c.kind, damaged.path);
    Type(page, dir / "dest");
    SaveAndWait(page);
    const std::string repaired = dir / ("dest/" + stem + "_repaired" + c.extension);
    EXPECT_EQ(FolderNames(dir / "dest"), std::vector<std::string>{fs::path(repaired).filename().string()});
    const int entries = CheckRepaired(c, damaged, repaired);
    EXPECT_EQ(CString(LastBox().c_str()).ToUtf8(), "Saved 1 of 1 archive.\n\n" + sourceName + " -> " +
                                                       fs::path(repaired).filename().string() + " (" +
                                                       std::to_string(entries) + " entries)");
    EXPECT_EQ(boxes.Seen().back().style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ARCHIVE)->value(), 1000);
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ALL)->value(), 1);
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ALL)->maximum(), 1);
    for (const int id : {IDC_SAVE_STOP, IDC_SAVE_WAIT, IDC_SAVE_PROGRESS_ARCHIVE, IDC_SAVE_PROGRESS_ALL})
        EXPECT_FALSE(Shown(page, id)) << id;
    EXPECT_FALSE(fs::exists(platform::NativePath(app().m_strTempFolder))) << "the working folder is removed";

    // A list of two, each beside its source.
    ASSERT_EQ(RunIn(dir.path(), "cp src/" + sourceName + " other/"), 0);
    Click(page, IDC_BACK);
    CTandrySaveFilesDlg& listPage = OpenForList(c.kind, {damaged.path, dir / ("other/" + sourceName)});
    Click(listPage, IDC_ORIGINAL_FOLDER);
    SaveAndWait(listPage);
    for (const char* folder : {"src", "other"}) {
        SCOPED_TRACE(folder);
        const std::string beside = dir / (std::string(folder) + "/" + fs::path(repaired).filename().string());
        EXPECT_EQ(FolderNames(dir / folder),
                  (std::vector<std::string>{sourceName, fs::path(beside).filename().string()}));
        EXPECT_EQ(CheckRepaired(c, damaged, beside), entries);
    }
    EXPECT_EQ(Bar(listPage, IDC_SAVE_PROGRESS_ALL)->value(), 2);
    EXPECT_EQ(CString(LastBox().c_str()).ToUtf8().substr(0, 24), "Saved 2 of 2 archives.\n\n");
    EXPECT_EQ(ReadBytes(damaged.path), source) << "the source is never written";
    EXPECT_EQ(FolderNames(dir / "dest"), std::vector<std::string>{fs::path(repaired).filename().string()});
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveEachKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFilesPageTest, AListIsSavedWithoutOverwritingAndTheSummaryNamesEachArchive) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir one two dest"), 0);
    for (const auto& [folder, stem] : {std::pair{"one", "a"}, {"one", "b"}, {"two", "a"}})
        DamagedZip(dir / folder, stem);
    WriteBytes(dir / "one/noise.zip", RandomBytes(5000, 20));
    WriteText(dir / "one/a_repaired.zip", "keep me");
    const std::map<std::string, Bytes> before = FolderContents(dir.path());
    CTandrySaveFilesDlg& page =
        OpenForList(ArchiveZip, {dir / "one/a.zip", dir / "one/b.zip", dir / "one/noise.zip",
                                 dir / "two/a.zip", dir / "gone.zip"});

    // Beside each archive: the name already taken gets " (2)".
    Click(page, IDC_ORIGINAL_FOLDER);
    SaveAndWait(page);
    EXPECT_EQ(CString(LastBox().c_str()).ToUtf8(), "Saved 3 of 5 archives.\n\n"
                                                   "a.zip -> a_repaired (2).zip (4 entries)\n"
                                                   "b.zip -> b_repaired.zip (4 entries)\n"
                                                   "noise.zip: not saved, nothing recoverable\n"
                                                   "a.zip -> a_repaired.zip (4 entries)\n"
                                                   "gone.zip: not saved, the file does not exist");
    std::map<std::string, Bytes> after = FolderContents(dir.path());
    for (const char* output : {"one/a_repaired (2).zip", "one/b_repaired.zip", "two/a_repaired.zip"}) {
        EXPECT_EQ(RunIn(dir.path(), "unzip -tq " + Quote(output) + " > /dev/null"), 0) << output;
        EXPECT_EQ(after.erase(output), 1u) << output;
    }
    EXPECT_EQ(after, before) << "nothing else was created or changed";

    // Into one folder: the second "a.zip" finds the first one's output there.
    Click(page, IDC_ORIGINAL_FOLDER);
    Type(page, dir / "dest");
    SaveAndWait(page);
    EXPECT_EQ(FolderNames(dir / "dest"),
              (std::vector<std::string>{"a_repaired (2).zip", "a_repaired.zip", "b_repaired.zip"}));
    EXPECT_EQ(ReadBytes(dir / "dest/a_repaired (2).zip"), ReadBytes(dir / "two/a_repaired.zip"));
    EXPECT_EQ(ReadBytes(dir / "dest/a_repaired.zip"), ReadBytes(dir / "one/a_repaired (2).zip"));
    EXPECT_EQ(Bar(page, IDC_SAVE_PROGRESS_ALL)->value(), 5);
}

} // namespace
