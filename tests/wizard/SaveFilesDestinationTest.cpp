// Where the save page saves: the folder browser's choice, and destinations refused before any work.
#include "SaveFilesPageSupport.h"
#include "platform/qt/FileChooser.h"
#include "platform/qt/QtString.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace gui_support;
using platform::qt::FileChooser;
using namespace save_page_support;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// The browser's choice: accepted as typed into its name field, or cancelled.
void AnswerBrowser(const std::string& folder, const std::string& choice) {
    // Registers the answer for the next FileChooser to open modally. The lambda copies folder and
    // choice because it runs during the later Click, after AnswerBrowser has returned. It checks
    // the title and the starting folder first, and an empty choice rejects the browser the way a
    // user's Cancel would.
    WhenModalShows<FileChooser>([=](FileChooser* browser) {
        EXPECT_EQ(browser->windowTitle(), "Select location to select file(s).");
        EXPECT_TRUE(ShowsTheHomeFolder(*browser)) << browser->directory();
        if (choice.empty()) {
            browser->reject();
            return;
        }
        browser->setDirectory(QString::fromStdString(folder));
        auto* name = browser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(choice));
        // The typed text reaches the page exactly as entered, so the cases below can feed it a
        // file, a trailing space or an over-long path.
        static_cast<QDialog*>(browser)->done(QDialog::Accepted); // no check of the choice
    });
}

// All cases run on one page in turn, so the edit keeps the last folder accepted whenever a choice
// is refused or cancelled. For example, "a file" leaves dir/plain from the first case, and "too
// long a path" leaves dir/spaced.
TEST_F(SaveFilesPageTest, TheBrowserTrimsItsChoiceAndTakesOnlyFolders) {
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "a.zip");
    ASSERT_EQ(RunIn(dir.path(), "mkdir plain spaced 'spaced ' 'lonely ' && touch file"), 0);
    // A folder whose path does not fit the browser's 520 characters gives no path.
    std::string deep = dir / "deep";
    // Adds 50-character components until the path is at least 600 characters, which is past the
    // 520 limit. The whole absolute path is typed as the choice.
    while (deep.size() < 600)
        deep += "/" + std::string(50, 'd');
    fs::create_directories(deep);

    const struct {
        const char* name;
        std::string choice;
        std::string edit; // afterwards
    } cases[] = {
        {"a folder", "plain", dir / "plain"},
        {"cancelled", "", dir / "plain"},
        {"a file", "file", dir / "plain"},
        {"trailing space trimmed", "spaced ", dir / "spaced"},
        {"too long a path", deep, dir / "spaced"},
        {"the trimmed name is not a folder", "lonely ", dir / "spaced"},
    };
    // "spaced " is trimmed to an existing folder, "spaced". "lonely " is trimmed to "lonely",
    // which does not exist because only the folder with the trailing space was made, so it is
    // refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerBrowser(dir.path(), c.choice);
        Click(page, IDC_BROWSE_DESTINATION);
        EXPECT_EQ(Edit(page)->text().toStdString(), c.edit);
    }
    // Refused and cancelled choices leave the edit silently, with no message box.
    EXPECT_TRUE(boxes.Seen().empty());
}

// Each case types a destination and clicks Save. Save must then raise exactly one refusal box,
// start no run, and change nothing on disk.
TEST_F(SaveFilesPageTest, ADestinationThatCannotTakeTheFilesIsRefusedBeforeAnyWork) {
    ASSERT_EQ(RunIn(dir.path(), "mkdir src && touch not-a-folder"), 0);
    ASSERT_EQ(RunIn(dir / "src", "echo hello > f.txt && zip -q a.zip f.txt"), 0);
    const Bytes source = ReadBytes(dir / "src/a.zip");
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "src/a.zip");

    struct Case {
        std::string typed;
        std::wstring refusal;
    };
    std::vector<Case> cases = {
        {"", L"Please choose the folder to save the repaired files in."},
        {"   ", L"Please choose the folder to save the repaired files in."},
        {dir / "missing", L"The repaired files cannot be saved in \"" +
                              CString::FromUtf8(dir / "missing").Str() + L"\": the folder does not exist."},
        {dir / "not-a-folder", L"The repaired files cannot be saved in \"" +
                                   CString::FromUtf8(dir / "not-a-folder").Str() +
                                   L"\": it is not a folder."},
    };
    // The working folder is emptied after each archive: nothing saved may go there.
    const std::string work = platform::NativePath(app().CreateTempFolder());
    // The working folder's path is learned by creating and then removing it. The cases below
    // expect three forms to be refused as the working folder: that path, its "/." spelling, and a
    // symlink to it.
    app().RemoveTempFolder();
    for (const std::string& typed : {work, work + "/.", dir / "to-work"}) {
        cases.push_back({typed, L"The repaired files cannot be saved in \"" + CString::FromUtf8(typed).Str() +
                                    L"\": it is the program's working folder."});
    }
    // The symlink is made after the cases are listed, which is why "to-work" is among the names
    // expected in dir.
    ASSERT_EQ(::symlink(work.c_str(), (dir / "to-work").c_str()), 0);
    // Root can write into a folder whatever its mode bits, so the read-only case and its "ro"
    // entry are added only for other users.
    if (::geteuid() != 0) {
        ASSERT_EQ(RunIn(dir.path(), "mkdir ro && chmod 555 ro"), 0);
        cases.push_back({dir / "ro", L"The repaired files cannot be saved in \"" +
                                         CString::FromUtf8(dir / "ro").Str() +
                                         L"\": the folder cannot be written."});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Type(page, c.typed);
        // Counting boxes before each click proves that each Save raises one box. The page must
        // also stay ready: the run flag is clear, Save is shown and Stop is hidden.
        const std::size_t before = boxes.Seen().size();
        Click(page, IDC_SAVE);
        ASSERT_EQ(boxes.Seen().size(), before + 1);
        EXPECT_EQ(LastBox(), c.refusal);
        EXPECT_EQ(app().m_bRunning, 0);
        EXPECT_TRUE(Shown(page, IDC_SAVE));
        EXPECT_FALSE(Shown(page, IDC_SAVE_STOP));
    }
    EXPECT_FALSE(fs::exists(work)) << "the working folder made for the save is gone again";
    std::vector<std::string> expected = {"not-a-folder", "src", "to-work"};
    if (::geteuid() != 0)
        expected.insert(expected.begin() + 1, "ro");
    EXPECT_EQ(FolderNames(dir.path()), expected) << "nothing was created";
    EXPECT_EQ(FolderNames(dir / "src"), (std::vector<std::string>{"a.zip", "f.txt"}));
    // The source archive must be byte for byte what it was before any click.
    EXPECT_EQ(ReadBytes(dir / "src/a.zip"), source);
}

// A folder whose name holds a backslash or a byte that is not UTF-8 is chosen in the browser, shown
// readably in the edit, and takes the repaired archive of a source named so too.
TEST_F(SaveFilesPageTest, AFolderNamedInAnyBytesIsChosenAndTakesTheRepairedFiles) {
    // The folder name holds a backslash and a byte that is not UTF-8, and so does the source
    // archive's name.
    ASSERT_EQ(
        RunIn(dir.path(), "mkdir 'd\xe9st\\out' && echo hello > f.txt && zip -q -X 'caf\xe9.zip' f.txt"), 0);
    const std::string folder = dir / "d\xe9st\\out";
    CTandrySaveFilesDlg& page = OpenForArchive(ArchiveZip, dir / "caf\xe9.zip");
    // The browser is given the name in the form Qt displays it, converted from the native bytes,
    // so the chooser maps it back to the folder on disk.
    AnswerBrowser(dir.path(),
                  platform::qt::ToQString(platform::FromNativePath("d\xe9st\\out")).toStdString());
    Click(page, IDC_BROWSE_DESTINATION);
    EXPECT_EQ(Edit(page)->text(), platform::qt::ToQString(platform::FromNativePath(folder)))
        << "shown readably";
    SaveAndWait(page);
    EXPECT_TRUE(CString(LastBox().c_str()).ToUtf8().starts_with("Saved 1 of 1 archive."))
        << CString(LastBox().c_str()).ToUtf8();
    // The repaired copy keeps the source's stem, odd byte included, with "_repaired" added. unzip
    // -t then checks that it is a sound ZIP.
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"caf\xe9_repaired.zip"});
    EXPECT_EQ(RunIn(folder, "unzip -tq 'caf\xe9_repaired.zip' > /dev/null"), 0);
}

} // namespace
