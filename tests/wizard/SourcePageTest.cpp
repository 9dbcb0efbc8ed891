// The source selection page: its start by archive kind, the two radios, browsing with the kind's
// filter, the size text, and Next with its path test and its two ways on.
#include "ScanPageSupport.h"

#include "wizard/FileSelectionDlg.h"
#include "wizard/MultipleFilesDlg.h"
#include "wizard/SaveFilesDlg.h"

#include "platform/qt/FileChooser.h"
#include "platform/qt/QtString.h"
#include "res/resource.h"

#include <QLineEdit>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gui_support;
using platform::qt::FileChooser;
using namespace scan_page_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The page as the first page opens it, for the kind given, with the pages it made within reach.
class SourcePage : public CTandryFileSelectionDlg {
public:
    explicit SourcePage(int kind) : CTandryFileSelectionDlg(nullptr) {
        App().m_nArchiveType = kind;
        EXPECT_TRUE(Create(IDD_FILE_SELECTION, nullptr));
        ShowWindow(SW_SHOW);
    }
    CTandryFilePreviewDlg* Preview() const { return m_pPreviewPage.get(); }
    CTandryMultipleFilesDlg* FileList() const { return m_pFileListPage.get(); }
};

QLineEdit* Edit(const CWnd& page, int id) {
    return qobject_cast<QLineEdit*>(Control(page, id));
}

using SourcePageTest = ScanPagesTest;

TEST_F(SourcePageTest, StartsWithOneArchiveAndTheWholeFileAsItsRange) {
    for (const int kind : {ArchiveZip, ArchiveRar, ArchiveTar, ArchiveTarGz, ArchiveSevenZip}) {
        SourcePage page(kind);
        EXPECT_TRUE(Button(page, IDC_RADIO_SINGLE_FILE)->isChecked());
        EXPECT_FALSE(Button(page, IDC_RADIO_MULTIPLE_FILES)->isChecked());
        EXPECT_TRUE(Edit(page, IDC_EDIT_FILE_PATH)->isEnabled());
        EXPECT_TRUE(Button(page, IDC_BROWSE)->isEnabled());
        EXPECT_EQ(Button(page, IDC_BROWSE)->text(), "....");
        const bool ranged = kind == ArchiveZip || kind == ArchiveRar || kind == ArchiveTar;
        EXPECT_EQ(Edit(page, IDC_EDIT_RANGE_START)->text(), ranged ? "0" : "") << kind;
        EXPECT_EQ(Edit(page, IDC_EDIT_RANGE_END)->text(), "");
        for (const int id :
             {IDC_STATIC_RANGE_START, IDC_EDIT_RANGE_START, IDC_STATIC_RANGE_END, IDC_EDIT_RANGE_END})
            EXPECT_FALSE(IsShown(page, id)) << "the range stays hidden";
        EXPECT_EQ(WidgetOf(page)->windowTitle(), "Ostrevin v1.0");
        EXPECT_EQ(Button(page, IDC_BACK)->toolTip(), "Click back button to get on the previous page");
        page.DestroyWindow();
    }

    // The radios stay exclusive, and the path goes with the single archive.
    SourcePage page(ArchiveZip);
    Click(page, IDC_RADIO_MULTIPLE_FILES);
    EXPECT_FALSE(Button(page, IDC_RADIO_SINGLE_FILE)->isChecked());
    EXPECT_TRUE(Button(page, IDC_RADIO_MULTIPLE_FILES)->isChecked());
    EXPECT_FALSE(Edit(page, IDC_EDIT_FILE_PATH)->isEnabled());
    EXPECT_FALSE(Button(page, IDC_BROWSE)->isEnabled());
    Click(page, IDC_RADIO_MULTIPLE_FILES);
    EXPECT_TRUE(Button(page, IDC_RADIO_MULTIPLE_FILES)->isChecked());
    Click(page, IDC_RADIO_SINGLE_FILE);
    EXPECT_TRUE(Button(page, IDC_RADIO_SINGLE_FILE)->isChecked());
    EXPECT_FALSE(Button(page, IDC_RADIO_MULTIPLE_FILES)->isChecked());
    EXPECT_TRUE(Edit(page, IDC_EDIT_FILE_PATH)->isEnabled());
    page.DestroyWindow();
}

TEST_F(SourcePageTest, SizeTextOfAFile) {
    WriteText(dir / "five", "12345");
    WriteText(dir / "big", "");
    fs::resize_file(dir / "big", 5ull << 30); // sparse: no disk space
    fs::create_directory(dir / "folder");
    EXPECT_EQ(GetFileSizeText(CString::FromUtf8(dir / "five")), L"5");
    EXPECT_EQ(GetFileSizeText(CString::FromUtf8(dir / "big")), L"5368709120");
    EXPECT_EQ(GetFileSizeText(CString::FromUtf8(dir / "missing")), L"");
    EXPECT_EQ(GetFileSizeText(CString::FromUtf8(dir / "folder")), L"");
}

// Browse offers the kind's files; a chosen file fills the path and the range of the whole file, a
// cancelled dialog changes nothing.
TEST_F(SourcePageTest, BrowseOffersTheKindsFilesAndFillsThePath) {
    const struct {
        int kind;
        const char* filter;
    } kinds[] = {
        {ArchiveZip, "Zip File(s) (*.zip)"},    {ArchiveRar, "RAR File(s) (*.rar)"},
        {ArchiveTar, "TAR File(s) (*.tar)"},    {ArchiveTarGz, "GZ File(s) (*.gz)"},
        {ArchiveSevenZip, "7Z File(s) (*.7z)"},
    };
    for (const auto& k : kinds) {
        SourcePage page(k.kind);
        Edit(page, IDC_EDIT_FILE_PATH)->setText("typed");
        WhenModalShows<FileChooser>([&](FileChooser* dialog) {
            EXPECT_EQ(dialog->nameFilters(), QStringList{k.filter});
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            dialog->reject();
        });
        Click(page, IDC_BROWSE);
        EXPECT_EQ(Edit(page, IDC_EDIT_FILE_PATH)->text(), "typed");
        page.DestroyWindow();
    }

    WriteBytes(dir / "a.gz", RandomBytes(1234, 1));
    SourcePage page(ArchiveTarGz);
    WhenModalShows<FileChooser>([&](FileChooser* dialog) { ChooseFile(dialog, dir / "a.gz"); });
    Click(page, IDC_BROWSE);
    EXPECT_EQ(Edit(page, IDC_EDIT_FILE_PATH)->text().toStdString(), dir / "a.gz");
    EXPECT_EQ(Edit(page, IDC_EDIT_RANGE_START)->text(), "0");
    EXPECT_EQ(Edit(page, IDC_EDIT_RANGE_END)->text(), "1234");
    page.DestroyWindow();
}

// Next takes a path that holds the kind's extension anywhere, in any case, where something exists.
struct PathCase {
    const char* name;
    int kind;
    const char* path; // in the test's folder; empty: nothing typed
    char exists;      // 'f' a file, 'd' a folder, '-' nothing
    bool accepted;
};

class PathTest : public SourcePageTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathTest, NextChecksThePath) {
    const PathCase c = GetParam();
    const std::string path = *c.path ? dir / c.path : std::string();
    if (c.exists == 'f') {
        fs::create_directory(dir / "made");
        fs::copy_file(MakeArchive(c.kind, dir / "made"), path);
    } else if (c.exists == 'd') {
        fs::create_directory(path);
    }
    SourcePage page(c.kind);
    Edit(page, IDC_EDIT_FILE_PATH)->setText(QString::fromStdString(path));
    Click(page, IDC_NEXT);

    if (!c.accepted) {
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].text, L"Please select valid file path to continue the recovery process.");
        EXPECT_EQ(boxes.Seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        EXPECT_EQ(boxes.Seen()[0].owner, &page);
        EXPECT_EQ(page.Preview(), nullptr);
        EXPECT_EQ(App().m_nSourceMode, 0) << "nothing is stored";
        EXPECT_TRUE(App().m_strSourceFile.IsEmpty());
        EXPECT_EQ(ShownPage(), &page);
    } else {
        ASSERT_NE(page.Preview(), nullptr);
        EXPECT_EQ(ShownPage(), page.Preview());
        EXPECT_EQ(page.Preview()->GetParent(), &page);
        EXPECT_EQ(App().m_nSourceMode, SourceSingleArchive);
        EXPECT_EQ(App().m_strSourceFile.ToUtf8(), path) << "as typed";
        ASSERT_TRUE(WaitForScan(*page.Preview()));
        // A folder is no archive: its scan fails.
        EXPECT_EQ(boxes.Texts(), c.exists == 'd' ? std::vector<std::wstring>{L"Recovery process aborted."}
                                                 : std::vector<std::wstring>{});
    }
    page.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathTest,
    ::testing::Values(PathCase{"ExtensionInTheMiddle", ArchiveZip, "a.zip.old", 'f', true},
                      PathCase{"AnyCase", ArchiveZip, "A.ZiP", 'f', true},
                      PathCase{"BackslashInTheName", ArchiveZip, "back\\slash.zip", 'f', true},
                      PathCase{"TarInsideTarGz", ArchiveTar, "x.tar.gz", 'f', true},
                      PathCase{"TgzIsNoGz", ArchiveTarGz, "x.tgz", 'f', false},
                      PathCase{"SevenZipUpperCase", ArchiveSevenZip, "b.7Z", 'f', true},
                      PathCase{"AFolderExists", ArchiveZip, "old.zip", 'd', true},
                      PathCase{"Missing", ArchiveZip, "missing.zip", '-', false},
                      PathCase{"WrongKind", ArchiveRar, "a.zip", 'f', false},
                      PathCase{"Empty", ArchiveZip, "", '-', false}),
    [](const auto& info) { return std::string(info.param.name); });

// A path is bytes: an archive whose name holds a backslash, or a byte that is not UTF-8 as on old
// backups, is browsed to and shown readably, taken by Next as it is, scanned as ostrevin-scan scans it,
// and saved beside itself under its own name's bytes followed by "_repaired".
TEST_F(SourcePageTest, AnArchiveWhoseNameIsNotPlainUtf8IsChosenScannedAndSaved) {
    const Watchdog watchdog(60000); // a dialog that refuses the name fails the test instead of waiting
    const std::string made = MakeArchive(ArchiveZip, dir / "made");
    for (const std::string stem : {"back\\slash", "caf\xe9"}) {
        SCOPED_TRACE(stem);
        const std::string archive = dir / (stem + ".zip");
        fs::copy_file(made, archive);
        const std::vector<Row> expected = ToolRows(ArchiveZip, archive);
        ASSERT_GE(expected.size(), 4u);

        const std::size_t before = boxes.Seen().size();
        SourcePage page(ArchiveZip);
        WhenModalShows<FileChooser>([&](FileChooser* dialog) { ChooseFile(dialog, archive); });
        Click(page, IDC_BROWSE);
        EXPECT_EQ(Edit(page, IDC_EDIT_FILE_PATH)->text(),
                  platform::qt::ToQString(platform::FromNativePath(archive)))
            << "shown readably";
        EXPECT_EQ(Edit(page, IDC_EDIT_RANGE_END)->text(), QString::number(fs::file_size(archive)));
        Click(page, IDC_NEXT);
        EXPECT_EQ(boxes.Seen().size(), before) << "the path is taken";
        ASSERT_NE(page.Preview(), nullptr);
        EXPECT_EQ(platform::NativePath(App().m_strSourceFile), archive);
        ASSERT_TRUE(WaitForScan(*page.Preview()));
        EXPECT_EQ(Rows(*page.Preview()), expected);

        Click(*page.Preview(), IDC_NEXT);
        auto* save = dynamic_cast<CTandrySaveFilesDlg*>(ShownPage());
        ASSERT_NE(save, nullptr);
        Click(*save, IDC_ORIGINAL_FOLDER);
        Click(*save, IDC_SAVE);
        ASSERT_TRUE(WaitUntil([&] { return App().m_bRunning == 0 && IsShown(*save, IDC_SAVE); }, 60000));
        ASSERT_EQ(boxes.Seen().size(), before + 1);
        EXPECT_TRUE(boxes.Seen().back().text.starts_with(L"Saved 1 of 1 archive."))
            << boxes.Seen().back().text;
        const std::string repaired = dir / (stem + "_repaired.zip");
        EXPECT_TRUE(fs::is_regular_file(repaired));
        EXPECT_EQ(RunIn(dir.path(), "unzip -tq " + Quote(repaired) + " > /dev/null"), 0);
        EXPECT_EQ(ToolRows(ArchiveZip, repaired).size(), expected.size());
        page.DestroyWindow();
    }
}

// A FIFO named like an archive exists, so Next takes it; the scan refuses it at once instead of
// waiting for a writer, and says so. Should a scan wait all the same, a writer comes and goes after the
// time allowed, so that the test ends with a failure.
TEST_F(SourcePageTest, AFifoIsRefusedByTheScanWithoutWaiting) {
    for (const int kind : {ArchiveZip, ArchiveRar, ArchiveTar, ArchiveTarGz, ArchiveSevenZip}) {
        SCOPED_TRACE(KindName(kind));
        const std::string fifo =
            dir / ("pipe-" + KindName(kind) + FindArchiveKind(kind)->fileNameEndings.front());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        SourcePage page(kind);
        Edit(page, IDC_EDIT_FILE_PATH)->setText(QString::fromStdString(fifo));
        const std::size_t before = boxes.Seen().size();
        Click(page, IDC_NEXT);
        ASSERT_NE(page.Preview(), nullptr);
        const bool ended = WaitForScan(*page.Preview(), 20000);
        while (!WaitForScan(*page.Preview(), 50)) {
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(ended) << "the scan waited for a writer";
        ASSERT_EQ(boxes.Seen().size(), before + 1);
        EXPECT_EQ(boxes.Seen().back().text, L"Recovery process aborted.");
        EXPECT_TRUE(Rows(*page.Preview()).empty());
        page.DestroyWindow();
    }
}

// The list of archives ignores the path typed and opens the file list page.
TEST_F(SourcePageTest, NextWithAListOpensTheFileListPage) {
    SourcePage page(ArchiveZip);
    Edit(page, IDC_EDIT_FILE_PATH)->setText("whatever.zip");
    Click(page, IDC_RADIO_MULTIPLE_FILES);
    Click(page, IDC_NEXT);
    ASSERT_NE(page.FileList(), nullptr);
    EXPECT_EQ(ShownPage(), page.FileList());
    EXPECT_EQ(App().m_nSourceMode, SourceArchiveList);
    EXPECT_TRUE(App().m_strSourceFile.IsEmpty());
    EXPECT_EQ(page.Preview(), nullptr);
    EXPECT_TRUE(boxes.Seen().empty());
    page.DestroyWindow();
}

TEST_F(SourcePageTest, BackDestroysTheWindowOnly) {
    SourcePage page(ArchiveZip);
    const HWND window = page.m_hWnd;
    Click(page, IDC_BACK);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(boxes.Seen().empty());
}

} // namespace
