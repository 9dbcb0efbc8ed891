// The scan and preview page with its scan worker: every kind of archive lists what ostrevin-scan lists,
// a failed scan, Stop, the commands that wait for the worker, the working folder of each scan, the
// bar, the rows, and the road from the first page to a screenshot of the page after a scan.
#include "ScanPageSupport.h"

#include "support/TarSupport.h"
#include "wizard/FileSelectionDlg.h"
#include "wizard/SaveFilesDlg.h"
#include "wizard/VantrelDlg.h"

#include "platform/qt/FileChooser.h"
#include "platform/qt/QtBridge.h"
#include "res/ProgramResources.h"
#include "res/resource.h"

#include <QDir>
#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <thread>

using namespace gui_support;
using platform::qt::FileChooser;
using namespace scan_page_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// What a page shows once its scan is over.
void ExpectIdle(const CTandryFilePreviewDlg& page, std::size_t rows) {
    EXPECT_FALSE(page.IsScanWorkerRunning());
    EXPECT_EQ(App().m_bRunning, 0);
    EXPECT_FALSE(IsShown(page, IDC_PROGRESS));
    EXPECT_FALSE(IsShown(page, IDC_STATIC_WAIT));
    EXPECT_FALSE(IsShown(page, IDC_STOP));
    EXPECT_TRUE(IsShown(page, IDC_NEXT));
    EXPECT_EQ(IsShown(page, IDC_STATIC_FILE_COUNT_LABEL), rows > 0);
    EXPECT_EQ(IsShown(page, IDC_STATIC_FILE_COUNT), rows > 0);
    if (rows > 0) {
        CString count;
        page.GetDlgItem(IDC_STATIC_FILE_COUNT)->GetWindowText(count);
        EXPECT_EQ(count.ToUtf8(), std::to_string(rows));
    }
}

// The files of the working folder, by name.
std::vector<std::string> WorkingFiles() {
    std::vector<std::string> names;
    const std::string folder = platform::NativePath(App().m_strTempFolder);
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A TAR whose three entries are followed by a gigabyte of zeros (a sparse file): a scan that runs long
// enough for anything a test does meanwhile.
std::string MakeLongTar(const std::string& folder) {
    const std::string path = folder + "/long.tar";
    WriteBytes(path,
               Concat({TarEntry("a.txt", {'a'}), TarEntry("b.txt", {'b', 'b'}), TarEntry("c.txt", {'c'})}));
    fs::resize_file(path, fs::file_size(path) + (1ull << 30));
    return path;
}

using PreviewPageTest = ScanPagesTest;

class EveryKind : public PreviewPageTest, public ::testing::WithParamInterface<int> {};

TEST_P(EveryKind, ListsWhatTheScanToolLists) {
    const int kind = GetParam();
    const std::string archive = MakeArchive(kind, dir.path());
    const std::vector<Row> expected = ToolRows(kind, archive);
    ASSERT_GE(expected.size(), 4u) << KindName(kind);

    auto page = OpenPage(kind, archive);
    ASSERT_TRUE(WaitForScan(*page));
    EXPECT_EQ(Rows(*page), expected);
    ExpectIdle(*page, expected.size());
    EXPECT_TRUE(boxes.Seen().empty());
    const bool tar = kind == ArchiveTar || kind == ArchiveTarGz;
    const std::vector<std::string> headings =
        tar ? std::vector<std::string>{"FILENAME", "UNCOMPRESSED_SIZE"}
            : std::vector<std::string>{"FILENAME", "COMPRESSED_SIZE", "UNCOMPRESSED_SIZE"};
    EXPECT_EQ(Headings(*page), headings);
    auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_ENTRIES));
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == static_cast<int>(expected.size()); }));
    EXPECT_FALSE(view->model()->index(0, 0).data(Qt::DecorationRole).isNull()) << "each row has its icon";

    // TAR.GZ: the archive inflated into a new ".tar" of the working folder, which stays there.
    if (kind == ArchiveTarGz) {
        const std::vector<std::string> files = WorkingFiles();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].starts_with("Tmp") && files[0].ends_with(".tar")) << files[0];
        // The member's data, then whatever its trailer bytes decode to.
        const std::string inflated = Capture("gzip -dc " + Quote(archive));
        const Bytes tar = ReadBytes(platform::NativePath(App().m_strTempFolder) + files[0]);
        ASSERT_GE(tar.size(), inflated.size());
        EXPECT_EQ(std::string(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(inflated.size())),
                  inflated)
            << "the archive inflated";
    }
    if (kind == ArchiveSevenZip) {
        EXPECT_FALSE(WorkingFiles().empty()) << "the entries' placeholders";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind,
                         ::testing::Values(ArchiveZip, ArchiveRar, ArchiveTar, ArchiveTarGz, ArchiveSevenZip),
                         [](const auto& info) { return KindName(info.param); });

TEST_F(PreviewPageTest, AZipWithoutAnyLocalHeaderIsAFailedScan) {
    WriteBytes(dir / "junk.zip", RandomBytes(50000, 3));
    auto page = OpenPage(ArchiveZip, dir / "junk.zip");
    ASSERT_TRUE(WaitForScan(*page));
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, L"Recovery process aborted.");
    EXPECT_EQ(boxes.Seen()[0].caption, L"Ostrevin v1.0");
    EXPECT_EQ(boxes.Seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(boxes.Seen()[0].owner, page.get());
    EXPECT_TRUE(Rows(*page).empty());
    ExpectIdle(*page, 0);

    // Stop after the scan does nothing.
    Click(*page, IDC_STOP);
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

// Entry names show as the archive wrote them, and as ostrevin-scan reports them: names in UTF-8 (as
// Linux tools write them) in accents, Cyrillic and Japanese as written, a Latin-1 name with each byte as
// the character of the same value.
TEST_F(PreviewPageTest, EntryNamesShowAsTheArchiveWroteThem) {
    std::string names;
    std::set<std::string> shown;
    for (const StoredNameCase& name : kStoredNameCases) {
        WriteText(dir / name.stored, "x");
        names += " " + Quote(name.stored);
        shown.insert(name.shown);
    }
    ASSERT_EQ(RunIn(dir.path(), "zip -q -X names.zip" + names + " && tar -cf names.tar" + names), 0);
    for (const auto& [kind, archive] :
         {std::pair{ArchiveZip, dir / "names.zip"}, {ArchiveTar, dir / "names.tar"}}) {
        SCOPED_TRACE(archive);
        auto page = OpenPage(kind, archive);
        ASSERT_TRUE(WaitForScan(*page));
        std::set<std::string> listed;
        for (const Row& row : Rows(*page))
            listed.insert(row.at(0));
        EXPECT_EQ(listed, shown);
        EXPECT_EQ(Rows(*page), ToolRows(kind, archive));
    }
}

// Stop asks first; on No the scan goes on, on Yes it ends early and the rows found stay.
TEST_F(PreviewPageTest, StopKeepsTheRowsFoundAndReturnsThePageToIdle) {
    auto page = OpenPage(ArchiveTar, MakeLongTar(dir.path()));
    ASSERT_TRUE(WaitUntil([&] { return Rows(*page).size() == 3 && App().m_bRunning == 1; }));
    EXPECT_TRUE(IsShown(*page, IDC_PROGRESS));
    EXPECT_TRUE(IsShown(*page, IDC_STATIC_WAIT));
    EXPECT_TRUE(IsShown(*page, IDC_STOP));
    EXPECT_FALSE(IsShown(*page, IDC_NEXT));

    boxes.Answer(IDNO);
    Click(*page, IDC_STOP);
    EXPECT_TRUE(page->IsScanWorkerRunning());
    EXPECT_EQ(App().m_bRunning, 1);
    boxes.Answer(IDYES);
    Click(*page, IDC_STOP);
    ASSERT_TRUE(WaitForScan(*page, 5000));

    EXPECT_EQ(Rows(*page), (std::vector<Row>{{"a.txt", "1"}, {"b.txt", "2"}, {"c.txt", "1"}}));
    ExpectIdle(*page, 3);
    ASSERT_EQ(boxes.Seen().size(), 2u) << "no failure: a stopped TAR scan ran to its end";
    for (const SeenBox& box : boxes.Seen()) {
        EXPECT_EQ(box.text, L"Are you sure to stop the running process?");
        EXPECT_EQ(box.style, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
        EXPECT_EQ(box.owner, page.get());
    }
}

// While the scan runs, and after a confirmed Stop for as long as the worker has not ended (here it
// waits in its failure box), every command that leaves the page says so and does nothing else.
TEST_F(PreviewPageTest, CommandsThatLeaveWaitUntilTheWorkerHasEnded) {
    WriteBytes(dir / "junk.zip", RandomBytes(1000, 4));
    boxes.HoldWorkerAtAbort();
    auto page = OpenPage(ArchiveZip, dir / "junk.zip");
    ASSERT_TRUE(WaitUntil([&] { return boxes.WorkerHeld(); }));
    const int leaving[] = {IDC_NEXT, IDC_BACK, IDC_HOME, IDCANCEL, IDC_CAPTION_CLOSE};
    for (const int id : leaving)
        page->SendMessage(WM_COMMAND,
                          MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED)); // Next is hidden meanwhile
    boxes.Answer(IDYES);
    Click(*page, IDC_STOP);
    EXPECT_EQ(App().m_bRunning, 0) << "the stop request";
    EXPECT_TRUE(page->IsScanWorkerRunning());
    for (const int id : leaving)
        page->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED));
    EXPECT_EQ(ShownPage(), page.get()) << "the page stays";

    std::vector<std::wstring> expected(5, L"Please wait for the running process.");
    expected.push_back(L"Are you sure to stop the running process?");
    expected.insert(expected.end(), 5, L"Please wait for the running process.");
    EXPECT_EQ(boxes.Texts(), expected);
    for (const SeenBox& box : boxes.Seen()) {
        if (box.text == L"Please wait for the running process.") {
            EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
        }
    }

    boxes.Release();
    ASSERT_TRUE(WaitForScan(*page));
    EXPECT_EQ(boxes.Texts().back(), L"Recovery process aborted.");
    ExpectIdle(*page, 0);
    Click(*page, IDC_NEXT);
    EXPECT_NE(dynamic_cast<CTandrySaveFilesDlg*>(ShownPage()), nullptr) << "once idle, Next leads on";
}

// Deleting the page while its scan runs asks the scan to stop and waits for the worker.
TEST_F(PreviewPageTest, APageGoingAwayDuringAScanWaitsForItsWorker) {
    auto page = OpenPage(ArchiveTar, MakeLongTar(dir.path()));
    ASSERT_TRUE(WaitUntil([&] { return App().m_bRunning == 1; }));
    page.reset();
    EXPECT_EQ(App().m_bRunning, 0);
    EXPECT_TRUE(boxes.Seen().empty()) << "nobody is asked anything";
}

// A temporary folder whose path holds ".tmp" is no trouble: the TAR is made with its ".tar" name
// inside the working folder.
TEST_F(PreviewPageTest, TarGzUnderATemporaryFolderNamedDotTmp) {
    const std::string base = dir / "home.tmp/x.tmp";
    fs::create_directories(base);
    const std::string savedTmp = std::getenv("TMPDIR");
    ::setenv("TMPDIR", base.c_str(), 1);
    const std::string archive = MakeArchive(ArchiveTarGz, dir.path());
    auto page = OpenPage(ArchiveTarGz, archive);
    ASSERT_TRUE(WaitForScan(*page));
    ::setenv("TMPDIR", savedTmp.c_str(), 1);

    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(Rows(*page), ToolRows(ArchiveTarGz, archive));
    const std::string folder = platform::NativePath(App().m_strTempFolder);
    EXPECT_TRUE(folder.starts_with(base + "/")) << folder;
    const std::vector<std::string> files = WorkingFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".tar"));
    std::vector<std::string> underBase;
    for (const auto& entry : fs::recursive_directory_iterator(base))
        if (entry.is_regular_file())
            underBase.push_back(entry.path().string());
    EXPECT_EQ(underBase, std::vector<std::string>{folder + files[0]}) << "nothing else was made";
    page.reset();
    App().RemoveTempFolder();
}

// A TAR.GZ whose decompressed TAR fills the working folder (here: the file size limit stops its writes
// with EFBIG): the rows of what fitted are listed, and then the page says why there are not more.
TEST_F(PreviewPageTest, AWorkingFolderThatFillsUpListsWhatFittedAndSaysSo) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir t && for i in $(seq 10 49); do seq 1 7000 > t/f$i.txt; done && " +
                                    FixedTarGz("t.tgz", "t")),
              0);
    std::unique_ptr<CTandryFilePreviewDlg> page;
    // The rows listed when the page says so (the box runs on the scan worker, as the list's count does).
    int rowsWhenTold = -1;
    platform::MessageBoxPresenter answer;
    answer = platform::SetMessageBoxPresenter([&](const platform::MessageBoxRequest& request) {
        if (auto* list = dynamic_cast<CListCtrl*>(page->GetDlgItem(IDC_LIST_ENTRIES)))
            rowsWhenTold = list->GetItemCount();
        return answer(request);
    });
    {
        FileSizeLimit limit(300 * 1024);
        page = OpenPage(ArchiveTarGz, dir / "t.tgz");
        ASSERT_TRUE(WaitForScan(*page));
    }
    platform::SetMessageBoxPresenter(std::move(answer));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::wstring>{L"The working folder is full: only the part of the archive "
                                        L"decompressed before it filled up was scanned."});
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(boxes.Seen()[0].owner, page.get());
    const std::vector<std::string> files = WorkingFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<Row> expected =
        ToolRows(ArchiveTar, platform::NativePath(App().m_strTempFolder) + files[0]);
    EXPECT_GT(expected.size(), 0u);
    EXPECT_LT(expected.size(), 40u);
    EXPECT_EQ(Rows(*page), expected);
    EXPECT_EQ(rowsWhenTold, static_cast<int>(expected.size()));
    ExpectIdle(*page, expected.size());
}

// Progress from any thread: every value above 0 moves the bar; 0 and below leave it.
TEST_F(PreviewPageTest, TheBarMovesForValuesAboveZeroOnly) {
    auto page = OpenPage(ArchiveZip, MakeArchive(ArchiveZip, dir.path()));
    ASSERT_TRUE(WaitForScan(*page));
    CWnd* bar = page->GetDlgItem(IDC_PROGRESS);
    const struct {
        long long sent;
        int shown;
    } steps[] = {{500, 500}, {0, 500}, {-3, 500}, {999, 999}, {1, 1}, {-1000, 1}};
    for (const auto& s : steps) {
        std::thread([&] { page->SendMessage(WM_SCAN_PROGRESS, static_cast<WPARAM>(s.sent)); }).join();
        EXPECT_EQ(bar->SendMessage(PBM_GETPOS), s.shown) << s.sent;
        page->SendMessage(WM_SCAN_PROGRESS, static_cast<WPARAM>(s.sent));
        EXPECT_EQ(bar->SendMessage(PBM_GETPOS), s.shown) << s.sent;
    }
}

// Entries as an engine sends them, from its thread, with sizes a damaged header may give: each becomes
// a row, in order, with the sizes in signed decimal, and the list follows the newest row.
TEST_F(PreviewPageTest, EveryEntryBecomesARowInOrder) {
    for (const int kind : {ArchiveZip, ArchiveTar}) {
        auto page = OpenPage(kind, MakeArchive(kind, dir / KindName(kind)));
        ASSERT_TRUE(WaitForScan(*page));
        const std::size_t before = Rows(*page).size();
        std::thread([&] {
            RecoveredFileInfo info;
            info.m_strFileName = L"odd\\name.bin";
            info.m_nCompressedSize = -5;
            info.m_nUncompressedSize = 9223372036854775807LL;
            page->SendMessage(WM_ADD_RECOVERED_ENTRY, reinterpret_cast<WPARAM>(&info));
            for (int i = 0; i < 5000; ++i) {
                info.m_strFileName = FormatString(L"f%d.txt", i);
                info.m_nCompressedSize = i;
                info.m_nUncompressedSize = 2 * i;
                page->SendMessage(WM_ADD_RECOVERED_ENTRY, reinterpret_cast<WPARAM>(&info));
            }
        }).join();
        ASSERT_TRUE(WaitUntil([&] { return Rows(*page).size() == before + 5001; }));
        const std::vector<Row> rows = Rows(*page);
        const bool tar = kind == ArchiveTar;
        const Row odd = tar ? Row{"odd\\name.bin", "9223372036854775807"}
                            : Row{"odd\\name.bin", "-5", "9223372036854775807"};
        EXPECT_EQ(rows[before], odd);
        for (int i = 0; i < 5000; ++i) {
            const Row expected =
                tar ? Row{FormatString(L"f%d.txt", i).ToUtf8(), std::to_string(2 * i)}
                    : Row{FormatString(L"f%d.txt", i).ToUtf8(), std::to_string(i), std::to_string(2 * i)};
            ASSERT_EQ(rows[before + 1 + static_cast<std::size_t>(i)], expected) << i;
        }
        auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_ENTRIES));
        EXPECT_TRUE(WaitUntil([&] {
            const QModelIndex last = view->model()->index(static_cast<int>(before) + 5000, 0);
            return last.isValid() && view->viewport()->rect().contains(view->visualRect(last));
        })) << "the newest row is in view";
    }
}

// The rows' icons. On a desktop without an icon theme (as offscreen) the program's own icons of a folder
// and of a file, each row the one its name asks for; with an icon theme, the theme's.
TEST_F(PreviewPageTest, RowsShowTheIconsOfFoldersAndFiles) {
    const std::string archive = MakeArchive(ArchiveZip, dir.path());
    const QColor ownFolder = MiddleColour(res::Icon(IDI_ENTRY_FOLDER));
    const QColor ownFile = MiddleColour(res::Icon(IDI_ENTRY_FILE));
    ASSERT_NE(ownFolder, ownFile);
    for (const bool themed : {false, true}) {
        std::optional<IconTheme> theme;
        if (themed)
            theme.emplace(Qt::magenta, Qt::cyan);
        const std::unique_ptr<CTandryFilePreviewDlg> page = OpenPage(ArchiveZip, archive);
        ASSERT_TRUE(WaitForScan(*page));
        const std::vector<Row> rows = Rows(*page);
        auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_ENTRIES));
        ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == static_cast<int>(rows.size()); }));
        int folders = 0;
        int texts = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string& name = rows[i][0];
            const QColor shown = MiddleColour(
                view->model()->index(static_cast<int>(i), 0).data(Qt::DecorationRole).value<QIcon>());
            const bool folder = name.back() == '/';
            const bool text = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
            folders += folder ? 1 : 0;
            texts += text ? 1 : 0;
            if (!themed) {
                EXPECT_EQ(shown, folder ? ownFolder : ownFile) << name;
            } else if (folder || text) {
                EXPECT_EQ(shown, QColor(folder ? Qt::magenta : Qt::cyan)) << name << ": the theme's icon";
            }
        }
        EXPECT_EQ(folders, 2);
        EXPECT_GE(texts, 2);
    }
}

// The first page, created modeless so that a test can walk the wizard without its modal loop.
class FirstPage : public CVantrelDlg {
public:
    FirstPage() { EXPECT_TRUE(Create(IDD_VANTREL_DIALOG, nullptr)); }
};

// Through the wizard: Zip, browse to a damaged archive, Next; the rows and the count after the scan;
// Back, Next again for a fresh scan in a fresh working folder; Home.
TEST_F(PreviewPageTest, TheMainRoadFromTheFirstPage) {
    const std::string archive = MakeArchive(ArchiveZip, dir.path());
    std::vector<unsigned char> bytes = ReadBytes(archive);
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 200; ++i)
        bytes[i] ^= 0x5A; // damage in the middle
    WriteBytes(dir / "damaged.zip", bytes);
    const std::vector<Row> expected = ToolRows(ArchiveZip, dir / "damaged.zip");
    ASSERT_FALSE(expected.empty());

    FirstPage first;
    Click(first, IDC_NEXT);
    auto* source = dynamic_cast<CTandryFileSelectionDlg*>(ShownPage());
    ASSERT_NE(source, nullptr);
    WhenModalShows<FileChooser>([&](FileChooser* dialog) { ChooseFile(dialog, dir / "damaged.zip"); });
    Click(*source, IDC_BROWSE);
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    EXPECT_TRUE(WidgetOf(*source)->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/source-page.png")));
    Click(*source, IDC_NEXT);
    auto* page = dynamic_cast<CTandryFilePreviewDlg*>(ShownPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(App().m_strSourceFile.ToUtf8(), dir / "damaged.zip");
    ASSERT_TRUE(WaitForScan(*page));
    EXPECT_EQ(Rows(*page), expected);
    ExpectIdle(*page, expected.size());

    // The screenshot a person looks at: build/artifacts/preview-page.png.
    auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_ENTRIES));
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == static_cast<int>(expected.size()); }));
    EXPECT_TRUE(WidgetOf(*page)->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/preview-page.png")));

    // Back and Next again: a new page object, a new scan, a working folder made anew.
    const std::string folder = platform::NativePath(App().m_strTempFolder);
    WriteText(folder + "left-over", "from the scan before");
    const HWND old = page->m_hWnd;
    Click(*page, IDC_BACK);
    EXPECT_FALSE(IsWindow(old));
    EXPECT_EQ(ShownPage(), source);
    Click(*source, IDC_NEXT);
    page = dynamic_cast<CTandryFilePreviewDlg*>(ShownPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitForScan(*page));
    EXPECT_EQ(Rows(*page), expected);
    EXPECT_FALSE(fs::exists(folder + "left-over"));

    Click(*page, IDC_HOME);
    EXPECT_EQ(ShownPage(), &first);
    EXPECT_TRUE(IsWindow(page->m_hWnd)) << "Home only hides the page";
    EXPECT_TRUE(boxes.Seen().empty());
    first.DestroyWindow();
}

} // namespace
