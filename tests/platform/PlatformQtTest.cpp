// The windowed platform as the pages use it: controls bound to members, calls from worker threads
// that complete on the user-interface thread, the report list, message boxes and file dialogs asked
// for from workers, modal loops, the dialog manager's keys and the owner chain.
#include "support/GuiSupport.h"
#include "support/TestSupport.h"

#include "platform/qt/BCGP.h"
#include "platform/qt/BlackStyle.h"
#include "platform/qt/Framework.h"
#include "platform/qt/QtBridge.h"
#include "platform/qt/Shell.h"
#include "platform/qt/UiThread.h"
#include "res/ProgramResources.h"
#include "res/resource.h"

#include "platform/qt/FileChooser.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace gui_support;
using platform::qt::ControlKind;
using platform::qt::FileChooser;

namespace {

constexpr UINT IDD_TEST = 9001;
constexpr int IDC_LIST = 2001, IDC_BAR = 2002, IDC_NUMBER = 2003, IDC_LABEL = 2004, IDC_CHECK = 2005,
              IDC_RADIO = 2006;
constexpr UINT WM_WORKER = WM_USER + 50;

const platform::qt::ControlTemplate kTestControls[] = {
    {ControlKind::ListView, IDC_LIST, nullptr, 5, 5, 200, 100, WS_VISIBLE | WS_BORDER | LVS_REPORT},
    {ControlKind::Progress, IDC_BAR, nullptr, 5, 110, 200, 10, WS_VISIBLE | WS_BORDER},
    {ControlKind::Edit, IDC_NUMBER, L"", 5, 125, 100, 12, WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER},
    {ControlKind::Text, IDC_LABEL, L"Label", 110, 125, 60, 8, WS_VISIBLE},
    {ControlKind::AutoCheckBox, IDC_CHECK, L"Check", 5, 140, 60, 10, WS_VISIBLE | WS_TABSTOP},
    {ControlKind::AutoRadioButton, IDC_RADIO, L"Radio", 70, 140, 60, 10, WS_VISIBLE | WS_TABSTOP | WS_GROUP},
    {ControlKind::PushButton, IDOK, L"OK", 5, 155, 50, 14, WS_VISIBLE | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, L"Cancel", 60, 155, 50, 14, WS_VISIBLE | WS_TABSTOP},
};
const platform::qt::DialogTemplate kTestDialog = {IDD_TEST,        220, 175,          WS_POPUP | WS_BORDER, 0,
                                                  L"MS Shell Dlg", 8,   kTestControls};

// The program's resources with one dialog of the tests' own.
class TestResources final : public platform::qt::ResourceModule {
public:
    const platform::qt::DialogTemplate* FindDialog(UINT id) const override {
        return id == IDD_TEST ? &kTestDialog : res::FindDialogTemplate(id);
    }
    const platform::qt::MenuTemplate* FindMenu(UINT id) const override { return res::FindMenuTemplate(id); }
    QIcon Icon(UINT id) const override { return res::Icon(id); }
    QPixmap Bitmap(UINT id, const QSize& size) const override { return res::Bitmap(id, size); }
};

class TestDialog : public CBCGPDialog {
public:
    explicit TestDialog(CWnd* parent = nullptr) : CBCGPDialog(IDD_TEST, parent) {}

    LRESULT OnWorker(WPARAM w, LPARAM) {
        handledOn = std::this_thread::get_id();
        return static_cast<LRESULT>(w) + 1;
    }

    CBCGPListCtrl m_list;
    CBCGPProgressCtrl m_progress;
    CEdit m_editNumber;
    CBCGPStatic m_staticLabel;
    CButton m_check;
    std::thread::id handledOn;

protected:
    void DoDataExchange(CDataExchange* pDX) override {
        CBCGPDialog::DoDataExchange(pDX);
        DDX_Control(pDX, IDC_LIST, m_list);
        DDX_Control(pDX, IDC_BAR, m_progress);
        DDX_Control(pDX, IDC_NUMBER, m_editNumber);
        DDX_Control(pDX, IDC_LABEL, m_staticLabel);
        DDX_Control(pDX, IDC_CHECK, m_check);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CBCGPDialog)
ON_MESSAGE(WM_WORKER, OnWorker)
END_MESSAGE_MAP()

class PlatformQtTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = AfxGetResourceModule();
        AfxSetResourceModule(&m_resources);
    }
    void TearDown() override {
        AfxSetResourceModule(m_previous);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(VisibleWindows(), 0) << "no window is left open";
    }

    // Runs work on a worker thread while the user-interface thread keeps handling events.
    static void OnWorker(const std::function<void()>& work) {
        std::atomic<bool> done = false;
        std::thread worker([&] {
            work();
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 20000));
        worker.join();
    }

private:
    TestResources m_resources;
    const platform::qt::ResourceModule* m_previous = nullptr;
};

TEST_F(PlatformQtTest, WorkerCallsCompleteOnTheUserInterfaceThread) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    dlg.ShowWindow(SW_SHOW);
    LRESULT answer = 0;
    CString typed;
    OnWorker([&] {
        answer = SendMessageW(dlg.m_hWnd, WM_WORKER, 41, 0);
        dlg.m_progress.SetRange32(0, 1000);
        dlg.m_progress.SetPos(500);
        dlg.m_list.InsertColumn(0, L"FILENAME", LVCFMT_LEFT, 150);
        dlg.m_list.InsertColumn(1, L"SIZE", LVCFMT_LEFT, 150, 1);
        for (int i = 0; i < 5000; ++i) {
            const int row = dlg.m_list.InsertItem(dlg.m_list.GetItemCount(), FormatString(L"entry%d", i), 0);
            dlg.m_list.SetItemText(row, 1, FormatString(L"%lld", -static_cast<long long>(i)));
            dlg.m_list.EnsureVisible(row, FALSE);
        }
        dlg.m_staticLabel.ShowWindow(SW_HIDE);
        dlg.m_editNumber.SetWindowText(L"12345");
        dlg.m_editNumber.GetWindowText(typed);
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(dlg.handledOn, std::this_thread::get_id());
    EXPECT_EQ(static_cast<QProgressBar*>(Control(dlg, IDC_BAR))->value(), 500);
    EXPECT_EQ(dlg.m_list.GetItemCount(), 5000);
    EXPECT_EQ(dlg.m_list.GetItemText(4999, 0), L"entry4999");
    EXPECT_EQ(dlg.m_list.GetItemText(4999, 1), L"-4999");
    EXPECT_FALSE(dlg.m_staticLabel.IsWindowVisible());
    EXPECT_EQ(typed, L"12345");
    dlg.DestroyWindow();

    // A send to a window that is gone returns at once.
    const HWND gone = dlg.m_hWnd;
    OnWorker([&] { answer = SendMessageW(gone, WM_WORKER, 1, 0); });
    EXPECT_EQ(answer, 0);
}

// Waiting for a worker among the events: what the worker sends the windows meanwhile is answered, and
// its wake ends the wait at once, without any other event coming.
TEST_F(PlatformQtTest, AWaitAmongTheEventsAnswersTheWorkerAndEndsAtItsWake) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    std::atomic<bool> done = false;
    std::atomic<bool> timedOut = false;
    QTimer::singleShot(20000, [&] { timedOut = true; }); // only to end a wait that would hang
    LRESULT answer = 0;
    std::thread worker([&] {
        answer = SendMessageW(dlg.m_hWnd, WM_WORKER, 41, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the waiter is asleep by now
        done = true;
        platform::qt::WakeUiThread();
    });
    platform::qt::RunEventsUntil([&] { return done.load() || timedOut.load(); });
    worker.join();
    EXPECT_FALSE(timedOut.load()) << "the wake ended the wait";
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(dlg.handledOn, std::this_thread::get_id());
    dlg.DestroyWindow();
}

TEST_F(PlatformQtTest, ReportListColumnsRowsImagesAndSelection) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    dlg.ShowWindow(SW_SHOW);
    CListCtrl& list = dlg.m_list;
    auto* view = static_cast<QTreeView*>(Control(dlg, IDC_LIST));

    // A column inserted after the others at subitem 1 shows the rows' second texts.
    list.InsertColumn(0, L"FILENAME", LVCFMT_LEFT, 150);
    list.InsertColumn(2, L"UNCOMPRESSED_SIZE", LVCFMT_LEFT, 150, 1);
    EXPECT_EQ(view->model()->columnCount(), 2);
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "UNCOMPRESSED_SIZE");
    EXPECT_EQ(view->header()->sectionSize(0), 150);

    CImageList images;
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR16 | ILC_MASK, 1, 0));
    CBitmap strip;
    ASSERT_TRUE(strip.LoadBitmap(IDB_FILE_TYPES));
    EXPECT_EQ(images.Add(&strip, RGB(0, 0, 0)), 0);
    EXPECT_EQ(images.GetImageCount(), 5);
    EXPECT_EQ(images.m_hImageList->images[0].pixmap(16, 16).toImage().pixelColor(0, 0).alpha(), 0)
        << "black shows transparent";
    list.SetImageList(&images, LVSIL_SMALL);

    for (const wchar_t* name : {L"a.zip", L"b.zip", L"c.zip", L"d.zip"}) {
        const int row = list.InsertItem(list.GetItemCount(), name, 0);
        list.SetItemText(row, 1, L"100");
    }
    // The rows are in the list at once; the view shows them with its next batch.
    EXPECT_EQ(list.GetItemText(3, 0), L"d.zip");
    EXPECT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 4; }, 2000));
    EXPECT_EQ(view->model()->index(2, 0).data().toString(), "c.zip");
    EXPECT_EQ(view->model()->index(2, 1).data().toString(), "100");
    EXPECT_FALSE(view->model()->index(2, 0).data(Qt::DecorationRole).isNull());

    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
    EXPECT_EQ(list.GetExtendedStyle(), LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);

    // The first and the third of four selected; removing the first selected until none is left.
    list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list.GetNextItem(0, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetNextItem(2, LVNI_SELECTED), -1);
    for (int row; (row = list.GetNextItem(-1, LVNI_SELECTED)) != -1;)
        list.DeleteItem(row);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(0, 0), L"b.zip");
    EXPECT_EQ(list.GetItemText(1, 0), L"d.zip");

    // The list follows the last row asked to be visible.
    for (int i = 0; i < 300; ++i)
        list.EnsureVisible(list.InsertItem(list.GetItemCount(), L"more.zip", 0), FALSE);
    WaitUntil([&] { return view->verticalScrollBar()->value() > 0; }, 2000);
    const QModelIndex last = view->model()->index(list.GetItemCount() - 1, 0);
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(last))) << "the newest row is in view";

    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    dlg.DestroyWindow();
}

TEST_F(PlatformQtTest, AMessageBoxAskedByAWorkerIsShownByTheUserInterfaceThread) {
    const auto previous = platform::SetMessageBoxPresenter(&platform::qt::PresentMessageBox);
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    dlg.ShowWindow(SW_SHOW);
    BCGP_MSGBOXPARAMS params;
    params.pOwner = &dlg;
    params.lpszText = L"a.zip already exist in the list.";
    params.lpszCaption = L"Ostrevin v1.0";
    params.dwStyle = MB_YESNO | MB_ICONINFORMATION;
    params.bShowCheckBox = TRUE;
    params.lpszCheckBoxText = L"Do not show again";
    bool checked = false;
    WhenModalShows<QMessageBox>([&](QMessageBox* box) {
        checked = true;
        EXPECT_EQ(box->thread(), QApplication::instance()->thread());
        EXPECT_EQ(box->text(), "a.zip already exist in the list.");
        EXPECT_EQ(box->windowTitle(), "Ostrevin v1.0");
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        ASSERT_NE(box->checkBox(), nullptr);
        EXPECT_EQ(box->checkBox()->text(), "Do not show again");
        EXPECT_FALSE(box->checkBox()->isChecked());
        box->checkBox()->setChecked(true);
        box->button(QMessageBox::Yes)->click();
    });
    int answer = 0;
    OnWorker([&] { answer = BCGPMessageBoxIndirect(&params); });
    EXPECT_TRUE(checked);
    EXPECT_EQ(answer, IDYES);
    EXPECT_TRUE(params.bIsChecked);
    dlg.DestroyWindow();
    platform::SetMessageBoxPresenter(previous);
}

TEST_F(PlatformQtTest, FileAndFolderDialogsAskedByAWorker) {
    testing_support::TempDir dir;
    BoxAnswers boxes; // a refused choice is told, not waited on
    for (const char* name : {"a.zip", "b.zip", "c.rar"})
        testing_support::WriteText(dir / name, "x");

    CFileDialog files(TRUE, L"zip", nullptr, OFN_ALLOWMULTISELECT, L"ZIP File(s) (*.zip)|*.zip||");
    WhenModalShows<FileChooser>([&](FileChooser* dialog) {
        EXPECT_EQ(dialog->nameFilters(), QStringList{"ZIP File(s) (*.zip)"});
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        dialog->setDirectory(QString::fromStdString(dir.path()));
        dialog->selectFile(QStringLiteral("\"a.zip\" \"b.zip\""));
        AcceptOrFail(dialog);
    });
    INT_PTR result = 0;
    OnWorker([&] { result = files.DoModal(); });
    ASSERT_EQ(result, IDOK);
    std::vector<std::string> chosen;
    for (POSITION pos = files.GetStartPosition(); pos;)
        chosen.push_back(files.GetNextPathName(pos).ToUtf8());
    EXPECT_EQ(chosen, (std::vector<std::string>{dir / "a.zip", dir / "b.zip"}));

    // The folder browser: the chosen folder as an item list, read into a buffer that must hold it.
    BROWSEINFOW info{};
    info.lpszTitle = L"Select folder to search file(s)";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
    WhenModalShows<FileChooser>([&](FileChooser* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Select folder to search file(s)");
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        dialog->setDirectory(QString::fromStdString(dir.path()));
        AcceptOrFail(dialog);
    });
    PIDLIST_ABSOLUTE item = nullptr;
    OnWorker([&] { item = SHBrowseForFolderW(&info); });
    ASSERT_NE(item, nullptr);
    wchar_t small[4];
    EXPECT_FALSE(SHGetPathFromIDListEx(item, small, 4, 0));
    wchar_t path[520] = {};
    ASSERT_TRUE(SHGetPathFromIDListEx(item, path, 520, 0));
    EXPECT_EQ(CString(path).ToUtf8(), dir.path());
    IMalloc* allocator = nullptr;
    ASSERT_EQ(SHGetMalloc(&allocator), S_OK);
    allocator->Free(item);
    allocator->Release();
}

// The file dialog and the folder browser open in the user's home folder. They list every name as the
// file system has it, a backslash or bytes that are not UTF-8 inside it too, show such bytes as U+FFFD,
// and give the chosen paths back byte for byte: chosen as rows, or typed as they are shown.
TEST_F(PlatformQtTest, TheFileChooserOpensAtHomeAndGivesChosenNamesBackAsBytes) {
    testing_support::TempDir home;
    for (const char* name :
         {"caf\xe9.zip", "caf\xe8.zip", "back\\slash.zip", "A.ZIP", "notes.txt", ".hidden.zip"})
        testing_support::WriteText(home / name, "x");
    std::filesystem::create_directories(home / "d\xe9j\xe0");
    std::filesystem::create_directories(home / "sub");
    testing_support::WriteText(home / "d\xe9j\xe0/x.zip", "x");
    const std::string previousHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    BoxAnswers boxes;

    auto rows = [](FileChooser* dialog) {
        std::vector<std::wstring> texts;
        auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("entryList"));
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            texts.push_back(list->topLevelItem(i)->text(0).toStdWString());
        return texts;
    };
    // Chooses the rows and accepts; a row that is not there fails the test and cancels the dialog.
    auto choose = [](FileChooser* dialog, const std::vector<int>& indices) {
        auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("entryList"));
        for (const int i : indices) {
            if (i >= list->topLevelItemCount()) {
                ADD_FAILURE() << "no row " << i;
                dialog->reject();
                return;
            }
            list->topLevelItem(i)->setSelected(true);
        }
        AcceptOrFail(dialog);
    };
    auto chosen = [](const CFileDialog& files) {
        std::vector<std::string> paths;
        for (POSITION pos = files.GetStartPosition(); pos;)
            paths.push_back(platform::NativePath(files.GetNextPathName(pos)));
        return paths;
    };

    // Rows: folders first, then the files the filter takes (letter case ignored), by name; names that
    // start with a dot are left out.
    CFileDialog files(TRUE, L"zip", nullptr, OFN_ALLOWMULTISELECT, L"ZIP File(s) (*.zip)|*.zip||");
    WhenModalShows<FileChooser>([&](FileChooser* dialog) {
        EXPECT_EQ(dialog->directory(), home.path());
        EXPECT_EQ(rows(dialog),
                  (std::vector<std::wstring>{L"d\uFFFDj\uFFFD", L"sub", L"A.ZIP", L"back\\slash.zip",
                                             L"caf\uFFFD.zip", L"caf\uFFFD.zip"}));
        choose(dialog, {3, 5}); // the second of the two that show alike is caf\xe9.zip
    });
    INT_PTR result = 0;
    OnWorker([&] { result = files.DoModal(); });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(chosen(files), (std::vector<std::string>{home / "back\\slash.zip", home / "caf\xe9.zip"}));

    // Typed as shown: a folder named alone is entered, and a name in it is found.
    CFileDialog one(TRUE, nullptr, nullptr, 0, L"Zip File(s) (*.zip)|*.zip||");
    WhenModalShows<FileChooser>([&](FileChooser* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(QString::fromStdWString(L"d\uFFFDj\uFFFD"));
        QMetaObject::invokeMethod(dialog, "accept");
        EXPECT_EQ(dialog->directory(), home / "d\xe9j\xe0");
        EXPECT_EQ(rows(dialog), std::vector<std::wstring>{L"x.zip"});
        name->setText(QStringLiteral("x.zip"));
        AcceptOrFail(dialog);
    });
    OnWorker([&] { result = one.DoModal(); });
    ASSERT_EQ(result, IDOK);
    EXPECT_EQ(chosen(one), std::vector<std::string>{home / "d\xe9j\xe0/x.zip"});

    // A name that names nothing is told through the program's message boxes, and the dialog stays.
    CFileDialog missing(TRUE, nullptr, nullptr, 0, L"Zip File(s) (*.zip)|*.zip||");
    WhenModalShows<FileChooser>([&](FileChooser* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("gone.zip"));
        dialog->accept();
        EXPECT_TRUE(dialog->isVisible());
        dialog->reject();
    });
    OnWorker([&] { result = missing.DoModal(); });
    EXPECT_EQ(result, IDCANCEL);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text,
              L"gone.zip\nFile not found.\nPlease verify the correct file name was given.");

    // The folder browser lists folders only.
    BROWSEINFOW info{};
    info.lpszTitle = L"Select folder to search file(s)";
    WhenModalShows<FileChooser>([&](FileChooser* dialog) {
        EXPECT_EQ(dialog->directory(), home.path());
        EXPECT_EQ(rows(dialog), (std::vector<std::wstring>{L"d\uFFFDj\uFFFD", L"sub"}));
        choose(dialog, {0});
    });
    PIDLIST_ABSOLUTE item = nullptr;
    OnWorker([&] { item = SHBrowseForFolderW(&info); });
    ASSERT_NE(item, nullptr);
    wchar_t path[520] = {};
    ASSERT_TRUE(SHGetPathFromIDListEx(item, path, 520, 0));
    EXPECT_EQ(platform::NativePath(path), home / "d\xe9j\xe0");
    CoTaskMemFree(item);

    if (previousHome.empty())
        ::unsetenv("HOME");
    else
        ::setenv("HOME", previousHome.c_str(), 1);
}

TEST(FileDialogFilters, BarFormatBecomesQtNameFilters) {
    const struct {
        const wchar_t* bars;
        std::vector<std::wstring> filters;
    } cases[] = {
        {L"Zip File(s) (*.zip)|*.zip||", {L"Zip File(s) (*.zip)"}},
        {L"Logs|*.txt;*.log|All files (*.*)|*.*||", {L"Logs (*.txt *.log)", L"All files (*.*)"}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::wstring> got;
        for (const CString& f : CFileDialog::NameFilters(c.bars))
            got.push_back(f.Str());
        EXPECT_EQ(got, c.filters) << CString(c.bars).ToUtf8();
    }
}

TEST_F(PlatformQtTest, ModalLoopsEndByEndDialogOrByQuit) {
    TestDialog outer;
    Soon([&] { outer.EndDialog(7); });
    EXPECT_EQ(outer.DoModal(), 7);
    EXPECT_FALSE(IsWindow(outer.m_hWnd)) << "the window goes when the loop ends";

    // WM_QUIT inside a nested modal loop ends both loops.
    TestDialog inner;
    INT_PTR innerResult = 0;
    Soon([&] {
        Soon([&] { PostMessageW(inner.m_hWnd, WM_QUIT, 0, 0); });
        innerResult = inner.DoModal();
    });
    EXPECT_EQ(outer.DoModal(), -1);
    EXPECT_EQ(innerResult, -1);

    // Posted while no modal loop runs, it ends the next one at once.
    TestDialog modeless;
    ASSERT_TRUE(modeless.Create(IDD_TEST, nullptr));
    PostMessageW(modeless.m_hWnd, WM_QUIT, 0, 0);
    QCoreApplication::processEvents();
    modeless.DestroyWindow();
    EXPECT_EQ(outer.DoModal(), -1);
    Soon([&] { outer.EndDialog(3); });
    EXPECT_EQ(outer.DoModal(), 3) << "and only that one";
}

// Without a key filter, Escape is the dialog's Cancel and Enter its focused (or OK) button.
TEST_F(PlatformQtTest, TheDialogManagerTurnsKeysIntoCommands) {
    const struct {
        int focus;
        Qt::Key key;
        INT_PTR result;
    } cases[] = {
        {IDC_NUMBER, Qt::Key_Escape, IDCANCEL},
        {IDC_NUMBER, Qt::Key_Return, IDOK},
        {IDCANCEL, Qt::Key_Return, IDCANCEL},
        {IDC_CHECK, Qt::Key_Enter, IDOK},
    };
    for (const auto& c : cases) {
        TestDialog dlg;
        Soon([&] {
            QWidget* focus = Control(dlg, c.focus);
            focus->setFocus();
            QTest::keyClick(focus, c.key);
        });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.focus << " " << c.key;
    }
}

TEST_F(PlatformQtTest, DestroyingAWindowDestroysTheWindowsItOwns) {
    TestDialog owner, owned;
    ASSERT_TRUE(owner.Create(IDD_TEST, nullptr));
    ASSERT_TRUE(owned.Create(IDD_TEST, &owner));
    owned.ShowWindow(SW_SHOW);
    EXPECT_EQ(owned.GetParent(), &owner);
    const HWND list = owned.m_list.m_hWnd;
    ASSERT_TRUE(IsWindow(list));

    owner.DestroyWindow();
    EXPECT_FALSE(IsWindow(owned.m_hWnd));
    EXPECT_FALSE(IsWindow(list));
    EXPECT_EQ(owned.GetDlgItem(IDC_LIST), nullptr);
    EXPECT_FALSE(owned.DestroyWindow()) << "nothing left to destroy";

    // A control's edit box keeps to digits when its template says so.
    ASSERT_TRUE(owner.Create(IDD_TEST, nullptr));
    auto* edit = static_cast<QLineEdit*>(Control(owner, IDC_NUMBER));
    QTest::keyClicks(edit, "12a3");
    EXPECT_EQ(edit->text(), "123");
    owner.DestroyWindow();
}

// A dialog that takes WM_WORKER on the sending thread, and counts its timer's ticks.
class QuickDialog : public TestDialog {
public:
    // WM_WORKER + 1 runs `flood` on the sending thread, as a page's progress handler runs.
    BOOL HandlesOnSendingThread(UINT message) const override {
        return message == WM_WORKER || message == WM_WORKER + 1;
    }
    LRESULT OnFlood(WPARAM, LPARAM) {
        flood();
        return 0;
    }
    std::function<void()> flood;
    void OnTimer(UINT_PTR id) {
        if (id == 7 && ++ticks == 3)
            KillTimer(7);
    }
    int ticks = 0;
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(QuickDialog, TestDialog)
ON_WM_TIMER()
ON_MESSAGE(WM_WORKER + 1, OnFlood)
END_MESSAGE_MAP()

// A worker floods the window with messages it takes on the sending thread, and the bar with positions,
// while the user-interface thread handles no event at all: nothing waits for it. The bar reads back
// the last position at once and shows it with its next repaint.
TEST_F(PlatformQtTest, AWorkerFloodsWithoutWaitingForTheUserInterfaceThread) {
    QuickDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    dlg.ShowWindow(SW_SHOW);
    dlg.m_progress.SetRange32(0, 1000);
    std::thread::id worker;
    LRESULT answer = 0;
    int previous = -1;
    dlg.flood = [&] {
        for (int i = 1; i <= 200000; ++i)
            previous = dlg.m_progress.SetPos(i % 1000 + 1);
        previous = dlg.m_progress.SetPos(2000); // beyond the range: the bar stops at its end
    };
    std::thread([&] {
        worker = std::this_thread::get_id();
        answer = SendMessageW(dlg.m_hWnd, WM_WORKER, 41, 0);
        SendMessageW(dlg.m_hWnd, WM_WORKER + 1, 0, 0);
    }).join();
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(dlg.handledOn, worker);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(dlg.m_progress.GetPos(), 1000);
    auto* bar = static_cast<QProgressBar*>(Control(dlg, IDC_BAR));
    EXPECT_TRUE(WaitUntil([&] { return bar->value() == 1000; }, 2000));

    // The user-interface thread's own positions and range take effect at once.
    EXPECT_EQ(dlg.m_progress.SetPos(400), 1000);
    EXPECT_EQ(bar->value(), 400);
    dlg.m_progress.SetRange32(0, 100);
    EXPECT_EQ(dlg.m_progress.GetPos(), 0) << "a position outside the new range goes back to its start";
    dlg.DestroyWindow();
}

TEST_F(PlatformQtTest, TimersTickOnTheWindowsThreadUntilKilled) {
    QuickDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    EXPECT_EQ(dlg.SetTimer(7, 1, nullptr), 7u);
    EXPECT_TRUE(WaitUntil([&] { return dlg.ticks == 3; }, 2000));
    WaitUntil([] { return false; }, 30);
    EXPECT_EQ(dlg.ticks, 3) << "the handler killed it";
    EXPECT_FALSE(dlg.KillTimer(7));
    EXPECT_EQ(dlg.SetTimer(8, 1, reinterpret_cast<void*>(&Control)), 0u) << "no timer procedures";
    dlg.SetTimer(9, 1, nullptr);
    dlg.DestroyWindow(); // its timers end with it
    WaitUntil([] { return false; }, 20);
}

TEST_F(PlatformQtTest, ListTextsKeepEveryCharacterAndColumn) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    CListCtrl& list = dlg.m_list;
    for (int c = 0; c < 6; ++c)
        list.InsertColumn(c, FormatString(L"C%d", c), LVCFMT_LEFT, 40);
    const wchar_t* texts[] = {L"caf\u00e9", L"\U0001F600.zip", L"", L"x", L"sixth", L"last"};
    for (int row = 0; row < 3; ++row) {
        list.InsertItem(row, texts[0]);
        for (int sub = 1; sub < 6; ++sub)
            list.SetItemText(row, sub, texts[sub]);
    }
    list.SetItemText(1, 5, L"again");
    list.InsertItem(0, L"first"); // inserted before the others
    EXPECT_EQ(list.GetItemText(0, 0), L"first");
    EXPECT_EQ(list.GetItemText(0, 4), L"");
    for (int sub = 0; sub < 6; ++sub)
        EXPECT_EQ(list.GetItemText(1, sub), texts[sub]) << sub;
    EXPECT_EQ(list.GetItemText(2, 5), L"again");
    auto* view = static_cast<QTreeView*>(Control(dlg, IDC_LIST));
    EXPECT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 4; }, 2000));
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), QString::fromUcs4(U"\U0001F600.zip"));
    list.DeleteAllItems();
    list.InsertItem(0, L"fresh");
    EXPECT_EQ(list.GetItemText(0, 0), L"fresh");
    dlg.DestroyWindow();
}

// A byte of a file name that is not UTF-8 shows as U+FFFD, and the program reads back the text it set:
// in a list row, beside a character that takes two UTF-16 units too, and in a label until the label's
// text is changed by other means.
TEST_F(PlatformQtTest, TextsWithBytesThatAreNotUtf8ShowReplacementsAndComeBackAsSet) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    CListCtrl& list = dlg.m_list;
    list.InsertColumn(0, L"File", LVCFMT_LEFT, 100);
    const CString latin1 = platform::FromNativePath("/old/caf\xe9.zip");
    const CString besidePair = platform::FromNativePath("\xf0\x9f\x93\xa6\xe6\x97\xa5\xe6.zip");
    list.InsertItem(0, latin1);
    list.InsertItem(1, besidePair);
    EXPECT_EQ(list.GetItemText(0, 0), latin1);
    EXPECT_EQ(list.GetItemText(1, 0), besidePair);
    auto* view = static_cast<QTreeView*>(Control(dlg, IDC_LIST));
    EXPECT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 2; }, 2000));
    EXPECT_EQ(view->model()->index(0, 0).data().toString().toStdWString(), L"/old/caf\uFFFD.zip");
    EXPECT_EQ(view->model()->index(1, 0).data().toString().toStdWString(), L"\U0001F4E6\u65e5\uFFFD.zip");

    dlg.m_staticLabel.SetWindowText(latin1);
    auto* label = qobject_cast<QLabel*>(Control(dlg, IDC_LABEL));
    EXPECT_EQ(label->text().toStdWString(), L"/old/caf\uFFFD.zip");
    CString read;
    dlg.m_staticLabel.GetWindowText(read);
    EXPECT_EQ(read, latin1);
    label->setText(QStringLiteral("/new.zip"));
    dlg.m_staticLabel.GetWindowText(read);
    EXPECT_EQ(read, L"/new.zip");
    dlg.DestroyWindow();
}

// Only the extension counts, case ignored, and any thread may ask.
TEST_F(PlatformQtTest, FileTypeIconsFollowTheExtension) {
    using platform::qt::SystemIconIndex;
    const int zip = SystemIconIndex(L"a.zip");
    EXPECT_EQ(SystemIconIndex(L"dir\\B.ZIP"), zip);
    EXPECT_EQ(SystemIconIndex(L"readme"), SystemIconIndex(L"notes.d/readme"))
        << "a dot in a folder is no extension";
    int fromWorker = -1;
    std::thread([&] { fromWorker = SystemIconIndex(L"x.Zip"); }).join();
    EXPECT_EQ(fromWorker, zip);
    OnWorker([&] { fromWorker = SystemIconIndex(L"new.qzx7"); }); // a type met first on a worker
    EXPECT_EQ(fromWorker, SystemIconIndex(L"other.QZX7"));
    const HIMAGELIST list = platform::qt::SystemSmallImageList();
    for (const int index : {zip, fromWorker})
        EXPECT_LT(static_cast<std::size_t>(index), list->images.size());
}

// With an icon theme, a name that ends in a separator gets the theme's folder icon, and a type the theme
// knows only by its generic icon gets that one.
TEST_F(PlatformQtTest, FoldersGetTheThemesFolderIcon) {
    const IconTheme theme(Qt::magenta, Qt::cyan);
    ASSERT_TRUE(platform::qt::DesktopHasIconTheme());
    using platform::qt::SystemIconIndex;
    const int folder = SystemIconIndex(L"sub/");
    EXPECT_EQ(SystemIconIndex(L"C:\\a.d\\deeper\\"), folder);
    const int text = SystemIconIndex(L"sub/notes.txt");
    const HIMAGELIST list = platform::qt::SystemSmallImageList();
    ASSERT_LT(static_cast<std::size_t>(std::max(folder, text)), list->images.size());
    EXPECT_EQ(MiddleColour(list->images[static_cast<std::size_t>(folder)]), QColor(Qt::magenta));
    EXPECT_EQ(MiddleColour(list->images[static_cast<std::size_t>(text)]), QColor(Qt::cyan));
}

TEST(ShellNames, AFolderIsANameThatEndsInASeparator) {
    const struct {
        const wchar_t* name;
        bool folder;
    } cases[] = {
        {L"sub/", true},   {L"a\\b\\", true}, {L"/", true},     {L"sub", false},
        {L"sub/a", false}, {L"", false},      {nullptr, false}, {L"a.d/x.zip", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::qt::NamesAFolder(c.name), c.folder)
            << (c.name ? CString(c.name).ToUtf8() : "null");
}

// ---- the program's look: text readable, marks and borders visible -------------------------------------

// The weakest of the four sides of the rectangle: each side's strongest pixel against the ground, within
// three pixels of the edge at its middle.
double WeakestEdgeContrast(const QImage& image, const QRect& r, const QColor& ground) {
    const QPoint c = r.center();
    const QRect sides[] = {QRect(r.left(), c.y(), 3, 1), QRect(r.right() - 2, c.y(), 3, 1),
                           QRect(c.x(), r.top(), 1, 3), QRect(c.x(), r.bottom() - 2, 1, 3)};
    double weakest = 21;
    for (const QRect& side : sides)
        weakest = std::min(weakest, StrongestContrast(image, side, ground));
    return weakest;
}

const char* GroupName(QPalette::ColorGroup group) {
    return group == QPalette::Active ? "active" : group == QPalette::Inactive ? "inactive" : "disabled";
}

// Text on its ground reaches 4.5:1 in every colour group, disabled text too; a selection stands out
// from its list by 3:1.
TEST_F(PlatformQtTest, ThePaletteKeepsTextReadableOnItsGrounds) {
    const QPalette palette = QApplication::palette();
    const struct {
        QPalette::ColorRole text;
        QPalette::ColorRole ground;
        double least;
    } pairs[] = {
        {QPalette::WindowText, QPalette::Window, 4.5},
        {QPalette::Text, QPalette::Base, 4.5},
        {QPalette::ButtonText, QPalette::Button, 4.5},
        {QPalette::HighlightedText, QPalette::Highlight, 4.5},
        {QPalette::ToolTipText, QPalette::ToolTipBase, 4.5},
        {QPalette::PlaceholderText, QPalette::Base, 4.5},
        {QPalette::Highlight, QPalette::Base, 3.0},
    };
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (const auto& pair : pairs)
            EXPECT_GE(ContrastRatio(palette.color(group, pair.text), palette.color(group, pair.ground)),
                      pair.least)
                << GroupName(group) << " role " << pair.text << " on role " << pair.ground;
    EXPECT_LT(palette.color(QPalette::Window).lightness(), 80) << "the black style";
}

// A check box's or a radio button's mark, pictured ticked and unticked: the pixels the mark changes
// reach 3:1 against the ground they had (at least a 3 x 3 square's worth), and the indicator's edge
// stands out from the window by 3:1 on each side. Enabled and disabled alike (the save page disables
// its box while it saves).
struct MarkCase {
    const char* name;
    int id;
    bool enabled;
};

class MarksStandOut : public PlatformQtTest, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarksStandOut, AgainstTheirGround) {
    const MarkCase c = GetParam();
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    dlg.ShowWindow(SW_SHOW);
    QWidget* window = WidgetOf(dlg);
    QAbstractButton* button = Button(dlg, c.id);
    button->setEnabled(c.enabled);
    button->setChecked(false);
    const QImage unticked = Picture(window);
    button->setChecked(true);
    const QImage ticked = Picture(window);

    const QRect indicator = IndicatorRect(button);
    ASSERT_FALSE(indicator.isEmpty());
    EXPECT_GE(PixelsChangedBy(unticked, ticked, indicator, 3.0), 9) << "the mark is plainly visible";
    const QColor ground = GroundOf(unticked, window->rect());
    EXPECT_GE(WeakestEdgeContrast(unticked, indicator, ground), 3.0) << "the indicator's edge";
    dlg.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(BlackStyle, MarksStandOut,
                         ::testing::Values(MarkCase{"Radio", IDC_RADIO, true},
                                           MarkCase{"DisabledRadio", IDC_RADIO, false},
                                           MarkCase{"CheckBox", IDC_CHECK, true},
                                           MarkCase{"DisabledCheckBox", IDC_CHECK, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The edges of an edit, a list, a push button and a progress bar stand out from the window by 3:1, the
// done part of a bar from the rest of it, the focus rectangle from the window, and a scroll bar's
// handle from its groove.
TEST_F(PlatformQtTest, BordersBarsAndFocusStandOut) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    dlg.ShowWindow(SW_SHOW);
    dlg.m_progress.SetRange32(0, 100);
    dlg.m_progress.SetPos(50);
    QWidget* window = WidgetOf(dlg);
    const QImage picture = Picture(window);
    const QColor ground = GroundOf(picture, window->rect());
    for (const int id : {IDC_NUMBER, IDC_LIST, IDOK, IDC_BAR})
        EXPECT_GE(WeakestEdgeContrast(picture, Control(dlg, id)->geometry(), ground), 3.0) << id;

    const QRect bar = Control(dlg, IDC_BAR)->geometry();
    const QColor done = picture.pixelColor(bar.left() + bar.width() / 4, bar.center().y());
    const QColor toDo = picture.pixelColor(bar.left() + bar.width() * 3 / 4, bar.center().y());
    EXPECT_GE(ContrastRatio(done, toDo), 3.0) << "the done part of the bar";

    // The focus rectangle the style draws once the keyboard has moved the focus.
    QImage focus(80, 30, QImage::Format_RGB32);
    focus.fill(ground);
    QStyleOptionFocusRect frame;
    frame.initFrom(Button(dlg, IDC_CHECK));
    frame.rect = QRect(5, 5, 70, 20);
    frame.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    frame.backgroundColor = ground;
    {
        QPainter painter(&focus);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter);
    }
    EXPECT_GE(WeakestEdgeContrast(focus, frame.rect, ground), 3.0) << "the focus rectangle";
    dlg.DestroyWindow();

    // A scroll bar's handle against its groove.
    QScrollBar scroll(Qt::Vertical);
    scroll.setRange(0, 100);
    scroll.setPageStep(25);
    scroll.resize(16, 200);
    QStyleOptionSlider slider;
    slider.initFrom(&scroll);
    slider.orientation = Qt::Vertical;
    slider.minimum = 0;
    slider.maximum = 100;
    slider.pageStep = 25;
    slider.singleStep = 1;
    slider.subControls = QStyle::SC_All;
    const QRect handle =
        scroll.style()->subControlRect(QStyle::CC_ScrollBar, &slider, QStyle::SC_ScrollBarSlider, &scroll);
    const QRect groove =
        scroll.style()->subControlRect(QStyle::CC_ScrollBar, &slider, QStyle::SC_ScrollBarGroove, &scroll);
    ASSERT_LT(handle.bottom() + 10, groove.bottom());
    const QImage scrollPicture = scroll.grab().toImage();
    EXPECT_GE(
        ContrastRatio(scrollPicture.pixelColor(handle.center()),
                      scrollPicture.pixelColor(groove.center().x(), (handle.bottom() + groove.bottom()) / 2)),
        3.0)
        << "the scroll bar's handle";
}

// The list's header and its rows, a selected one too: the strongest pixels of their texts reach 4.5:1
// against the ground behind them, and a selected row stands out from the others by 3:1.
TEST_F(PlatformQtTest, TheListsHeaderAndSelectionAreReadable) {
    TestDialog dlg;
    ASSERT_TRUE(dlg.Create(IDD_TEST, nullptr));
    dlg.ShowWindow(SW_SHOW);
    CListCtrl& list = dlg.m_list;
    list.InsertColumn(0, L"FILENAME", LVCFMT_LEFT, 150);
    for (const wchar_t* name : {L"first.zip", L"second.zip", L"third.zip"})
        list.InsertItem(list.GetItemCount(), name);
    list.SetExtendedStyle(LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    auto* view = static_cast<QTreeView*>(Control(dlg, IDC_LIST));
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 3; }, 2000));
    QWidget* window = WidgetOf(dlg);
    const QImage picture = Picture(window);

    const QHeaderView* header = view->header();
    const QRect heading(header->mapTo(window, QPoint(header->sectionViewportPosition(0), 0)),
                        QSize(header->sectionSize(0), header->height()));
    EXPECT_GE(StrongestContrast(picture, heading, GroundOf(picture, heading)), 4.5) << "the heading";
    QRect rows[3];
    for (int row = 0; row < 3; ++row) {
        const QRect cell = view->visualRect(view->model()->index(row, 0));
        rows[row] = QRect(view->viewport()->mapTo(window, cell.topLeft()), cell.size());
        EXPECT_GE(StrongestContrast(picture, rows[row], GroundOf(picture, rows[row])), 4.5) << row;
    }
    EXPECT_GE(ContrastRatio(GroundOf(picture, rows[1]), GroundOf(picture, rows[0])), 3.0)
        << "the selected row stands out";
    dlg.DestroyWindow();
}

// The pixels of an image, drawn at 16 x 16 on a ground, that it covers (more than half opaque), and
// how many of those stand out from the ground by 3:1.
struct ImageOnGround {
    int covered = 0;
    int standing = 0;
};

ImageOnGround DrawOnGround(const QIcon& icon, const QColor& ground) {
    const QPixmap pixmap = icon.pixmap(16, 16);
    QImage drawn(pixmap.size(), QImage::Format_RGB32);
    drawn.fill(ground);
    QPainter(&drawn).drawPixmap(0, 0, pixmap);
    const QImage alone = pixmap.toImage();
    ImageOnGround result;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x) {
            if (alone.pixelColor(x, y).alpha() < 128)
                continue;
            ++result.covered;
            result.standing += ContrastRatio(drawn.pixelColor(x, y), ground) >= 3.0 ? 1 : 0;
        }
    return result;
}

// Every image of a button, and the icons of the scan page's rows, stand out from the ground they are
// drawn on: most of what they cover reaches 3:1, and that is more than a speck. The caption buttons
// lie on the banner, the bottom row's images on a button's face, the information button on the
// window, the rows' icons on the list.
TEST_F(PlatformQtTest, ButtonImagesStandOutFromTheirGround) {
    CDialog frame(IDD_VANTREL_DIALOG);
    ASSERT_TRUE(frame.Create(IDD_VANTREL_DIALOG, nullptr));
    const QImage page = Picture(WidgetOf(frame));
    const QColor banner = GroundOf(page, Control(frame, IDC_MINIMIZE)->geometry());
    frame.DestroyWindow();
    const QPalette palette = QApplication::palette();
    const QColor button = palette.color(QPalette::Button);
    const struct {
        UINT image;
        QColor ground;
    } cases[] = {
        {IDI_MINIMIZE, banner},
        {IDI_MINIMIZE_HOT, banner},
        {IDI_CAPTION_CLOSE, banner},
        {IDI_CAPTION_CLOSE_HOT, banner},
        {IDB_HELP, button},
        {IDB_HELP_HOT, button},
        {IDB_CLOSE, button},
        {IDB_CLOSE_HOT, button},
        {IDB_NEXT, button},
        {IDB_NEXT_HOT, button},
        {IDB_BACK, button},
        {IDB_BACK_HOT, button},
        {IDB_HOME, button},
        {IDB_HOME_HOT, button},
        {IDB_STOP, button},
        {IDB_STOP_HOT, button},
        {IDB_SAVE, button},
        {IDB_SAVE_HOT, button},
        {IDB_OK, button},
        {IDB_ADD_FILES, button},
        {IDB_ADD_FILES_HOT, button},
        {IDB_REMOVE_FILES, button},
        {IDB_REMOVE_FILES_HOT, button},
        {IDB_SEARCH_FILES, button},
        {IDB_SEARCH_FILES_HOT, button},
        {IDB_REMOVE_ALL, button},
        {IDB_REMOVE_ALL_HOT, button},
        {IDI_INFO, palette.color(QPalette::Window)},
        {IDI_ENTRY_FILE, palette.color(QPalette::Base)},
        {IDI_ENTRY_FOLDER, palette.color(QPalette::Base)},
    };
    for (const auto& c : cases) {
        const ImageOnGround drawn = DrawOnGround(res::Icon(c.image), c.ground);
        EXPECT_GE(drawn.standing, 16) << c.image;
        EXPECT_GE(drawn.standing * 10, drawn.covered * 6)
            << c.image << ": " << drawn.standing << " of " << drawn.covered;
    }
}

// While it lives, the program's look is as a desktop that puts images on dialog buttons (GNOME and KDE
// do) gives it: the black style, answering yes when a button box asks whether its buttons show
// images. The program's look as the tests set it up comes back at its end.
class DialogButtonImagesShown {
public:
    DialogButtonImagesShown() {
        QStyle* style = new Shown;
        QApplication::setStyle(style);
        QApplication::setPalette(style->standardPalette());
    }
    ~DialogButtonImagesShown() { platform::qt::SetUpProgramLook(); }
    DialogButtonImagesShown(const DialogButtonImagesShown&) = delete;
    DialogButtonImagesShown& operator=(const DialogButtonImagesShown&) = delete;

private:
    class Shown : public QProxyStyle {
    public:
        Shown() : QProxyStyle(platform::qt::CreateBlackStyle()) {}
        int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                      QStyleHintReturn* data) const override {
            return hint == SH_DialogButtonBox_ButtonsHaveIcons
                       ? 1
                       : QProxyStyle::styleHint(hint, option, widget, data);
        }
    };
};

// The file chooser's Open button (Choose when it chooses a folder) and its Cancel button, where the
// desktop puts an image on them, are pictured: each image stands out from the button's face as every
// other button image does, and so do the pixels it changes on the button as drawn (beside the button
// with a clear image instead).
TEST_F(PlatformQtTest, TheFileChoosersButtonImagesStandOut) {
    const DialogButtonImagesShown shown;
    for (const auto& [mode, which] : {std::pair{QFileDialog::ExistingFiles, QDialogButtonBox::Ok},
                                      std::pair{QFileDialog::Directory, QDialogButtonBox::Ok},
                                      std::pair{QFileDialog::ExistingFiles, QDialogButtonBox::Cancel}}) {
        SCOPED_TRACE(testing::Message() << mode << " " << which);
        FileChooser chooser(nullptr, mode);
        chooser.show();
        QPushButton* open = chooser.findChild<QDialogButtonBox*>()->button(which);
        const QIcon image = open->icon();
        ASSERT_FALSE(image.isNull());
        const QRect button(open->mapTo(&chooser, QPoint(0, 0)), open->size());
        const QImage picture = Picture(&chooser);
        const QColor face = GroundOf(picture, button);
        EXPECT_EQ(face, QApplication::palette().color(QPalette::Button));
        const ImageOnGround drawn = DrawOnGround(image, face);
        EXPECT_GE(drawn.standing, 16);
        EXPECT_GE(drawn.standing * 10, drawn.covered * 6) << drawn.standing << " of " << drawn.covered;

        QPixmap clear(open->iconSize());
        clear.fill(Qt::transparent);
        open->setIcon(QIcon(clear));
        const int standingOnButton = PixelsChangedBy(Picture(&chooser), picture, button, 3.0);
        EXPECT_GE(standingOnButton * 10, drawn.covered * 6) << standingOnButton << " of " << drawn.covered;
        chooser.close();
    }
}

} // namespace
