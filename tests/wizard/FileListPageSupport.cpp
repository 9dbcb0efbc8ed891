/*
 * Gives the file list page tests their shared helpers. ListPage exposes the page's found paths and
 * list rows as native path strings. Open builds the page on top of a first page and a source page.
 * Search and Add register an answer for the folder browser or file dialog before clicking the
 * button that opens it, then wait for the page's worker to end. BeforeBox wraps the message box
 * presenter so a test can act while a box is pending, and TearDown destroys page, source and first
 * in that order.
 */
#include "FileListPageSupport.h"

#include "platform/qt/FileChooser.h"
#include "platform/qt/QtString.h"
#include "platform/qt/UiThread.h"

#include <QLabel>
#include <QLineEdit>
#include <algorithm>

using namespace gui_support;
using platform::qt::FileChooser;

namespace file_list_page_support {

// Tests compare box texts with these exactly, so they must match the page's wording character for
// character.
const std::wstring kAddWhileBusy = L"Please stop the running process to add file(s) in the list.";
const std::wstring kRemoveWhileBusy = L"Please stop the running process to remove file(s) from the list.";
const std::wstring kWaitWhileBusy = L"Please wait while process is running....";

// Keeps the order of m_arrFoundFiles, converting each entry with NativePath.
Paths ListPage::FoundFiles() const {
    Paths found;
    for (const CString& path : m_arrFoundFiles)
        found.push_back(platform::NativePath(path));
    return found;
}

// Reads column 0 of each item from top to bottom, so the result follows the list's row order.
Paths ListPage::Rows() {
    Paths rows;
    for (int i = 0; i < m_listFiles.GetItemCount(); ++i)
        rows.push_back(platform::NativePath(m_listFiles.GetItemText(i, 0)));
    return rows;
}

// Takes a copy, so the caller's order is left as it was; tests use it where search order is not
// fixed.
Paths Sorted(Paths paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

BeforeBox::BeforeBox(std::wstring suffix, std::function<void()> action)
    : m_suffix(std::move(suffix)), m_action(std::move(action)) {
    // The lambda captures this, so the presenter stays installed only while the destructor has not
    // yet run.
    m_previous = platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
        const std::wstring& text = r.text.Str();
        // The size check keeps the subtraction from wrapping when the text is shorter than the
        // suffix. For a 40-character text and a 26-character suffix, the comparison starts at
        // index 14.
        if (!m_done && text.size() >= m_suffix.size() &&
            text.compare(text.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0) {
            // Set before the action is dispatched, so a later matching box, even one from another
            // thread, does not run it again.
            m_done = true;
            platform::qt::RunOnUiThread(m_action);
        }
        // Every request, matched or not, still goes to the previous presenter, which records and
        // answers it.
        return m_previous(r);
    });
}

BeforeBox::~BeforeBox() {
    platform::SetMessageBoxPresenter(std::move(m_previous));
}

void FileListPageTest::TearDown() {
    page.reset();
    source.reset();
    first.reset();
    // Widgets scheduled with deleteLater are only destroyed once these posted events are
    // processed; the window count that follows depends on that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(VisibleWindows(), 0) << "no window is left open";
    EXPECT_EQ(app().m_pFileList, nullptr) << "the list pointer goes with the page";
}

void FileListPageTest::Open(int kind) {
    // Set before any page is created; the Tar test checks that page->Kind() reports it.
    app().m_nArchiveType = kind;
    first = std::make_unique<HostPage>(IDD_VANTREL_DIALOG, nullptr);
    source = std::make_unique<HostPage>(IDD_FILE_SELECTION, first.get());
    page = std::make_unique<ListPage>(source.get());
    page->ShowWindow(SW_SHOW);
    first->ShowWindow(SW_HIDE);
}

bool FileListPageTest::Shown(int id) const {
    return Control(*page, id)->isVisible();
}

std::wstring FileListPageTest::CountText() const {
    return qobject_cast<QLabel*>(Control(*page, IDC_FILE_COUNT))->text().toStdWString();
}

QProgressBar* FileListPageTest::Bar() const {
    return qobject_cast<QProgressBar*>(Control(*page, IDC_LIST_PROGRESS));
}

bool FileListPageTest::WaitForTheWorker(int milliseconds) {
    // Returns false if the worker is still running after the given milliseconds.
    return WaitUntil([&] { return !page->Working(); }, milliseconds);
}

void FileListPageTest::Search(const std::string& folder, bool wait) {
    // Registered before the click because the click opens the modal browser.
    WhenModalShows<FileChooser>([this, folder](FileChooser* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Select folder to search file(s)");
        EXPECT_EQ(dialog->parentWidget(), WidgetOf(*page)) << "the browser belongs to the page";
        EXPECT_TRUE(ShowsTheHomeFolder(*dialog)) << dialog->directory();
        dialog->setDirectory(QString::fromStdString(folder));
        AcceptOrFail(dialog);
    });
    Click(*page, IDC_SEARCH_FILES);
    if (wait) {
        // An ASSERT here returns only from Search; the calling test goes on unless it checks
        // HasFatalFailure.
        ASSERT_TRUE(WaitForTheWorker());
    }
}

void FileListPageTest::Add(const std::string& folder, const std::vector<std::string>& names) {
    WhenModalShows<FileChooser>([folder, names](FileChooser* dialog) {
        EXPECT_TRUE(ShowsTheHomeFolder(*dialog)) << dialog->directory();
        dialog->setDirectory(folder);
        QString selection;
        // With {"a.zip", "b.zip"} this builds "a.zip" "b.zip" plus a trailing space, each name in
        // quotes; trimmed drops that space.
        for (const std::string& name : names) // as the dialog shows them
            selection +=
                QStringLiteral("\"%1\" ").arg(platform::qt::ToQString(platform::FromNativePath(name)));
        // Typed into the name box, as a person may; the box takes names in quotes.
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // This assertion leaves only the lambda, so the dialog is not accepted.
        ASSERT_NE(nameBox, nullptr);
        nameBox->setText(selection.trimmed());
        AcceptOrFail(dialog);
    });
    Click(*page, IDC_ADD_FILES);
    ASSERT_TRUE(WaitForTheWorker());
}

void FileListPageTest::ExpectIdle(int rows) {
    EXPECT_EQ(app().m_bRunning, 0);
    EXPECT_TRUE(Shown(IDC_NEXT));
    for (const int id : {IDC_STOP, IDC_LIST_WAIT, IDC_CURRENT_FILE, IDC_LIST_PROGRESS})
        EXPECT_FALSE(Shown(id)) << id;
    EXPECT_EQ(page->List().GetItemCount(), rows);
    EXPECT_EQ(Shown(IDC_FILE_COUNT), rows > 0);
    EXPECT_EQ(Shown(IDC_FILE_COUNT_LABEL), rows > 0);
    // With no rows the count label is expected to be empty rather than "0".
    EXPECT_EQ(CountText(), rows > 0 ? std::to_wstring(rows) : L"");
}

std::vector<std::wstring> FileListPageTest::Texts() const {
    std::vector<std::wstring> texts;
    for (const SeenBox& box : boxes.Seen())
        texts.push_back(box.text);
    return texts;
}

} // namespace file_list_page_support
