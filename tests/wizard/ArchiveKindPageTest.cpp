// The first page and the frame every page shares: what it shows, the archive kind it stores, the
// page chain, Close, Help, the key filter, dragging and the start of the program.
#include "app/SingleInstanceGuard.h"
#include "app/VantrelApp.h"
#include "support/GuiSupport.h"
#include "support/TestSupport.h"
#include "wizard/AboutDlg.h"
#include "wizard/FileSelectionDlg.h"
#include "wizard/VantrelDlg.h"

#include "platform/qt/BCGP.h"
#include "platform/qt/QtBridge.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

using namespace gui_support;
namespace fs = std::filesystem;

namespace {

// The first page, created modeless so that a test can look at it without its modal loop.
class FirstPage : public CVantrelDlg {
public:
    // Create with a null parent makes the page modeless, so the test keeps control after
    // construction; EXPECT_TRUE only records a failed Create and the test goes on.
    FirstPage() { EXPECT_TRUE(Create(IDD_VANTREL_DIALOG, nullptr)); }
    // The tests expect this to be null until Next has been pressed on this page; see
    // EnterAndEscapeDoNothing.
    CTandryFileSelectionDlg* SelectionPage() const { return m_pSelectionPage.get(); }
};

// Kept in page order, Zip to 7zip: CheckFirstPage pairs each entry with its label by index, and
// TheChosenKindIsPlainlyVisible picks index (i + 1) % 5 as its unchosen neighbour, so 7zip wraps
// to Zip.
const int kRadios[] = {IDC_RADIO_ZIP, IDC_RADIO_RAR, IDC_RADIO_TAR, IDC_RADIO_TARGZ, IDC_RADIO_7ZIP};

// Returns the checked ids in kRadios order. Comparing the result with a one-element vector checks
// both which radio is checked and that no other one is.
std::vector<int> CheckedRadios(const CWnd& page) {
    std::vector<int> checked;
    for (const int id : kRadios)
        if (Button(page, id)->isChecked())
            checked.push_back(id);
    return checked;
}

// Chooses an item of the menu that drops down next (none: dismisses it).
void ChooseFromMenu(const QString& item) {
    // Set up before the click that opens the menu, so the callback finds the popup once it is the
    // active popup widget.
    OnceShown([] { return QApplication::activePopupWidget(); },
              [item](QWidget* popup) {
                  auto* menu = qobject_cast<QMenu*>(popup);
                  for (QAction* action : menu->actions())
                      if (action->text() == item)
                          menu->setActiveAction(action);
                  // Return fires the action made active above. For an empty item, Escape closes
                  // the menu without choosing anything.
                  QTest::keyClick(menu, item.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
              });
}

// Runs the action on the next about box, once it is open.
void WhenAboutBoxShows(std::function<void(CTandryAboutDlg&, QWidget&)> action) {
    OnceShown(
        [] {
            // Looks for a visible top-level widget whose dialog object is a CTandryAboutDlg. It
            // returns null while no such box is open.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (dynamic_cast<CTandryAboutDlg*>(platform::qt::DialogOfWidget(w)) && w->isVisible())
                    return w;
            // Casting this nullptr gives both returns the same type, so the lambda's return type
            // is deduced as QWidget*.
            return static_cast<QWidget*>(nullptr);
        },
        [action](QWidget* w) {
            action(*dynamic_cast<CTandryAboutDlg*>(platform::qt::DialogOfWidget(w)), *w);
        });
}

class ArchiveKindPageTest : public ::testing::Test {
protected:
    // The app object is shared by every test, and Next writes m_nArchiveType, so each test starts
    // from kind 0 and no working folder.
    void SetUp() override {
        app().m_nArchiveType = 0;
        app().m_strTempFolder.Empty();
    }
    void TearDown() override {
        // Windows closed with deleteLater are destroyed only when their DeferredDelete events run.
        // Flushing them first keeps already closed pages out of the count below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(VisibleWindows(), 0) << "no window is left open";
    }
    static CVantrelApp& app() { return *VantrelApp(); }

    // Records every message box a test causes. Tests queue answers with Answer and read the boxes
    // back with Seen.
    BoxAnswers boxes;
};

// The first page as the program shows it at its start.
void CheckFirstPage(const CWnd& page) {
    // Uses ASSERT macros, so a failed one returns from this helper only; the calling test
    // continues.
    QWidget* window = WidgetOf(page);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Ostrevin v1.0");
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);

    // Takes the first QLabel of the window as the banner.
    auto* banner = qobject_cast<QLabel*>(window->findChild<QLabel*>());
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->pixmap().isNull());
    EXPECT_EQ(banner->width(), window->width()) << "the banner spans the page";

    const auto groups = window->findChildren<QGroupBox*>();
    // The page must hold exactly one group box, and every kind radio must sit inside it.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]->title(), "Select file type");
    const QString texts[] = {"Zip", "Rar", "Tar", "Tar.GZ", "7zip"};
    for (int i = 0; i < 5; ++i) {
        QAbstractButton* radio = Button(page, kRadios[i]);
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->text(), texts[i]);
        EXPECT_TRUE(groups[0]->geometry().contains(radio->geometry())) << i;
    }
    // A fresh page starts with Zip checked.
    EXPECT_EQ(CheckedRadios(page), std::vector<int>{IDC_RADIO_ZIP});

    // The minimize and caption-close buttons have no text. The icon check below is what shows they
    // are drawn at all.
    const struct {
        int id;
        const char* text;
        const char* tooltip;
    } buttons[] = {
        {IDC_HELP, "Help", "Help for Ostrevin"},
        {IDC_NEXT, "Next", "Click next button to continue the application"},
        {IDCANCEL, "Close", "Close the application"},
        {IDC_MINIMIZE, "", "Minimize the application"},
        {IDC_CAPTION_CLOSE, "", "Close the application"},
    };
    for (const auto& b : buttons) {
        QAbstractButton* button = Button(page, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_TRUE(button->isVisible()) << b.id;
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->toolTip(), b.tooltip);
        EXPECT_FALSE(button->icon().isNull()) << b.id;
    }
    // Control returns null for an id the page lacks.
    EXPECT_EQ(Control(page, IDC_HOME), nullptr) << "the first page has no Home";

    // The screenshot a person looks at: build/artifacts/first-page.png.
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    // OSTREVIN_ARTIFACTS is pasted as a string literal in front of the file name.
    EXPECT_TRUE(window->grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/first-page.png")));
}

TEST_F(ArchiveKindPageTest, TheStartShowsTheFirstPageInTheProgramsLook) {
    // The test main has set up the program's look already: the start must set it up itself.
    CBCGPVisualManager2007::SetStyle(CBCGPVisualManager2007::VS2007_LunaBlue);
    // The palette is asserted light (above 160) before the start, so the later below-80 check
    // shows that InitInstance itself switched to the black style.
    CBCGPVisualManager::SetDefaultManager(RUNTIME_CLASS(CBCGPVisualManager2007));
    ASSERT_GT(QApplication::palette().color(QPalette::Window).lightness(), 160) << "the light style";
    bool checked = false;
    // Runs while InitInstance's modal loop is up. It checks the page, then presses Close; the
    // IDYES queued below answers the confirmation and ends the loop.
    Soon([&] {
        CWnd* page = AfxGetApp()->m_pMainWnd;
        ASSERT_NE(dynamic_cast<CVantrelDlg*>(page), nullptr);
        CheckFirstPage(*page);
        checked = true;
        Click(*page, IDCANCEL);
    });
    boxes.Answer(IDYES);
    const Watchdog watchdog;
    // InitInstance returns only after the page's loop has ended, and the test expects false.
    EXPECT_FALSE(app().InitInstance());
    // Without this flag, a callback that never ran would let the test pass unnoticed.
    EXPECT_TRUE(checked);
    const auto* black = qobject_cast<const QProxyStyle*>(QApplication::style());
    ASSERT_NE(black, nullptr) << "the black style draws over Fusion";
    EXPECT_EQ(black->baseStyle()->name(), "fusion");
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80) << "the black style";
    EXPECT_EQ(app().m_strRegistryKey, L"Yarrowmere");
}

TEST_F(ArchiveKindPageTest, RadioButtonsStayExclusive) {
    // The repeated Zip and Tar clicks show that clicking an already checked radio leaves it
    // checked and alone.
    FirstPage page;
    // Every radio in turn, then an already checked one again.
    for (const int id : {IDC_RADIO_RAR, IDC_RADIO_7ZIP, IDC_RADIO_TARGZ, IDC_RADIO_TAR, IDC_RADIO_ZIP,
                         IDC_RADIO_ZIP, IDC_RADIO_TAR, IDC_RADIO_TAR}) {
        Click(page, id);
        EXPECT_EQ(CheckedRadios(page), std::vector<int>{id});
    }
    // The page is modeless, so it must be destroyed here or TearDown counts it as an open window.
    page.DestroyWindow();
}

// Each kind chosen in turn, pictured as a user sees it (build/artifacts/first-page-<kind>.png): the
// chosen radio's mark stands out from an unchosen radio by 3:1 (at least a 3 x 3 square's worth).
TEST_F(ArchiveKindPageTest, TheChosenKindIsPlainlyVisible) {
    FirstPage page;
    QWidget* window = WidgetOf(page);
    const char* names[] = {"zip", "rar", "tar", "tar-gz", "7zip"};
    QDir().mkpath(OSTREVIN_ARTIFACTS);
    for (int i = 0; i < 5; ++i) {
        Click(page, kRadios[i]);
        const QImage picture = Picture(window);
        EXPECT_TRUE(picture.save(QStringLiteral(OSTREVIN_ARTIFACTS "/first-page-%1.png").arg(names[i])));
        const QRect chosen = IndicatorRect(Button(page, kRadios[i]));
        // Only radio i is checked, so its neighbour's indicator shows the unchosen look.
        const QRect other = IndicatorRect(Button(page, kRadios[(i + 1) % 5]));
        // The two crops are compared pixel by pixel, so they must be the same size.
        ASSERT_EQ(chosen.size(), other.size());
        // A contrast ratio of 3.0 over at least 9 pixels, a 3 x 3 square's worth, is the bar from
        // the comment above the test.
        EXPECT_GE(
            PixelsChangedBy(picture.copy(other), picture.copy(chosen), QRect(QPoint(), chosen.size()), 3.0),
            9)
            << names[i];
    }
    page.DestroyWindow();
}

TEST_F(ArchiveKindPageTest, NextStoresTheKindAndOpensTheSourcePage) {
    FirstPage page;
    Click(page, IDC_NEXT);
    // SetUp set the kind to 0, so getting ArchiveZip shows that Next writes the kind even when no
    // radio was touched.
    EXPECT_EQ(app().m_nArchiveType, ArchiveZip) << "Next without touching the radios stores ZIP";
    ASSERT_NE(page.SelectionPage(), nullptr);
    EXPECT_TRUE(page.SelectionPage()->IsWindowVisible());
    EXPECT_FALSE(page.IsWindowVisible());
    // The source page is created as a child of the first page.
    EXPECT_EQ(page.SelectionPage()->GetParent(), &page);

    // Rar, Next, Back, 7zip, Next: the kind is 7z and a fresh source page replaces the old one.
    const HWND first = page.SelectionPage()->m_hWnd;
    Click(*page.SelectionPage(), IDC_BACK);
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_FALSE(IsWindow(first)) << "Back destroys the page's window";
    Click(page, IDC_RADIO_RAR);
    Click(page, IDC_NEXT);
    EXPECT_EQ(app().m_nArchiveType, ArchiveRar);
    Click(*page.SelectionPage(), IDC_BACK);
    Click(page, IDC_RADIO_7ZIP);
    Click(page, IDC_NEXT);
    EXPECT_EQ(app().m_nArchiveType, ArchiveSevenZip);
    EXPECT_TRUE(page.SelectionPage()->IsWindowVisible());
    EXPECT_NE(page.SelectionPage()->m_hWnd, first);
    EXPECT_EQ(CheckedRadios(page), std::vector<int>{IDC_RADIO_7ZIP})
        << "the page keeps its choice while hidden";

    // Next again while the source page is up (it is only hidden, not destroyed, after Home).
    const HWND second = page.SelectionPage()->m_hWnd;
    // Ending the dialog with 1 and reshowing the first page leaves the source page object alive
    // but hidden. Next must then replace it rather than reuse it.
    page.SelectionPage()->EndDialog(1);
    page.ShowWindow(SW_SHOW);
    Click(page, IDC_NEXT);
    EXPECT_FALSE(IsWindow(second)) << "the old source page object and its window are gone";
    EXPECT_TRUE(page.SelectionPage()->IsWindowVisible());
    page.DestroyWindow();
    // No step of the page chain may raise a message box.
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(ArchiveKindPageTest, EnterAndEscapeDoNothing) {
    FirstPage page;
    Click(page, IDC_RADIO_TAR);
    QWidget* window = WidgetOf(page);
    // Each focus target, including the bare window, gets Return, Enter and Escape. In a Qt dialog
    // these would normally press the default button or reject the dialog.
    for (QWidget* focus :
         {static_cast<QWidget*>(Button(page, IDC_RADIO_TAR)), static_cast<QWidget*>(Button(page, IDC_NEXT)),
          static_cast<QWidget*>(Button(page, IDCANCEL)), window}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(focus, key);
    }
    EXPECT_TRUE(boxes.Seen().empty()) << "Escape did not ask to close";
    // A null source page shows that Next never ran.
    EXPECT_EQ(page.SelectionPage(), nullptr) << "Enter did not press Next";
    EXPECT_TRUE(page.IsWindowVisible());
    EXPECT_EQ(CheckedRadios(page), std::vector<int>{IDC_RADIO_TAR});
    // Other keys still reach the controls: Space checks the focused radio.
    Button(page, IDC_RADIO_RAR)->setFocus();
    QTest::keyClick(Button(page, IDC_RADIO_RAR), Qt::Key_Space);
    EXPECT_EQ(CheckedRadios(page), std::vector<int>{IDC_RADIO_RAR});
    page.DestroyWindow();
}

// The arrow keys move the choice within the kind radios, going round at either end, and the focus
// moves with it; Next stores the kind so chosen. Away from the radios they choose nothing.
TEST_F(ArchiveKindPageTest, ArrowKeysMoveTheChoiceAmongTheKinds) {
    // Kind order is Zip, Rar, Tar, Tar.GZ, 7zip. Down and Right step forward, Up and Left step
    // back, and Zip Up gives 7zip while 7zip Down gives Zip.
    FirstPage page;
    QWidget* window = WidgetOf(page);
    const struct {
        int from;
        Qt::Key key;
        int to;
    } moves[] = {
        {IDC_RADIO_ZIP, Qt::Key_Down, IDC_RADIO_RAR},     {IDC_RADIO_RAR, Qt::Key_Right, IDC_RADIO_TAR},
        {IDC_RADIO_TAR, Qt::Key_Up, IDC_RADIO_RAR},       {IDC_RADIO_RAR, Qt::Key_Left, IDC_RADIO_ZIP},
        {IDC_RADIO_ZIP, Qt::Key_Up, IDC_RADIO_7ZIP},      {IDC_RADIO_7ZIP, Qt::Key_Down, IDC_RADIO_ZIP},
        {IDC_RADIO_TARGZ, Qt::Key_Right, IDC_RADIO_7ZIP}, {IDC_RADIO_7ZIP, Qt::Key_Left, IDC_RADIO_TARGZ},
    };
    for (const auto& m : moves) {
        Click(page, m.from);
        // The arrow key acts from the focused radio, so focus must match the one just clicked.
        Button(page, m.from)->setFocus();
        QTest::keyClick(Button(page, m.from), m.key);
        EXPECT_EQ(CheckedRadios(page), std::vector<int>{m.to}) << m.from << " " << m.key;
        EXPECT_EQ(window->focusWidget(), Button(page, m.to)) << m.from << " " << m.key;
    }
    // From Zip two steps up: 7zip, then Tar.GZ; Next stores it.
    Click(page, IDC_RADIO_ZIP);
    Button(page, IDC_RADIO_ZIP)->setFocus();
    // The key goes to focusWidget each time because the focus moves with the choice: Zip goes to
    // 7zip, then to Tar.GZ.
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(window->focusWidget(), Qt::Key_Up);
    Click(page, IDC_NEXT);
    EXPECT_EQ(app().m_nArchiveType, ArchiveTarGz);
    // Back returns to the first page with Tar.GZ still checked, which is the baseline for the
    // keys-elsewhere check.
    Click(*page.SelectionPage(), IDC_BACK);

    Button(page, IDC_NEXT)->setFocus();
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Left, Qt::Key_Right})
        QTest::keyClick(Button(page, IDC_NEXT), key);
    EXPECT_EQ(CheckedRadios(page), std::vector<int>{IDC_RADIO_TARGZ}) << "keys elsewhere choose nothing";
    EXPECT_TRUE(boxes.Seen().empty());
    page.DestroyWindow();
}

TEST_F(ArchiveKindPageTest, CloseAnsweredNoChangesNothing) {
    FirstPage page;
    // The concatenation below relies on the folder path ending in a separator.
    const std::string folder = platform::NativePath(app().CreateTempFolder());
    testing_support::WriteText(folder + "scan.tar", "x");
    // Each click is preceded by its own IDNO answer.
    for (const int id : {IDCANCEL, IDC_CAPTION_CLOSE}) {
        boxes.Answer(IDNO);
        Click(page, id);
    }
    WidgetOf(page)->close(); // a system close request asks the same
    // Three boxes: the two buttons and the close request, each with the same question.
    ASSERT_EQ(boxes.Seen().size(), 3u);
    for (const SeenBox& box : boxes.Seen()) {
        EXPECT_EQ(box.text, L"Do you want to close the application?");
        EXPECT_EQ(box.caption, L"Ostrevin v1.0");
        EXPECT_EQ(box.style, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(box.owner, &page);
    }
    EXPECT_TRUE(page.IsWindowVisible());
    // Answering No leaves the working folder and its contents in place.
    EXPECT_TRUE(fs::exists(folder + "scan.tar"));
    page.DestroyWindow();
    // The test made the working folder, so it removes it.
    app().RemoveTempFolder();
}

// The program's start: the first page runs modally until Close, answered Yes, ends its loop.
struct CloseCase {
    const char* name;
    bool fromSourcePage;
    // A nonzero id is clicked; 0 closes the target's widget instead.
    int button; // 0: a system close request
};

// The fixture inherits the reset in SetUp and the open-window check in TearDown.
class CloseEndsTheProgram : public ArchiveKindPageTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseEndsTheProgram, RemovingTheWorkingFolder) {
    const CloseCase c = GetParam();
    const std::string folder = platform::NativePath(app().CreateTempFolder());
    fs::create_directories(folder + "nested");
    // A nested file shows that removal reaches below the top level.
    testing_support::WriteText(folder + "nested/placeholder", "");
    // The working folder path ends in a separator. For a folder /t/p/w/, the first parent_path
    // gives /t/p/w and the second gives /t/p, the folder that holds it.
    const fs::path base = fs::path(folder).parent_path().parent_path();

    boxes.Answer(IDYES);
    Soon([&] {
        auto* page = dynamic_cast<CVantrelDlg*>(AfxGetApp()->m_pMainWnd);
        ASSERT_NE(page, nullptr);
        CWnd* target = page;
        if (c.fromSourcePage) {
            Click(*page, IDC_NEXT);
            // ShownPage is expected to return the source page Next opened, which differs from the
            // first page.
            target = ShownPage();
            ASSERT_TRUE(target && target != page);
        }
        if (c.button)
            Click(*target, c.button);
        else
            WidgetOf(*target)->close();
    });
    const Watchdog watchdog;
    EXPECT_FALSE(app().InitInstance());

    // A single confirmation is expected, even when Close comes from the source page.
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, L"Do you want to close the application?");
    EXPECT_FALSE(fs::exists(folder)) << "the working folder is gone";
    EXPECT_TRUE(fs::is_directory(base)) << "the private temporary folder stays";
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
}

// The name lambda gives each case a readable name, such as CloseEndsTheProgram/CloseButton.
INSTANTIATE_TEST_SUITE_P(Closing, CloseEndsTheProgram,
                         ::testing::Values(CloseCase{"CloseButton", false, IDCANCEL},
                                           CloseCase{"CaptionButton", false, IDC_CAPTION_CLOSE},
                                           CloseCase{"SystemRequest", false, 0},
                                           CloseCase{"FromTheSourcePage", true, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArchiveKindPageTest, ASecondInstanceIsRefusedWithoutAWindow) {
    // Sets the guard's error as if another instance already held it, so InitInstance refuses to
    // start.
    g_SingleInstanceGuard.m_dwLastError = ERROR_ALREADY_EXISTS;
    int windowsDuringBox = -1;
    // Setting a null presenter returns the current one. The wrapper then counts the visible
    // windows at the moment the box shows and hands the request on, so boxes still records it.
    platform::MessageBoxPresenter inner = platform::SetMessageBoxPresenter(nullptr);
    platform::SetMessageBoxPresenter([&](const platform::MessageBoxRequest& r) {
        windowsDuringBox = VisibleWindows();
        return inner(r);
    });
    EXPECT_FALSE(app().InitInstance());
    // Restoring the presenter and clearing the error keeps later tests from being refused too.
    platform::SetMessageBoxPresenter(inner);
    g_SingleInstanceGuard.m_dwLastError = 0;

    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, L"Another instance of application is already running");
    EXPECT_EQ(boxes.Seen()[0].caption, L"Ostrevin v1.0");
    EXPECT_EQ(boxes.Seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(boxes.Seen()[0].owner, nullptr);
    EXPECT_EQ(windowsDuringBox, 0);
}

TEST_F(ArchiveKindPageTest, HelpMenuShowsTheMissingHelpMessageOrTheAboutBox) {
    FirstPage page;
    // Without the help file, choosing Help must show the not-found message.
    ASSERT_FALSE(fs::exists(fs::path(platform::ExecutablePath().ToUtf8()).parent_path() / "Ostrevin.chm"));

    // Set up before the click, since the menu drops down during Click.
    ChooseFromMenu("Help");
    Click(page, IDC_HELP);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, L"Ostrevin help file not found, please re-install the software.");
    EXPECT_EQ(boxes.Seen()[0].caption, L"Ostrevin v1.0");
    EXPECT_EQ(boxes.Seen()[0].style, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_EQ(boxes.Seen()[0].owner, nullptr);

    // The dismissed menu must add no box to the one already seen.
    ChooseFromMenu(""); // dismissed: nothing happens
    Click(page, IDC_HELP);
    EXPECT_EQ(boxes.Seen().size(), 1u);

    bool aboutShown = false;
    // Set up before the click, so the box is checked while it is open. The final Click on OK lets
    // Click(page, IDC_HELP) return.
    WhenAboutBoxShows([&](CTandryAboutDlg& about, QWidget& window) {
        aboutShown = true;
        auto* picture = window.findChild<QLabel*>();
        EXPECT_TRUE(picture && !picture->pixmap().isNull());
        EXPECT_EQ(picture->size(), window.size()) << "the picture fills the box";
        EXPECT_EQ(Button(about, IDOK)->toolTip(), "OK");
        EXPECT_TRUE(window.isModal());
        QDir().mkpath(OSTREVIN_ARTIFACTS);
        window.grab().save(QStringLiteral(OSTREVIN_ARTIFACTS "/about-box.png"));
        // Both keys go to the OK button, the likeliest target for Enter and Escape.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape})
            QTest::keyClick(Button(about, IDOK), key);
        EXPECT_TRUE(window.isVisible()) << "Enter and Escape leave the about box open";
        Click(about, IDOK);
    });
    ChooseFromMenu("About");
    Click(page, IDC_HELP);
    EXPECT_TRUE(aboutShown);
    // The About choice adds no message box.
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_TRUE(page.IsWindowVisible());
    page.DestroyWindow();
}

TEST_F(ArchiveKindPageTest, TheCaptionButtonMinimisesAndTheSurfaceDragsThePage) {
    FirstPage page;
    QWidget* window = WidgetOf(page);
    // Every hit test answers HTCAPTION, so the whole page acts as its caption.
    EXPECT_EQ(page.SendMessage(WM_NCHITTEST, 0, 0), HTCAPTION);

    // A drag on the banner moves the page by the distance the mouse moved.
    const QPoint start = window->pos();
    const QPoint grip(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, grip, window->mapToGlobal(grip), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // The press goes to the child under the grip, the banner, while the move and release go to the
    // window. The drag must work across that split.
    QApplication::sendEvent(window->childAt(grip), &press);
    const QPoint to = grip + QPoint(30, 12);
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, window->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(window, &release);
    // The drag moved the mouse by (30, 12), so the page must move by exactly that.
    EXPECT_EQ(window->pos(), start + QPoint(30, 12));

    Click(page, IDC_MINIMIZE);
    // IsIconic reports the minimised state the caption button set.
    EXPECT_TRUE(page.IsIconic());
    page.DestroyWindow();
}

} // namespace
