// The file list page: its look, adding files and searching folders on a worker, duplicates and missing
// files, Stop, the refusals while a worker lives, removing rows and the way on to the save page.
#include "app/VantrelApp.h"
#include "support/GuiSupport.h"
#include "support/TestSupport.h"
#include "wizard/MultipleFilesDlg.h"
#include "wizard/SaveFilesDlg.h"

#include "platform/qt/QtBridge.h"
#include "platform/qt/UiThread.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeView>
#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

using namespace gui_support;
namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::WriteText;

namespace {

using Paths = std::vector<std::string>;

const std::wstring kAddWhileBusy = L"Please stop the running process to add file(s) in the list.";
const std::wstring kRemoveWhileBusy = L"Please stop the running process to remove file(s) from the list.";
const std::wstring kWaitWhileBusy = L"Please wait while process is running....";

// The pages before the file list page: the first page and a stand-in for the source page.
class HostPage : public CWizardPage {
public:
    HostPage(UINT templateId, CWnd* parent) : CWizardPage(templateId, parent) {
        EXPECT_TRUE(Create(templateId, parent));
    }
};

// The page with what a test looks at.
class ListPage : public CTandryMultipleFilesDlg {
public:
    explicit ListPage(CWnd* parent) : CTandryMultipleFilesDlg(parent) {
        EXPECT_TRUE(Create(IDD_MULTIPLE_FILES, parent));
    }
    bool Working() const { return m_worker.IsRunning(); }
    Paths FoundFiles() const {
        Paths found;
        for (const CString& path : m_arrFoundFiles)
            found.push_back(path.ToUtf8());
        return found;
    }
    int FoundCount() const { return m_nFoundFiles; }
    int Kind() const { return m_nArchiveType; }
    CTandrySaveFilesDlg* SavePage() const { return m_pSavePage.get(); }
    CListCtrl& List() { return m_listFiles; }

    Paths Rows() {
        Paths rows;
        for (int i = 0; i < m_listFiles.GetItemCount(); ++i)
            rows.push_back(m_listFiles.GetItemText(i, 0).ToUtf8());
        return rows;
    }
};

Paths Sorted(Paths paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Runs the action when the first box whose text ends with the suffix is asked for, before the box is
// answered; the action runs on the user-interface thread while the asking worker waits.
class BeforeBox {
public:
    BeforeBox(std::wstring suffix, std::function<void()> action)
        : m_suffix(std::move(suffix)), m_action(std::move(action)) {
        m_previous = platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
            const std::wstring& text = r.text.Str();
            if (!m_done && text.size() >= m_suffix.size() &&
                text.compare(text.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0) {
                m_done = true;
                platform::qt::RunOnUiThread(m_action);
            }
            return m_previous(r);
        });
    }
    ~BeforeBox() { platform::SetMessageBoxPresenter(std::move(m_previous)); }
    bool Done() const { return m_done; }

private:
    std::wstring m_suffix;
    std::function<void()> m_action;
    platform::MessageBoxPresenter m_previous;
    std::atomic<bool> m_done{false};
};

class FileListPageTest : public ::testing::Test {
protected:
    void TearDown() override {
        page.reset();
        source.reset();
        first.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(VisibleWindows(), 0) << "no window is left open";
        EXPECT_EQ(app().m_pFileList, nullptr) << "the list pointer goes with the page";
    }
    static CVantrelApp& app() { return *VantrelApp(); }

    // The page over its two owners, as the source page opens it.
    void Open(int kind = ArchiveZip) {
        app().m_nArchiveType = kind;
        first = std::make_unique<HostPage>(IDD_VANTREL_DIALOG, nullptr);
        source = std::make_unique<HostPage>(IDD_FILE_SELECTION, first.get());
        page = std::make_unique<ListPage>(source.get());
        page->ShowWindow(SW_SHOW);
        first->ShowWindow(SW_HIDE);
    }

    bool Shown(int id) const { return Control(*page, id)->isVisible(); }
    std::wstring CountText() const {
        return qobject_cast<QLabel*>(Control(*page, IDC_FILE_COUNT))->text().toStdWString();
    }
    QProgressBar* Bar() const { return qobject_cast<QProgressBar*>(Control(*page, IDC_LIST_PROGRESS)); }

    bool WaitForTheWorker(int milliseconds = 10000) {
        return WaitUntil([&] { return !page->Working(); }, milliseconds);
    }

    // "Search files" on a folder, answered in the folder browser; waits for the run to end.
    void Search(const std::string& folder, bool wait = true) {
        WhenModalShows<QFileDialog>([this, folder](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Select folder to search file(s)");
            EXPECT_EQ(dialog->parentWidget(), WidgetOf(*page)) << "the browser belongs to the page";
            dialog->setDirectory(QString::fromStdString(folder));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Click(*page, IDC_SEARCH_FILES);
        if (wait) {
            ASSERT_TRUE(WaitForTheWorker());
        }
    }

    // "Add files" choosing names of a folder in the file dialog; waits for the run.
    void Add(const std::string& folder, const std::vector<std::string>& names) {
        WhenModalShows<QFileDialog>([folder, names](QFileDialog* dialog) {
            dialog->setDirectory(QString::fromStdString(folder));
            QString selection;
            for (const std::string& name : names)
                selection += QStringLiteral("\"%1\" ").arg(QString::fromStdString(name));
            // Typed into the name box, as a person may; the box takes names in quotes.
            auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nameBox, nullptr);
            nameBox->setText(selection.trimmed());
            QMetaObject::invokeMethod(dialog, "accept");
        });
        Click(*page, IDC_ADD_FILES);
        ASSERT_TRUE(WaitForTheWorker());
    }

    // Between runs: Next shown, the process controls hidden, the count shown exactly with rows.
    void ExpectIdle(int rows) {
        EXPECT_EQ(app().m_bRunning, 0);
        EXPECT_TRUE(Shown(IDC_NEXT));
        for (const int id : {IDC_STOP, IDC_LIST_WAIT, IDC_CURRENT_FILE, IDC_LIST_PROGRESS})
            EXPECT_FALSE(Shown(id)) << id;
        EXPECT_EQ(page->List().GetItemCount(), rows);
        EXPECT_EQ(Shown(IDC_FILE_COUNT), rows > 0);
        EXPECT_EQ(Shown(IDC_FILE_COUNT_LABEL), rows > 0);
        EXPECT_EQ(CountText(), rows > 0 ? std::to_wstring(rows) : L"");
    }

    std::vector<std::wstring> Texts() const {
        std::vector<std::wstring> texts;
        for (const SeenBox& box : boxes.Seen())
            texts.push_back(box.text);
        return texts;
    }

    BoxAnswers boxes;
    const Watchdog watchdog{30000};
    TempDir dir;
    std::unique_ptr<HostPage> first;
    std::unique_ptr<HostPage> source;
    std::unique_ptr<ListPage> page;
};

TEST_F(FileListPageTest, ThePageStartsEmptyWithItsControls) {
    const std::string working = platform::NativePath(app().CreateTempFolder());
    ASSERT_TRUE(fs::is_directory(working));
    app().m_bRunning = 1;
    Open(ArchiveTar);
    EXPECT_EQ(app().m_bRunning, 0) << "the page starts idle";
    EXPECT_FALSE(fs::exists(working)) << "the working folder is removed";
    EXPECT_EQ(page->Kind(), ArchiveTar);
    EXPECT_EQ(app().m_pFileList, &page->List());

    QWidget* window = WidgetOf(*page);
    EXPECT_EQ(window->windowTitle(), "Ostrevin v1.0");
    auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_FILES));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "File Name");
    EXPECT_EQ(view->header()->sectionSize(0), 600);
    EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    const DWORD styles = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP;
    EXPECT_EQ(page->List().GetExtendedStyle() & styles, styles);

    const struct {
        int id;
        const char* text;
        const char* tooltip;
    } buttons[] = {
        {IDC_ADD_FILES, "Add files", "Add file(s) in the list."},
        {IDC_SEARCH_FILES, "Search files", "Search file(s) in selected folder"},
        {IDC_REMOVE_FILES, "Remove files", "Remove selected file(s) from the list"},
        {IDC_REMOVE_ALL, "Remove All", "Remove all file(s) from the list"},
        {IDC_HELP, "Help", "Help for Ostrevin"},
        {IDC_HOME, "Home", "Click home button to get on the home page of the software"},
        {IDC_BACK, "Back", "Click back button to get on the previous page"},
        {IDC_NEXT, "Next", "Click next button to continue the application"},
        {IDC_STOP, "Stop", "Stop the running process."},
        {IDCANCEL, "Close", "Close the application"},
        {IDC_MINIMIZE, "", "Minimize the application"},
        {IDC_CAPTION_CLOSE, "", "Close the application"},
    };
    for (const auto& b : buttons) {
        QAbstractButton* button = Button(*page, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->toolTip(), b.tooltip);
        EXPECT_FALSE(button->icon().isNull()) << b.id;
        EXPECT_EQ(button->isVisible(), b.id != IDC_STOP) << b.id;
    }
    const QRect stop = Button(*page, IDC_STOP)->geometry();
    const QRect next = Button(*page, IDC_NEXT)->geometry();
    EXPECT_EQ(stop.y(), next.y());
    EXPECT_LE(std::abs(stop.x() - next.x()), 3) << "Stop stands in Next's place";
    EXPECT_EQ(qobject_cast<QLabel*>(Control(*page, IDC_FILE_COUNT_LABEL))->text(), "Number of files:");
    EXPECT_EQ(qobject_cast<QLabel*>(Control(*page, IDC_LIST_WAIT))->text(),
              "Please wait for running process...");
    ExpectIdle(0);
}

// The example of the design, for ZIP: the folder named x.zip is searched, not listed.
TEST_F(FileListPageTest, SearchListsTheArchivesOfTheKindBelowTheFolder) {
    for (const char* name : {"a.zip", "b.ZIP", "c.zip.bak", "d", "e.zipx", "x.zip/f.zip"}) {
        fs::create_directories(fs::path(dir / name).parent_path());
        WriteText(dir / name, "x");
    }
    Open(ArchiveZip);
    Search(dir.path());
    const Paths expected = {dir / "a.zip", dir / "b.ZIP", dir / "x.zip/f.zip"};
    EXPECT_EQ(Sorted(page->Rows()), expected);
    EXPECT_EQ(Sorted(page->FoundFiles()), expected);
    EXPECT_EQ(page->FoundCount(), 3);
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(3);
    EXPECT_EQ(Bar()->maximum(), 3);
    EXPECT_EQ(Bar()->value(), 3);
    EXPECT_EQ(qobject_cast<QLabel*>(Control(*page, IDC_CURRENT_FILE))->text().toStdString(),
              page->Rows().back())
        << "the path added last";
    auto* view = qobject_cast<QTreeView*>(Control(*page, IDC_LIST_FILES));
    WaitUntil([&] { return view->model()->rowCount() == 3; });
    EXPECT_FALSE(view->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull()) << "image 0";

    // The screenshot a person looks at: build/artifacts/file-list-page.png.
    page->List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    EXPECT_TRUE(WidgetOf(*page)->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/file-list-page.png")));

    // Searching again finds the same paths, now all listed: one notice each, no new row.
    Search(dir.path());
    EXPECT_EQ(boxes.Seen().size(), 3u);
    ExpectIdle(3);
}

// Each kind's extension is the text after the name's last dot, in any letter case.
struct KindCase {
    const char* name;
    int kind;
    Paths found;
};

class SearchByKind : public FileListPageTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SearchByKind, ComparesTheTextAfterTheLastDot) {
    for (const char* name : {"a.zip", "a.rar", "a.tar", "a.tar.gz", "b.tgz", "C.GZ", "d.7Z", "e.7zip", "gz",
                             "inner.gz/f.tar", "noext"}) {
        fs::create_directories(fs::path(dir / name).parent_path());
        WriteText(dir / name, "x");
    }
    Open(GetParam().kind);
    Search(dir.path());
    Paths expected;
    for (const std::string& name : GetParam().found)
        expected.push_back(dir / name);
    EXPECT_EQ(Sorted(page->Rows()), Sorted(expected));
    ExpectIdle(static_cast<int>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, SearchByKind,
                         ::testing::Values(KindCase{"Zip", ArchiveZip, {"a.zip"}},
                                           KindCase{"Rar", ArchiveRar, {"a.rar"}},
                                           KindCase{"TarNotTarGz", ArchiveTar, {"a.tar", "inner.gz/f.tar"}},
                                           KindCase{"GzNotTgz", ArchiveTarGz, {"a.tar.gz", "C.GZ"}},
                                           KindCase{"SevenZip", ArchiveSevenZip, {"d.7Z"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The walk the README shows: Tar, a folder tree, every .tar listed once with the right count, and
// Next opens the save page; Back there shows the list again.
TEST_F(FileListPageTest, ATarTreeIsListedOnceAndNextOpensTheSavePage) {
    Paths expected;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "level" + std::to_string(i % 3) + "/sub" + std::to_string(i) + "/a" +
                                 std::to_string(i) + (i % 4 == 0 ? ".TAR" : ".tar");
        fs::create_directories(fs::path(dir / name).parent_path());
        WriteText(dir / name, "x");
        expected.push_back(dir / name);
        WriteText(dir / (name + ".gz"), "x");
    }
    Open(ArchiveTar);
    Click(*page, IDC_NEXT);
    EXPECT_EQ(Texts(), std::vector<std::wstring>{L"Please add file(s) to continue the recovery process."});
    EXPECT_EQ(page->SavePage(), nullptr);

    Search(dir.path());
    EXPECT_EQ(Sorted(page->Rows()), Sorted(expected));
    ExpectIdle(12);

    Click(*page, IDC_NEXT);
    ASSERT_NE(page->SavePage(), nullptr);
    EXPECT_TRUE(page->SavePage()->IsWindowVisible());
    EXPECT_EQ(page->SavePage()->GetParent(), page.get());
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_EQ(app().m_pFileList, &page->List()) << "the save page finds the rows here";

    Click(*page->SavePage(), IDC_BACK);
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->List().GetItemCount(), 12) << "the rows wait on the hidden page";
    Click(*page, IDC_NEXT);
    ASSERT_NE(page->SavePage(), nullptr);
    EXPECT_TRUE(page->SavePage()->IsWindowVisible()) << "a fresh save page";
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

// Two files whose names differ only in letter case are one archive for the list. "Do not show again"
// holds for the rest of its run only.
TEST_F(FileListPageTest, DuplicatesInOtherLetterCaseGetOneNoticeEach) {
    for (const char* name : {"a.zip", "A.ZIP", "b.zip", "B.Zip", "c.zip"})
        WriteText(dir / name, "x");
    Open();

    boxes.Answer(IDOK, true); // the first notice is closed with its box ticked
    Search(dir.path());
    ASSERT_EQ(boxes.Seen().size(), 1u) << "the second duplicate of the run shows nothing";
    const SeenBox notice = boxes.Seen()[0];
    EXPECT_EQ(notice.caption, L"Ostrevin v1.0");
    EXPECT_EQ(notice.style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(notice.checkBoxText, L"Do not show again");
    const std::wstring suffix = L"already exist in the list.";
    ASSERT_GT(notice.text.size(), suffix.size());
    const std::string duplicate = CString(notice.text.substr(0, notice.text.size() - suffix.size())).ToUtf8();
    EXPECT_EQ(notice.text.substr(notice.text.size() - suffix.size()), suffix) << "the path directly before";

    // One row for each name in either case; the notice named the spelling that was not listed.
    Paths names;
    for (const std::string& row : page->Rows())
        names.push_back(Lower(fs::path(row).filename().string()));
    EXPECT_EQ(Sorted(names), (Paths{"a.zip", "b.zip", "c.zip"}));
    const Paths rows = page->Rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), duplicate), 0);
    EXPECT_EQ(fs::path(duplicate).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(std::count(names.begin(), names.end(), Lower(fs::path(duplicate).filename().string())), 1);
    ExpectIdle(3);

    // The next run shows its notices again; closing them with the box clear changes nothing.
    Search(dir.path());
    EXPECT_EQ(boxes.Seen().size(), 1u + 5u);
    ExpectIdle(3);
}

TEST_F(FileListPageTest, AddFilesAppendsTheChosenFilesOfAnyKindThatExist) {
    for (const char* name : {"a.zip", "b.zip", "notes.txt", "c.zip"})
        WriteText(dir / name, "x");
    Open();

    QString filter;
    QString suffix;
    bool multiple = false;
    QWidget* owner = nullptr;
    WhenModalShows<QFileDialog>([&](QFileDialog* dialog) {
        owner = dialog->parentWidget();
        filter = dialog->nameFilters().join('|');
        suffix = dialog->defaultSuffix();
        multiple = dialog->fileMode() == QFileDialog::ExistingFiles;
        QMetaObject::invokeMethod(dialog, "reject");
    });
    Click(*page, IDC_ADD_FILES);
    ASSERT_TRUE(WaitForTheWorker());
    EXPECT_EQ(filter, "ZIP File(s) (*.zip)");
    EXPECT_EQ(suffix, "zip");
    EXPECT_TRUE(multiple);
    EXPECT_EQ(owner, WidgetOf(*page));
    ExpectIdle(0); // Cancel: nothing added, the page idle

    Add(dir.path(), {"b.zip", "notes.txt", "a.zip"});
    EXPECT_EQ(page->Rows(), (Paths{dir / "b.zip", dir / "notes.txt", dir / "a.zip"}))
        << "in the chosen order";
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(3);
    EXPECT_EQ(Bar()->value(), 0) << "the bar is reset after an add";

    // A chosen file that is gone when its turn comes: the notice without the path, and the run goes on.
    BeforeBox removeC(L"already exist in the list.", [&] { fs::remove(dir / "c.zip"); });
    Add(dir.path(), {"a.zip", "c.zip"});
    EXPECT_TRUE(removeC.Done());
    EXPECT_EQ(Texts(), (std::vector<std::wstring>{CString::FromUtf8(dir / "a.zip").Str() +
                                                      L"already exist in the list.",
                                                  L"Selected file is not valid."}));
    ExpectIdle(3);
}

TEST_F(FileListPageTest, AFoundPathThatVanishedIsNamedInItsNotice) {
    for (const char* name : {"a.zip", "b.zip"})
        WriteText(dir / name, "x");
    Open();
    Search(dir.path());
    ASSERT_EQ(page->List().GetItemCount(), 2);
    const std::string listed = page->Rows()[0];
    const std::string other = page->Rows()[1];
    // Remove the row found second, search again, and take its file away while the first one's notice is
    // open.
    page->List().SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    Click(*page, IDC_REMOVE_FILES);
    BeforeBox vanish(L"already exist in the list.", [&] { fs::remove(other); });
    Search(dir.path());
    EXPECT_EQ(Texts(),
              (std::vector<std::wstring>{CString::FromUtf8(listed).Str() + L"already exist in the list.",
                                         CString::FromUtf8(other).Str() + L"Selected file is not valid."}));
    EXPECT_EQ(page->Rows(), Paths{listed});
    ExpectIdle(1);
}

TEST_F(FileListPageTest, ACancelledSearchChangesNothingAndAnEmptyOneOnlyTheCount) {
    WriteText(dir / "a.zip", "x");
    fs::create_directories(dir / "empty");
    Open();
    Search(dir.path());
    ExpectIdle(1);

    WhenModalShows<QFileDialog>([](QFileDialog* dialog) { QMetaObject::invokeMethod(dialog, "reject"); });
    Click(*page, IDC_SEARCH_FILES);
    ASSERT_TRUE(WaitForTheWorker());
    EXPECT_EQ(page->FoundCount(), 0);
    ExpectIdle(1);

    Search(dir / "empty");
    EXPECT_EQ(Bar()->maximum(), 0) << "range 0..0";
    EXPECT_TRUE(page->FoundFiles().empty());
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(1);
}

// Links to folders are followed like folders. A link back to its own folder is entered again at every
// level until the search pattern would reach 260 characters, and the archive there is found once for
// every path.
TEST_F(FileListPageTest, LinksAreFollowedUntilThePatternReaches260Characters) {
    fs::create_directories(dir / "real");
    WriteText(dir / "real/f.zip", "x");
    fs::create_directory_symlink("real", dir / "link");
    fs::create_directories(dir / "loop");
    WriteText(dir / "loop/a.zip", "x");
    // A long link name, so that the pattern limit comes before the system's own limit of links in one
    // path.
    const std::string self = "back-to-the-same-folder";
    fs::create_directory_symlink(".", dir / ("loop/" + self));
    Open();
    Search(dir.path());

    const std::string loop = dir / "loop";
    std::size_t expectedLoopPaths = 0;
    for (std::string folder = loop; folder.size() + 4 < 260; folder += "/" + self)
        ++expectedLoopPaths;
    Paths loopRows;
    for (const std::string& row : page->Rows())
        if (row.rfind(loop, 0) == 0)
            loopRows.push_back(row);
    EXPECT_EQ(loopRows.size(), expectedLoopPaths);
    EXPECT_GT(expectedLoopPaths, 4u);
    const Paths rows = page->Rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), dir / "real/f.zip"), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), dir / "link/f.zip"), 1);
    ExpectIdle(static_cast<int>(expectedLoopPaths + 2));
}

TEST_F(FileListPageTest, AFolderWhosePatternReaches260CharactersIsNotEntered) {
    const std::size_t base = dir.path().size() + 1;
    ASSERT_LT(base + 10, 255u);
    // The pattern is the folder, a separator and "*.*": 259 characters is the longest one entered.
    const std::string entered = std::string(255 - base, 'e');
    const std::string refused = std::string(256 - base, 'r');
    fs::create_directories(dir / entered);
    fs::create_directories(dir / refused);
    WriteText(dir / (entered + "/in.zip"), "x");
    WriteText(dir / (refused + "/out.zip"), "x");
    Open();
    Search(dir.path());
    EXPECT_EQ(page->Rows(), Paths{dir / (entered + "/in.zip")});
    EXPECT_TRUE(boxes.Seen().empty());
}

// While it lives, this thread and the threads it starts are held to the files' modes, also when the
// tests run as the superuser: it lays down the capabilities that pass over them.
class HeldToFileModes {
public:
    HeldToFileModes() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct held[2] = {m_saved[0], m_saved[1]};
        held[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_changed = ::syscall(SYS_capset, &m_header, held) == 0;
    }
    ~HeldToFileModes() {
        if (m_changed)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    HeldToFileModes(const HeldToFileModes&) = delete;
    HeldToFileModes& operator=(const HeldToFileModes&) = delete;
    // True when files can be kept from this thread by their modes.
    bool Holds() const { return m_changed || ::geteuid() != 0; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

TEST_F(FileListPageTest, AFolderThatCannotBeReadYieldsNothingAndNoMessage) {
    fs::create_directories(dir / "locked");
    WriteText(dir / "locked/hidden.zip", "x");
    WriteText(dir / "open.zip", "x");
    fs::permissions(dir / "locked", fs::perms::none);
    Open();
    {
        const HeldToFileModes held;
        if (!held.Holds())
            GTEST_SKIP() << "the superuser's capabilities cannot be laid down here";
        DIR* probe = ::opendir((dir / "locked").c_str());
        const bool readable = probe != nullptr;
        if (probe)
            ::closedir(probe);
        ASSERT_FALSE(readable) << "the folder cannot be read";
        Search(dir.path());
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
    EXPECT_EQ(page->Rows(), Paths{dir / "open.zip"});
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectIdle(1);
}

// A folder with two links to itself is searched practically for ever: the page answers meanwhile,
// refuses what would change the list or leave, and Stop ends the run.
TEST_F(FileListPageTest, StopEndsALongSearchAndThePageAnswersMeanwhile) {
    WriteText(dir / "a.zip", "x");
    fs::create_directories(dir / "loop");
    fs::create_directory_symlink(".", dir / "loop/x");
    fs::create_directory_symlink(".", dir / "loop/y");
    Open();
    Add(dir.path(), {"a.zip"});
    ASSERT_EQ(page->List().GetItemCount(), 1);

    Search(dir.path(), false);
    // The bar is the last of the process controls to show.
    ASSERT_TRUE(WaitUntil([&] { return app().m_bRunning == 1 && Shown(IDC_LIST_PROGRESS); }));
    EXPECT_TRUE(Shown(IDC_STOP));
    EXPECT_FALSE(Shown(IDC_NEXT));
    EXPECT_TRUE(Shown(IDC_LIST_WAIT));
    EXPECT_TRUE(Shown(IDC_LIST_PROGRESS));
    EXPECT_FALSE(Shown(IDC_FILE_COUNT));
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    EXPECT_TRUE(
        WidgetOf(*page)->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/file-list-page-running.png")));

    const struct {
        int id;
        const std::wstring& text;
    } refusals[] = {
        {IDC_ADD_FILES, kAddWhileBusy},       {IDC_SEARCH_FILES, kAddWhileBusy},
        {IDC_REMOVE_FILES, kRemoveWhileBusy}, {IDC_REMOVE_ALL, kRemoveWhileBusy},
        {IDC_NEXT, kWaitWhileBusy},           {IDC_BACK, kWaitWhileBusy},
        {IDC_HOME, kWaitWhileBusy},           {IDCANCEL, kWaitWhileBusy},
    };
    for (const auto& r : refusals) {
        page->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(r.id), BN_CLICKED));
        ASSERT_FALSE(boxes.Seen().empty());
        EXPECT_EQ(boxes.Seen().back().text, r.text) << r.id;
        EXPECT_EQ(boxes.Seen().back().owner, page.get());
    }
    EXPECT_TRUE(page->IsWindowVisible());

    boxes.Answer(IDNO);
    Click(*page, IDC_STOP);
    EXPECT_EQ(boxes.Seen().back().text, L"Are you sure to stop the running process?");
    EXPECT_EQ(boxes.Seen().back().style, static_cast<UINT>(MB_YESNO | MB_ICONINFORMATION));
    EXPECT_FALSE(WaitUntil([&] { return !page->Working(); }, 300)) << "No leaves the search running";
    EXPECT_EQ(app().m_bRunning, 1);

    const std::size_t before = boxes.Seen().size();
    boxes.Answer(IDYES);
    Click(*page, IDC_STOP);
    ASSERT_TRUE(WaitForTheWorker());
    // Whatever was found before the stop is walked: a listed path still gets its notice, and the first
    // path not yet listed ends the run without being added.
    const Paths found = page->FoundFiles();
    EXPECT_LE(found.size(), 1u);
    EXPECT_EQ(boxes.Seen().size(), before + 1 + found.size());
    EXPECT_EQ(page->Rows(), Paths{dir / "a.zip"});
    ExpectIdle(1);
}

// A confirmed Stop clears the busy flag while the worker may still be inside a notice: every command
// that would change the list or leave the page goes on refusing until the worker has ended.
TEST_F(FileListPageTest, RefusalsHoldUntilTheWorkerHasReallyEnded) {
    for (const char* name : {"a.zip", "b.zip"})
        WriteText(dir / name, "x");
    Open();
    Search(dir.path());
    ASSERT_EQ(page->List().GetItemCount(), 2);

    std::vector<std::wstring> refused;
    int busyFlag = -1;
    boxes.Answer(IDYES); // the Stop question asked inside the first notice
    BeforeBox inside(L"already exist in the list.", [&] {
        Click(*page, IDC_STOP);
        busyFlag = app().m_bRunning;
        page->List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
        const std::size_t before = boxes.Seen().size();
        for (const int id : {IDC_REMOVE_ALL, IDC_REMOVE_FILES, IDC_SEARCH_FILES, IDC_ADD_FILES, IDC_NEXT,
                             IDC_BACK, IDC_HOME, IDCANCEL, IDC_CAPTION_CLOSE})
            page->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED));
        for (std::size_t i = before; i < boxes.Seen().size(); ++i)
            refused.push_back(boxes.Seen()[i].text);
        EXPECT_EQ(page->List().GetItemCount(), 2);
        EXPECT_EQ(page->FoundFiles().size(), 2u) << "the worker's paths stay while it walks them";
    });
    Search(dir.path());
    EXPECT_TRUE(inside.Done());
    EXPECT_EQ(busyFlag, 0) << "the Stop was confirmed";
    EXPECT_EQ(refused, (std::vector<std::wstring>{kRemoveWhileBusy, kRemoveWhileBusy, kAddWhileBusy,
                                                  kAddWhileBusy, kWaitWhileBusy, kWaitWhileBusy,
                                                  kWaitWhileBusy, kWaitWhileBusy, kWaitWhileBusy}));
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->SavePage(), nullptr);
    ExpectIdle(2);

    // Once the worker has ended, Remove All works again and takes the found paths too.
    Click(*page, IDC_REMOVE_ALL);
    EXPECT_TRUE(page->FoundFiles().empty());
    ExpectIdle(0);
    Click(*page, IDC_REMOVE_ALL);
    EXPECT_EQ(boxes.Seen().back().text, L"No file is present in the list to remove");
}

TEST_F(FileListPageTest, RemoveDeletesTheSelectedRows) {
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        WriteText(dir / name, "x");
    Open();
    Click(*page, IDC_REMOVE_FILES);
    EXPECT_EQ(boxes.Seen().back().text, L"No file(s) is present in the list to remove.");

    Add(dir.path(), {"a.zip", "b.zip", "c.zip"});
    Click(*page, IDC_REMOVE_FILES);
    EXPECT_EQ(boxes.Seen().back().text, L"No file(s) selected to remove.");
    EXPECT_EQ(page->List().GetItemCount(), 3);

    page->List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    page->List().SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    Click(*page, IDC_REMOVE_FILES);
    EXPECT_EQ(page->Rows(), Paths{dir / "b.zip"});
    ExpectIdle(1);
    EXPECT_EQ(CountText(), L"1");

    // A removed path may be added again.
    Add(dir.path(), {"c.zip", "a.zip"});
    EXPECT_EQ(page->Rows(), (Paths{dir / "b.zip", dir / "c.zip", dir / "a.zip"}));
    EXPECT_EQ(boxes.Seen().size(), 2u);

    page->List().SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    Click(*page, IDC_REMOVE_FILES);
    ExpectIdle(0);
    EXPECT_EQ(boxes.Seen().size(), 2u);
    for (const SeenBox& box : boxes.Seen()) {
        EXPECT_EQ(box.owner, page.get());
        EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    }
}

TEST_F(FileListPageTest, BackHomeAndClose) {
    WriteText(dir / "a.zip", "x");
    Open();
    Add(dir.path(), {"a.zip"});

    boxes.Answer(IDNO);
    Click(*page, IDCANCEL);
    EXPECT_EQ(boxes.Seen().back().text, L"Do you want to close the application?");
    EXPECT_EQ(boxes.Seen().back().owner, page.get());
    EXPECT_TRUE(page->IsWindowVisible());

    Click(*page, IDC_HOME);
    EXPECT_TRUE(first->IsWindowVisible());
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_TRUE(IsWindow(page->m_hWnd)) << "Home only hides the page";
    EXPECT_EQ(page->List().GetItemCount(), 1);

    first->ShowWindow(SW_HIDE);
    page->ShowWindow(SW_SHOW);
    Click(*page, IDC_BACK);
    EXPECT_TRUE(source->IsWindowVisible());
    EXPECT_FALSE(IsWindow(page->m_hWnd)) << "Back destroys the page's window";
    source->ShowWindow(SW_HIDE);
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

} // namespace
