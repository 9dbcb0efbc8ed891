/*
 * Test helpers for the source selection page and the scan and preview page. Boxes puts itself in
 * as the message-box presenter, keeping the previous presenter in m_inner and putting it back when
 * destroyed. A box asked for off the user-interface thread is handed to that thread, and an abort
 * box can be parked until Release. ScanPagesTest resets the app's shared fields before each test
 * and, afterwards, checks that no window stays visible. Rows and Headings read the page's entry
 * list through both its CListCtrl and its Qt model, while ToolRows parses the scan tool's JSON
 * lines into rows of the same shape so the two can be compared.
 */
#include "ScanPageSupport.h"

#include "support/RarWriter.h"

#include "platform/qt/QtBridge.h"
#include "platform/qt/UiThread.h"
#include "res/resource.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeView>
#include <filesystem>
#include <gtest/gtest.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace scan_page_support {

Boxes::Boxes() {
    // The previous presenter is kept in m_inner, and every box is finally answered by it, whether
    // Present calls it directly or through the user-interface thread.
    m_inner =
        platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) { return Present(r); });
}

Boxes::~Boxes() {
    // Release comes before the old presenter is restored, so a worker parked in Present is woken
    // rather than left waiting on a condition variable that is about to be destroyed.
    Release();
    platform::SetMessageBoxPresenter(std::move(m_inner));
}

std::vector<std::wstring> Boxes::Texts() const {
    std::vector<std::wstring> texts;
    for (const gui_support::SeenBox& box : Seen())
        texts.push_back(box.text);
    return texts;
}

void Boxes::HoldWorkerAtAbort() {
    std::lock_guard lock(m_mutex);
    m_hold = true;
}

void Boxes::Release() {
    std::lock_guard lock(m_mutex);
    m_hold = false;
    m_released.notify_all();
}

int Boxes::Present(const platform::MessageBoxRequest& request) {
    // On the user-interface thread the box goes straight through, with no hold and no hand-off.
    if (platform::qt::OnUiThread())
        return m_inner(request);
    if (request.text == L"Recovery process aborted.") {
        std::unique_lock lock(m_mutex);
        // m_held copies m_hold, so WorkerHeld reads true only while a held worker waits; with no
        // hold asked for, the predicate is already true and wait returns at once.
        m_held = m_hold;
        m_released.wait(lock, [&] { return !m_hold; });
        m_held = false;
    }
    int answer = 0;
    // The lambda writes answer by reference from the user-interface thread.
    platform::qt::RunOnUiThread([&] { answer = m_inner(request); });
    return answer;
}

void ScanPagesTest::SetUp() {
    App().m_nArchiveType = 0;
    App().m_nSourceMode = 0;
    App().m_strSourceFile.Empty();
    App().m_strTempFolder.Empty();
    App().m_bRunning = 0;
}

void ScanPagesTest::TearDown() {
    // Widgets queued by deleteLater are deleted first, so windows already destroyed are not
    // counted as visible.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(gui_support::VisibleWindows(), 0) << "no window is left open";
    App().RemoveTempFolder();
}

std::string KindName(int kind) {
    switch (kind) {
    case ArchiveZip:
        return "zip";
    case ArchiveRar:
        return "rar";
    case ArchiveTar:
        return "tar";
    case ArchiveTarGz:
        return "targz";
    default:
        // Every other kind value, ArchiveSevenZip included, maps to "7z".
        return "7z";
    }
}

namespace {

CListCtrl* ListOf(const CWnd& page) {
    return dynamic_cast<CListCtrl*>(page.GetDlgItem(IDC_LIST_ENTRIES));
}

QAbstractItemModel* ModelOf(const CWnd& page) {
    auto* view = qobject_cast<QTreeView*>(gui_support::Control(page, IDC_LIST_ENTRIES));
    return view ? view->model() : nullptr;
}

// A JSON string that starts at text[at] (its opening quote); at ends after its closing quote.
std::string JsonString(const std::string& text, std::size_t& at) {
    std::string out;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] != '\\') {
            out += text[at];
            continue;
        }
        const char escaped = text[++at];
        if (escaped == 'u') {
            out += static_cast<char>(std::stoi(text.substr(at + 1, 4), nullptr, 16));
            at += 4;
        } else {
            out += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
        }
    }
    ++at;
    return out;
}

long long JsonNumber(const std::string& line, const std::string& key) {
    // key.size() + 3 skips the two quotes and the colon: for "compressed":42 the number starts 13
    // past the match. Because of the leading quote, "compressed" never matches inside
    // "uncompressed". A missing key gives -1.
    const std::size_t at = line.find("\"" + key + "\":");
    return at == std::string::npos ? -1 : std::stoll(line.substr(at + key.size() + 3));
}

} // namespace

std::vector<Row> Rows(const CWnd& page) {
    std::vector<Row> rows;
    CListCtrl* list = ListOf(page);
    QAbstractItemModel* model = ModelOf(page);
    if (!list || !model)
        return rows;
    // The row count comes from the list control and the column count from the model; if either
    // control is missing, the result is empty.
    for (int r = 0; r < list->GetItemCount(); ++r) {
        Row row;
        for (int c = 0; c < model->columnCount(); ++c)
            row.push_back(list->GetItemText(r, c).ToUtf8());
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Headings(const CWnd& page) {
    std::vector<std::string> headings;
    if (QAbstractItemModel* model = ModelOf(page))
        for (int c = 0; c < model->columnCount(); ++c)
            headings.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
    return headings;
}

std::vector<Row> ToolRows(int kind, const std::string& archive) {
    const std::string out = Capture(std::string(OSTREVIN_SCAN_TOOL) + " --kind " + KindName(kind) + " " +
                                    Quote(archive) + " 2>/dev/null");
    std::vector<Row> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = out.substr(start, end - start);
        // Only lines beginning with {"entry": describe entries; every other line is skipped.
        if (line.rfind("{\"entry\":", 0) != 0)
            continue;
        // 9 is the length of {"entry":, so at points at the opening quote of the entry's name.
        std::size_t at = 9;
        const std::string name = JsonString(line, at);
        const std::string rest = line.substr(at);
        const std::string uncompressed = std::to_string(JsonNumber(rest, "uncompressed"));
        // TAR kinds give two columns (name, uncompressed); the others give three (name,
        // compressed, uncompressed), the same shape Rows reads from the page.
        if (kind == ArchiveTar || kind == ArchiveTarGz)
            rows.push_back({name, uncompressed});
        else
            rows.push_back({name, std::to_string(JsonNumber(rest, "compressed")), uncompressed});
    }
    return rows;
}

std::unique_ptr<CTandryFilePreviewDlg> OpenPage(int kind, const std::string& archive) {
    CVantrelApp* app = VantrelApp();
    app->m_nArchiveType = kind;
    app->m_nSourceMode = SourceSingleArchive;
    app->m_strSourceFile = CString::FromUtf8(archive);
    auto page = std::make_unique<CTandryFilePreviewDlg>(nullptr);
    EXPECT_TRUE(page->Create(IDD_FILE_PREVIEW, nullptr));
    page->ShowWindow(SW_SHOW);
    return page;
}

bool WaitForScan(const CTandryFilePreviewDlg& page, int milliseconds) {
    return gui_support::WaitUntil([&] { return !page.IsScanWorkerRunning(); }, milliseconds);
}

std::string MakeArchive(int kind, const std::string& folder) {
    const std::string tree = folder + "/tree";
    std::filesystem::create_directories(tree + "/sub/deeper");
    std::string text;
    // 800 near-identical lines make text that compresses well; the distinct seeds 7 and 8 fix the
    // random bytes.
    for (int i = 0; i < 800; ++i)
        text += "line " + std::to_string(i) + " of a text that compresses\n";
    const Bytes data = RandomBytes(100000, 7);
    const Bytes small = RandomBytes(100, 8);
    WriteText(tree + "/notes.txt", text);
    WriteBytes(tree + "/sub/data.bin", data);
    WriteBytes(tree + "/sub/deeper/small.bin", small);
    WriteText(tree + "/empty.txt", "");
    WriteText(tree + "/caf\xc3\xa9.txt", "x");

    std::string archive;
    switch (kind) {
    case ArchiveZip:
        archive = folder + "/a.zip";
        EXPECT_EQ(RunIn(tree, FixedZip(Quote(archive), ".")), 0);
        break;
    case ArchiveRar: {
        archive = folder + "/a.rar";
        // The RAR list has four files: empty.txt is left out, and the subfolder names use
        // backslashes as separators.
        std::vector<RarFile> files(4);
        files[0].name = "notes.txt";
        files[0].data = Bytes(text.begin(), text.end());
        files[1].name = "sub\\data.bin";
        files[1].data = data;
        files[2].name = "sub\\deeper\\small.bin";
        files[2].data = small;
        files[3].name = "caf\xc3\xa9.txt";
        files[3].data = {'x'};
        const RarArchive rar = BuildRarArchive(files);
        WriteBytes(archive, rar.bytes);
        break;
    }
    case ArchiveTar:
        archive = folder + "/a.tar";
        EXPECT_EQ(RunIn(tree, FixedTar("-cf " + Quote(archive) + " *")), 0);
        break;
    case ArchiveTarGz:
        archive = folder + "/a.tar.gz";
        EXPECT_EQ(RunIn(tree, FixedTarGz(Quote(archive), "*")), 0);
        break;
    default:
        archive = folder + "/a.7z";
        EXPECT_EQ(RunIn(tree, FixedSevenZip(Quote(archive), ".")), 0);
        break;
    }
    return archive;
}

void ChooseFile(platform::qt::FileChooser* dialog, const std::string& path) {
    EXPECT_TRUE(gui_support::ShowsTheHomeFolder(*dialog)) << dialog->directory();
    const fs::path file(path);
    // The dialog is pointed at the file's parent folder first, so only the bare file name is then
    // typed or selected.
    dialog->setDirectory(QString::fromStdString(file.parent_path().string()));
    // selectFile leaves the name field alone while it has the focus.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QString::fromStdString(file.filename().string()));
    else
        dialog->selectFile(QString::fromStdString(file.filename().string()));
    gui_support::AcceptOrFail(dialog);
}

bool IsShown(const CWnd& dialog, int id) {
    // A control that cannot be found counts as not shown.
    const QWidget* control = gui_support::Control(dialog, id);
    return control && control->isVisible();
}

} // namespace scan_page_support
