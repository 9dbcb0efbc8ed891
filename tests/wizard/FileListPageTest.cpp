// The file list page itself: its look, removing rows, and the way on to the save page, back and home.
#include "FileListPageSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>

using namespace file_list_page_support;
using namespace gui_support;
namespace fs = std::filesystem;
using testing_support::WriteText;

namespace {

TEST_F(FileListPageTest, ThePageStartsEmptyWithItsControls) {
    // The folder is created and the busy flag raised before Open, so the next checks show that
    // building the page clears both.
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
    // Masked so that other extended styles the list may carry do not fail the check.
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
        // Stop is the only button hidden while the page is idle.
        EXPECT_EQ(button->isVisible(), b.id != IDC_STOP) << b.id;
    }
    const QRect stop = Button(*page, IDC_STOP)->geometry();
    const QRect next = Button(*page, IDC_NEXT)->geometry();
    EXPECT_EQ(stop.y(), next.y());
    // Stop may sit up to 3 pixels off Next horizontally but must share its row.
    EXPECT_LE(std::abs(stop.x() - next.x()), 3) << "Stop stands in Next's place";
    EXPECT_EQ(qobject_cast<QLabel*>(Control(*page, IDC_FILE_COUNT_LABEL))->text(), "Number of files:");
    EXPECT_EQ(qobject_cast<QLabel*>(Control(*page, IDC_LIST_WAIT))->text(),
              "Please wait for running process...");
    ExpectIdle(0);
}

// The walk the README shows: Tar, a folder tree, every .tar listed once with the right count, and
// Next opens the save page; Back there shows the list again.
TEST_F(FileListPageTest, ATarTreeIsListedOnceAndNextOpensTheSavePage) {
    Paths expected;
    // Spreads 12 archives over level0 to level2. When i is a multiple of 4 (0, 4, 8) the name ends
    // in ".TAR", so upper case must still count as Tar. Each file gets a ".tar.gz" sibling that
    // must not be listed.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "level" + std::to_string(i % 3) + "/sub" + std::to_string(i) + "/a" +
                                 std::to_string(i) + (i % 4 == 0 ? ".TAR" : ".tar");
        fs::create_directories(fs::path(dir / name).parent_path());
        WriteText(dir / name, "x");
        expected.push_back(dir / name);
        WriteText(dir / (name + ".gz"), "x");
    }
    Open(ArchiveTar);
    // Next with an empty list gives the single box checked below and no save page.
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

    // Back on the save page shows the list page again, and its rows are still there.
    Click(*page->SavePage(), IDC_BACK);
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->List().GetItemCount(), 12) << "the rows wait on the hidden page";
    Click(*page, IDC_NEXT);
    ASSERT_NE(page->SavePage(), nullptr);
    EXPECT_TRUE(page->SavePage()->IsWindowVisible()) << "a fresh save page";
    // The empty-list notice is the only box for the whole walk.
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

TEST_F(FileListPageTest, RemoveDeletesTheSelectedRows) {
    for (const char* name : {"a.zip", "b.zip", "c.zip"})
        WriteText(dir / name, "x");
    Open();
    // On an empty list, Remove gives its own notice, which differs from the no-selection one.
    Click(*page, IDC_REMOVE_FILES);
    EXPECT_EQ(boxes.Seen().back().text, L"No file(s) is present in the list to remove.");

    Add(dir.path(), {"a.zip", "b.zip", "c.zip"});
    Click(*page, IDC_REMOVE_FILES);
    EXPECT_EQ(boxes.Seen().back().text, L"No file(s) selected to remove.");
    EXPECT_EQ(page->List().GetItemCount(), 3);

    // Selecting rows 0 and 2 (a.zip and c.zip) leaves only b.zip.
    page->List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    page->List().SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    Click(*page, IDC_REMOVE_FILES);
    EXPECT_EQ(page->Rows(), Paths{dir / "b.zip"});
    ExpectIdle(1);
    EXPECT_EQ(CountText(), L"1");

    // A removed path may be added again.
    Add(dir.path(), {"c.zip", "a.zip"});
    // Re-added paths go after the remaining row, in the order they were chosen.
    EXPECT_EQ(page->Rows(), (Paths{dir / "b.zip", dir / "c.zip", dir / "a.zip"}));
    EXPECT_EQ(boxes.Seen().size(), 2u);

    // Item -1 applies the state to every row, so all three are selected.
    page->List().SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    Click(*page, IDC_REMOVE_FILES);
    ExpectIdle(0);
    EXPECT_EQ(boxes.Seen().size(), 2u);
    // The two notices seen, empty list and nothing selected, share the same owner and style.
    for (const SeenBox& box : boxes.Seen()) {
        EXPECT_EQ(box.owner, page.get());
        EXPECT_EQ(box.style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    }
}

TEST_F(FileListPageTest, BackHomeAndClose) {
    WriteText(dir / "a.zip", "x");
    Open();
    Add(dir.path(), {"a.zip"});

    // Answering No to the close question must leave the page open.
    boxes.Answer(IDNO);
    Click(*page, IDCANCEL);
    EXPECT_EQ(boxes.Seen().back().text, L"Do you want to close the application?");
    EXPECT_EQ(boxes.Seen().back().owner, page.get());
    EXPECT_TRUE(page->IsWindowVisible());

    Click(*page, IDC_HOME);
    EXPECT_TRUE(first->IsWindowVisible());
    EXPECT_FALSE(page->IsWindowVisible());
    // IsWindow checks the handle, so Home keeps the window alive while hiding it.
    EXPECT_TRUE(IsWindow(page->m_hWnd)) << "Home only hides the page";
    EXPECT_EQ(page->List().GetItemCount(), 1);

    // Puts the page back in view by hand so Back can be clicked on it.
    first->ShowWindow(SW_HIDE);
    page->ShowWindow(SW_SHOW);
    Click(*page, IDC_BACK);
    EXPECT_TRUE(source->IsWindowVisible());
    // The handle stays in page->m_hWnd, so IsWindow is the check for its destruction.
    EXPECT_FALSE(IsWindow(page->m_hWnd)) << "Back destroys the page's window";
    source->ShowWindow(SW_HIDE);
    // Only the close question was shown along the way.
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

} // namespace
