// The save page itself: what it shows, the check box that chooses each archive's own folder, the
// archive bar, and the way back and home.
#include "SaveFilesPageSupport.h"

#include <QDir>
#include <filesystem>
#include <gtest/gtest.h>

using namespace gui_support;
using namespace save_page_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

TEST_F(SaveFilesPageTest, AFreshPageOffersTheDestinationAndHidesTheProgress) {
    // A file is written into the scan's working folder so that opening the page has to remove a
    // folder that is not empty.
    const std::string work = platform::NativePath(app().CreateTempFolder());
    WriteText(work + "left.tar", "from the scan");
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    QWidget* window = WidgetOf(page);
    EXPECT_TRUE(window->isVisible());
    // Opening the save page hides the list page that opened it.
    EXPECT_FALSE(m_listPage->IsWindowVisible());
    EXPECT_EQ(window->windowTitle(), "Ostrevin v1.0");
    EXPECT_FALSE(fs::exists(work)) << "the working folder of the scan is gone";

    // The destination edit starts empty and editable, with the box for each archive's own folder
    // unticked.
    EXPECT_TRUE(Edit(page)->text().isEmpty());
    EXPECT_TRUE(Edit(page)->isEnabled());
    EXPECT_FALSE(Button(page, IDC_ORIGINAL_FOLDER)->isChecked());
    EXPECT_EQ(Button(page, IDC_ORIGINAL_FOLDER)->text(), "Save output files in original files folder");
    // While no save runs, Stop, the wait text, both bars and the status all start hidden;
    // streaming the id names the failing control.
    for (const int id :
         {IDC_SAVE_STOP, IDC_SAVE_WAIT, IDC_SAVE_PROGRESS_ARCHIVE, IDC_SAVE_PROGRESS_ALL, IDC_SAVE_STATUS})
        EXPECT_FALSE(Shown(page, id)) << id;
    // Each row gives a button's id, its text, its tooltip and whether it shows an icon; only the
    // browse button has no icon and only the info button has no text.
    const struct {
        int id;
        const char* text;
        const char* tooltip;
        bool image;
    } buttons[] = {
        {IDC_SAVE, "Save", "Click Save button to save repaired file.", true},
        {IDC_SAVE_STOP, "Stop", "Click Stop button to stop the running process.", true},
        {IDC_BROWSE_DESTINATION, "....", "Browse folder to save output file.", false},
        {IDC_ORIGINAL_FOLDER_INFO, "",
         "Select this option to save repaired file in its original file folder.", true},
        {IDC_HOME, "Home", "Click home button to get on the home page of the software", true},
        {IDC_BACK, "Back", "Click back button to get on the previous page", true},
        {IDC_HELP, "Help", "Help for Ostrevin", true},
        {IDCANCEL, "Close", "Close the application", true},
    };
    for (const auto& b : buttons) {
        QAbstractButton* button = Button(page, b.id);
        // ASSERT ends the test at a missing button, since the checks below would dereference null.
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_TRUE(button->isEnabled()) << b.id;
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->toolTip(), b.tooltip);
        EXPECT_EQ(!button->icon().isNull(), b.image) << b.id;
    }
    // Looking up IDC_NEXT yields the info button itself, so this page has no separate Next
    // control.
    EXPECT_EQ(Control(page, IDC_NEXT), Button(page, IDC_ORIGINAL_FOLDER_INFO)) << "no Next on the last page";
    // Save and Stop share one rectangle; while a save runs Stop is shown in place of Save.
    EXPECT_EQ(Button(page, IDC_SAVE)->geometry(), Button(page, IDC_SAVE_STOP)->geometry());

    // A destination is typed so that the screenshot shows a filled edit; mkpath creates the
    // artifacts folder first if it is missing.
    Type(page, dir.path());
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    EXPECT_TRUE(window->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/save-page.png")));
    // No message box may appear during any of these steps.
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(SaveFilesPageTest, TheCheckBoxDisablesTheFolderChoiceAndKeepsItsText) {
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    // This typed text must survive every tick and untick of the box, checked at the end of each
    // round.
    Type(page, "/somewhere/else");
    // The box ticked, pictured as a user sees it (build/artifacts/save-page-original-folder.png): its
    // mark stands out from the unticked box by 3:1 (at least a 3 x 3 square's worth).
    QWidget* window = WidgetOf(page);
    const QImage unticked = Picture(window);
    Click(page, IDC_ORIGINAL_FOLDER);
    const QImage ticked = Picture(window);
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    EXPECT_TRUE(ticked.save(QStringLiteral(OSTREVIN_ARTIFACTS "/save-page-original-folder.png")));
    EXPECT_GE(PixelsChangedBy(unticked, ticked, IndicatorRect(Button(page, IDC_ORIGINAL_FOLDER)), 3.0), 9);
    // A second click unticks the box, so the rounds below start from the unticked state.
    Click(page, IDC_ORIGINAL_FOLDER);

    // Two rounds show that the toggle still works after a full tick and untick, not only the first
    // time.
    for (int round = 0; round < 2; ++round) {
        Click(page, IDC_ORIGINAL_FOLDER);
        EXPECT_TRUE(Button(page, IDC_ORIGINAL_FOLDER)->isChecked());
        EXPECT_FALSE(Edit(page)->isEnabled());
        EXPECT_FALSE(Button(page, IDC_BROWSE_DESTINATION)->isEnabled());
        Click(page, IDC_ORIGINAL_FOLDER);
        EXPECT_TRUE(Edit(page)->isEnabled());
        EXPECT_TRUE(Button(page, IDC_BROWSE_DESTINATION)->isEnabled());
        EXPECT_EQ(Edit(page)->text(), "/somewhere/else");
    }
    Click(page, IDC_ORIGINAL_FOLDER_INFO); // only says its tooltip again
    EXPECT_EQ(Button(page, IDC_ORIGINAL_FOLDER_INFO)->toolTip(),
              "Select this option to save repaired file in its original file folder.");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(SaveFilesPageTest, ProgressAboveZeroMovesTheArchiveBar) {
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    QProgressBar* bar = Bar(page, IDC_SAVE_PROGRESS_ARCHIVE);
    // Each pair is the value sent and the bar's value afterwards: zero or a negative value leaves
    // the bar where the last positive value put it, so 40 stays after 0 and -5, and 75 stays after
    // -1.
    const std::pair<int, int> sentAndShown[] = {{40, 40}, {0, 40}, {-5, 40}, {75, 75}, {-1, 75}};
    for (const auto& [sent, shown] : sentAndShown) {
        // The handler answers 1 for every value, including those that do not move the bar.
        EXPECT_EQ(page.SendMessage(WM_SCAN_PROGRESS, static_cast<WPARAM>(sent)), 1);
        EXPECT_EQ(bar->value(), shown) << sent;
    }
    EXPECT_FALSE(bar->isVisible()) << "the bars stay hidden until a save shows them";
}

TEST_F(SaveFilesPageTest, BackShowsTheListPageAndHomeTheFirstPage) {
    CTandrySaveFilesDlg* page = &OpenForArchive(ArchiveZip, dir / "a.zip");
    // The handle is kept because Back destroys the window, and the later check goes by handle
    // alone.
    const HWND window = page->m_hWnd;
    Click(*page, IDC_BACK);
    EXPECT_TRUE(m_listPage->IsWindowVisible());
    EXPECT_FALSE(IsWindow(window));

    // The list page opens a new save page, and its pointer replaces the one left from before Back.
    page = m_listPage->OpenSavePage();
    Click(*page, IDC_HOME);
    EXPECT_TRUE(m_first->IsWindowVisible());
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_TRUE(IsWindow(page->m_hWnd)) << "Home only hides the page";
    // Home goes past the list page straight to the first page of the chain, so the list page stays
    // hidden.
    EXPECT_FALSE(m_listPage->IsWindowVisible());
    EXPECT_TRUE(boxes.Seen().empty());
}

} // namespace
