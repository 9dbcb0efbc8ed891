/*
 * Checks the platform layer's core pieces, which work without a window system: CString formatting
 * and UTF-8 conversion, native byte paths and their escapes, path splitting and joining, the home
 * folder, the buffered file class, run-time classes and message maps, cross-thread sends, message
 * routes, message boxes, named mutexes and CArray. Most tests are tables whose expected values are
 * compared case by case, with SCOPED_TRACE naming the failing input. The threaded tests install
 * QueueLoop as the current thread's loop before creating a window, so the window takes that loop.
 * They clear it again, run the loop on the test thread until a worker posts WM_QUIT, and then
 * check which thread ran each handler.
 */
#include "platform/core/MessageLoop.h"
#include "platform/core/Platform.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace testing_support;

namespace {

// Pairs an expected wide text with the CString that FormatString made, so all formatting happens
// while the table is built and the loop only compares.
struct FormatCase {
    const wchar_t* expected;
    CString actual;
};

TEST(CStringFormat, ConversionsTheProgramUses) {
    const char narrow[] = {'c', 'a', 'f', static_cast<char>(0xE9), 0};
    // Covers both 64-bit spellings, width, left justification, precision cutting a string to two
    // characters, a literal %%, the unsigned maximum and a null %s. The long long minimum is
    // written as -max - 1 because its magnitude does not fit in a long long literal.
    const FormatCase cases[] = {
        {L"name.txt", FormatString(L"%s", L"name.txt")},
        {L"caf\u00e9", FormatString(L"%S", narrow)},
        {L"-42", FormatString(L"%d", -42)},
        {L"9223372036854775807", FormatString(L"%lld", 9223372036854775807LL)},
        {L"-5000000000", FormatString(L"%I64d", -5000000000LL)},
        {L"[   7]", FormatString(L"[%4d]", 7)},
        {L"[ab  ]", FormatString(L"[%-4s]", L"ab")},
        {L"100%", FormatString(L"%d%%", 100)},
        {L"0x1f", FormatString(L"0x%x", 31)},
        {L"a=1 b=two c=3", FormatString(L"a=%d b=%s c=%lld", 1, L"two", 3LL)},
        {L"-9223372036854775808", FormatString(L"%lld", static_cast<long long>(-9223372036854775807LL - 1))},
        {L"4294967295", FormatString(L"%u", 4294967295u)},
        {L"[ab]", FormatString(L"[%.2s]", L"abc")},
        {L"(null)", FormatString(L"%s", static_cast<const wchar_t*>(nullptr))},
    };
    // Relies on CString comparing equal to a wide C string.
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(CStringFormat, NarrowNameStopsAtFirstZeroByte) {
    // The zero at index 2 ends the text for %S, so the 'c' after it is never read.
    const char stored[] = {'a', 'b', 0, 'c', 0};
    EXPECT_EQ(FormatString(L"%S", stored), L"ab");
}

TEST(CStringOperations, SearchSliceReplaceAndCase) {
    // Indices for the checks below: the separators sit at 2 and 7, "x" at 8, and ".tmp" at 9 and
    // 13, for a length of 17.
    CString s(L"C:\\Temp\\x.tmp.tmp");
    EXPECT_EQ(s.Find(L".tmp"), 9);
    // Starting at 10 skips the match at 9 and finds the one at 13.
    EXPECT_EQ(s.Find(L".tmp", 10), 13);
    EXPECT_EQ(s.ReverseFind(L'\\'), 7);
    EXPECT_EQ(s.Left(2), L"C:");
    EXPECT_EQ(s.Mid(8), L"x.tmp.tmp");
    EXPECT_EQ(s.Right(4), L".tmp");
    // A start past the length of 17 gives an empty string instead of an error.
    EXPECT_EQ(s.Mid(100), L"");
    // Replace changes the string in place and returns how many matches it replaced.
    EXPECT_EQ(s.Replace(L".tmp", L".tar"), 2);
    EXPECT_EQ(s, L"C:\\Temp\\x.tar.tar");
    EXPECT_EQ(CString(L"ABC.Zip").CompareNoCase(L"abc.zip"), 0);
    EXPECT_NE(CString(L"abc").CompareNoCase(L"abd"), 0);
    CString t(L"  padded \t");
    // Trim strips spaces and the tab from both ends.
    EXPECT_EQ(t.Trim(), L"padded");
}

TEST(CStringUtf8, RoundTripsAndReplacesBrokenSequences) {
    // Split into two literals because a hex escape takes in every following hex digit: "\xa9cis"
    // would read 'c' as part of the escape.
    const std::string text = "pr\xc3\xa9"
                             "cis \xe2\x82\xac \xf0\x9f\x93\xa6";
    const CString wide = CString::FromUtf8(text);
    // Ten sequences go in (six ASCII bytes, two spaces, and the two-, three- and four-byte
    // sequences counted once each), so each decoded character, the four-byte one included, is one
    // wide unit.
    EXPECT_EQ(wide.GetLength(), 10);
    EXPECT_EQ(wide.ToUtf8(), text);
    // A byte that starts no sequence becomes one U+FFFD (EF BF BD when encoded again), and
    // decoding resumes at the next byte.
    EXPECT_EQ(CString::FromUtf8("a\xff"
                                "b")
                  .ToUtf8(),
              "a\xef\xbf\xbd"
              "b");
    // A sequence cut off by the end of the input also becomes a single replacement.
    EXPECT_EQ(CString::FromUtf8("cut\xe2\x82").ToUtf8(), "cut\xef\xbf\xbd");
}

TEST(CStringUtf8, OnlyWellFormedSequencesAreValid) {
    const struct {
        const char* bytes;
        bool valid;
        // The counts show that overlong, surrogate and out-of-range sequences are replaced byte by
        // byte, so the count equals their length, while a cut-short prefix collapses into one.
        std::size_t replaced; // U+FFFD in what FromUtf8 makes of it
    } cases[] = {
        {"plain", true, 0},
        {"caf\xc3\xa9 \xd0\xbf\xe2\x82\xac\xf0\x9f\x93\xa6", true, 0},
        {"caf\xe9", false, 1},          // Latin-1
        {"\x80", false, 1},             // a stray continuation byte
        {"\xc0\xaf", false, 2},         // an overlong '/'
        {"\xe0\x80\xaf", false, 3},     // an overlong '/' in three bytes
        {"\xed\xb2\x80", false, 3},     // a surrogate, U+DC80
        {"\xf4\x90\x80\x80", false, 4}, // beyond U+10FFFF
        {"\xf0\x9f\x93", false, 1},     // cut short: one replacement for the whole part
        {"\xff\xfe", false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(CString::IsValidUtf8(c.bytes), c.valid);
        // Str gives the std::wstring so that std::count can scan it.
        const std::wstring wide = CString::FromUtf8(c.bytes).Str();
        EXPECT_EQ(static_cast<std::size_t>(std::count(wide.begin(), wide.end(), L'\uFFFD')), c.replaced);
    }
}

// File names are bytes: every name comes back as it went in, a backslash stays a character of the
// name, and a byte that is not UTF-8 is kept as an escape that texts meant for people show as U+FFFD.
TEST(NativePaths, RoundTripByteForByte) {
    // Valid UTF-8 decodes normally; every other byte becomes one escape unit, 0xDC00 plus the
    // byte, as with 0xE9 becoming 0xDCE9. NativePath turns each escape back into its byte.
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"/tmp/back\\slash.zip", L"/tmp/back\\slash.zip"},
        {"dir\\sub\\f\xc3\xa9.tar", L"dir\\sub\\f\u00e9.tar"},
        {"/old/caf\xe9.zip", L"/old/caf\xdce9.zip"},
        {"\xd0\x9a\xe2\x82", L"\u041a\xdce2\xdc82"},                 // a sequence cut short: each byte kept
        {"\xc0\xaf\xed\xb2\x80", L"\xdcc0\xdcaf\xdced\xdcb2\xdc80"}, // overlong, and an encoded escape
        {"\xf0\x9f\x93\xa6\xff", L"\U0001F4E6\xdcff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const CString wide = platform::FromNativePath(c.bytes);
        EXPECT_EQ(wide.Str(), c.wide);
        // Both directions are checked for each case, so a path survives FromNativePath followed by
        // NativePath unchanged.
        EXPECT_EQ(platform::NativePath(wide), c.bytes);
    }
    const CString latin1 = platform::FromNativePath("caf\xe9.zip");
    // Index 3 is the escape made for the fourth byte, the one that is not UTF-8.
    EXPECT_TRUE(CString::IsEscapedByte(latin1[3]));
    EXPECT_FALSE(CString::IsEscapedByte(L'\u00e9'));
    EXPECT_EQ(latin1.ToUtf8(), "caf\xef\xbf\xbd.zip") << "text for people stays valid UTF-8";
}

// The parts of native paths: the root keeps its separator, a bare name lies in ".", and only '/'
// separates (a backslash is part of a name there).
TEST(PathParts, FolderNameAndTrailingSeparator) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* without; // trailing separators
        const char* with;    // one trailing separator
    } cases[] = {
        {"/home/u/a.zip", "/home/u", "a.zip", "/home/u/a.zip", "/home/u/a.zip/"},
        {"/a.zip", "/", "a.zip", "/a.zip", "/a.zip/"},
        {"a.zip", ".", "a.zip", "a.zip", "a.zip/"},
        {"rel/x\\y.tar", "rel", "x\\y.tar", "rel/x\\y.tar", "rel/x\\y.tar/"},
        {"/tmp/work//", "/tmp/work/", "", "/tmp/work", "/tmp/work//"},
        {"/", "/", "", "/", "/"},
        {"//", "/", "", "/", "//"},
        {"", ".", "", "", "/"},
    };
    // The edge cases: "/tmp/work//" loses only its last separator in FolderOf, but all of them in
    // WithoutTrailingSeparator, which still keeps the root "/". WithTrailingSeparator adds nothing
    // to a path that already ends in '/', and turns an empty path into "/".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::FolderOf(c.path), c.folder);
        EXPECT_EQ(platform::FileNameOf(c.path), c.name);
        EXPECT_EQ(platform::WithoutTrailingSeparator(c.path), c.without);
        EXPECT_EQ(platform::WithTrailingSeparator(c.path), c.with);
    }
    // The program's wide folder paths end in one separator; a backslash is no separator.
    EXPECT_EQ(platform::WithTrailingSeparator(CString(L"/tmp/ostrevin-1/tmpLorva")).Str(),
              L"/tmp/ostrevin-1/tmpLorva/");
    // The wide overload adds no separator after an existing '/'. It does add one after a
    // backslash, and it turns an empty string into "/".
    EXPECT_EQ(platform::WithTrailingSeparator(CString(L"/work/")).Str(), L"/work/");
    EXPECT_EQ(platform::WithTrailingSeparator(CString(L"/odd\\")).Str(), L"/odd\\/");
    EXPECT_EQ(platform::WithTrailingSeparator(CString()).Str(), L"/");
}

// The one join of a folder and a name that the program makes itself.
TEST(PathParts, JoinPutsOneSeparatorBetweenFolderAndName) {
    // A folder already ending in '/' gets no second one, and an empty folder yields the name
    // alone. Bytes that are not UTF-8 pass through unchanged.
    const struct {
        const char* folder;
        const char* name;
        const char* joined;
    } cases[] = {
        {"/home/u", "a.zip", "/home/u/a.zip"},
        {"/home/u/", "a.zip", "/home/u/a.zip"},
        {"/", "tmp", "/tmp"},
        {"", "a.zip", "a.zip"},
        {"/old\\", "back\\slash.zip", "/old\\/back\\slash.zip"},
        {"/caf\xe9", "x\xff.zip", "/caf\xe9/x\xff.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(platform::JoinPath(c.folder, c.name), c.joined);
        // Joining the wide forms and converting back must give the same bytes, so escapes survive
        // a join.
        EXPECT_EQ(platform::NativePath(platform::JoinPath(platform::FromNativePath(c.folder),
                                                          platform::FromNativePath(c.name))),
                  c.joined);
    }
}

// Where the file dialogs open: $HOME while it names a folder, in any bytes; else the user's entry in
// the password database.
TEST(HomeFolder, IsHomeWhileItNamesAFolderElseThePasswordEntry) {
    const char* before = std::getenv("HOME");
    // HOME is saved because setenv changes it for the whole process, and later tests must see the
    // value they started with.
    const std::optional<std::string> previous = before ? std::optional<std::string>(before) : std::nullopt;
    // Holds the strings that getpwuid_r points entry's fields into; a zero result with a null
    // found means the user has no entry.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    ASSERT_EQ(::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found), 0);
    ASSERT_NE(found, nullptr);
    const std::string fromDatabase = found->pw_dir;

    TempDir home;
    // The backslash and the byte that is not UTF-8 make HomeFolder's result match only if it
    // carries the name as bytes.
    const std::string named = home / "h\\ome-caf\xe9";
    ASSERT_EQ(::mkdir(named.c_str(), 0700), 0);
    // An existing folder is returned as it is; a missing folder, an empty value and an unset
    // variable all fall back to the database entry.
    const struct {
        std::optional<std::string> variable;
        std::string expected;
    } cases[] = {
        {named, named},
        {home / "missing", fromDatabase},
        {"", fromDatabase},
        {std::nullopt, fromDatabase},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable.value_or("(unset)"));
        if (c.variable)
            ::setenv("HOME", c.variable->c_str(), 1);
        else
            ::unsetenv("HOME");
        // Converted back to bytes so that the comparison is byte for byte.
        EXPECT_EQ(platform::NativePath(platform::HomeFolder()), c.expected);
    }
    if (previous)
        ::setenv("HOME", previous->c_str(), 1);
    else
        ::unsetenv("HOME");
}

class CFileTest : public ::testing::Test {
protected:
    // Test fixtures are built once per test, so each test gets its own temporary folder.
    TempDir dir;
};

TEST_F(CFileTest, OpenFailuresReportFalse) {
    CFile file;
    CFileException error;
    // The optional exception pointer receives the cause when the file is missing.
    EXPECT_FALSE(file.Open(CString::FromUtf8(dir / "missing"), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    // A folder is refused too; no exception object is passed here.
    EXPECT_FALSE(file.Open(CString::FromUtf8(dir.path()), CFile::modeRead));
    EXPECT_FALSE(file.IsOpen());
}

// Only regular files open, and an open never waits: a FIFO without a writer, a device and a folder are
// refused at once, by the file class and by the stream for readers of stdio.
TEST_F(CFileTest, WhatIsNotARegularFileIsRefusedWithoutWaiting) {
    const std::string fifo = dir / "pipe.zip";
    // A FIFO named like an archive: opening it for reading would normally block until a writer
    // opens it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteText(dir / "plain.zip", "PK");
    const struct {
        std::string path;
        bool opens;
    } cases[] = {{fifo, false}, {"/dev/null", false}, {dir.path(), false}, {dir / "plain.zip", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const CString path = platform::FromNativePath(c.path);
        bool byFile = false;
        bool byStream = false;
        // Both the file class and the stdio stream are tried on the same path, and the stream is
        // closed when it opens.
        EXPECT_TRUE(EndsWithoutAWriter(fifo, [&] {
            CFile file;
            CFileException error;
            // Open returns a BOOL, so it is compared with FALSE to get a bool.
            byFile = file.Open(path, CFile::modeRead, &error) != FALSE;
            std::FILE* stream = platform::OpenRegularFileStream(path);
            byStream = stream != nullptr;
            if (stream)
                std::fclose(stream);
        })) << "the open waited";
        EXPECT_EQ(byFile, c.opens);
        EXPECT_EQ(byStream, c.opens);
    }
}

TEST_F(CFileTest, SmallReadsAcrossTheReadAheadWindowMatchTheFile) {
    // Three whole read-ahead windows plus 123 bytes, so the file ends partway through a window.
    const Bytes content = RandomBytes(CFile::kReadAhead * 3 + 123, 7);
    WriteBytes(dir / "data", content);
    CFile file;
    ASSERT_TRUE(file.Open(CString::FromUtf8(dir / "data"), CFile::modeRead));
    EXPECT_EQ(file.GetLength(), content.size());

    // Seek-and-read at every position of a stretch that spans a window boundary, as a resync does.
    for (std::size_t pos = CFile::kReadAhead - 20; pos < CFile::kReadAhead + 20; ++pos) {
        unsigned char seven[7] = {};
        file.Seek(static_cast<LONGLONG>(pos), CFile::begin);
        ASSERT_EQ(file.Read(seven, 7), 7u);
        ASSERT_EQ(0, std::memcmp(seven, content.data() + pos, 7)) << pos;
    }
    // A large read bypasses the window; a read at the end returns what is left, then nothing.
    Bytes all(content.size() + 10);
    file.SeekToBegin();
    EXPECT_EQ(file.Read(all.data(), static_cast<UINT>(all.size())), content.size());
    EXPECT_TRUE(std::equal(content.begin(), content.end(), all.begin()));
    unsigned char one = 0;
    EXPECT_EQ(file.Read(&one, 1), 0u);
    // This leaves the position at size-3, so the 8-byte read below gets 3 bytes.
    file.Seek(-3, CFile::end);
    unsigned char last[8] = {};
    EXPECT_EQ(file.Read(last, 8), 3u);
    EXPECT_EQ(0, std::memcmp(last, content.data() + content.size() - 3, 3));
}

TEST_F(CFileTest, SeekBeforeTheStartThrows) {
    WriteText(dir / "f", "abc");
    CFile file;
    ASSERT_TRUE(file.Open(CString::FromUtf8(dir / "f"), CFile::modeRead));
    // An absolute negative position throws.
    EXPECT_THROW(file.Seek(-1, CFile::begin), CFileException);
    file.Seek(1, CFile::begin);
    // From position 1, a relative move of -2 would reach -1, so it throws as well.
    EXPECT_THROW(file.Seek(-2, CFile::current), CFileException);
}

TEST_F(CFileTest, WriteCreatesAndReadsBack) {
    CFile file;
    // The same handle writes and then reads, so a read must see the bytes written before it;
    // offset 6 of "hello world" is "world".
    ASSERT_TRUE(file.Open(CString::FromUtf8(dir / "out"), CFile::modeCreate | CFile::modeReadWrite));
    file.Write("hello world", 11);
    file.Seek(6, CFile::begin);
    char word[5];
    EXPECT_EQ(file.Read(word, 5), 5u);
    EXPECT_EQ(std::string(word, 5), "world");
    file.Close();
    // After Close, the file on disk holds all 11 bytes written.
    EXPECT_EQ(ReadBytes(dir / "out").size(), 11u);
}

// Run-time classes and message maps.
class BaseTarget : public CWnd {
    DECLARE_DYNAMIC(BaseTarget)
public:
    int baseMessages = 0;
    int clicks = 0;
    // Returns wParam + 1, so a send with 41 answers 42.
    LRESULT OnBaseMessage(WPARAM w, LPARAM) {
        ++baseMessages;
        return static_cast<LRESULT>(w) + 1;
    }
    void OnClick() { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
// Records CWnd as the base class, so IsKindOf can walk from BaseTarget to CWnd.
IMPLEMENT_DYNAMIC(BaseTarget, CWnd)
BEGIN_MESSAGE_MAP(BaseTarget, CWnd)
ON_MESSAGE(WM_USER + 1, OnBaseMessage)
ON_BN_CLICKED(1001, OnClick)
END_MESSAGE_MAP()

class DerivedTarget : public BaseTarget {
    DECLARE_DYNAMIC(DerivedTarget)
public:
    // Set by OnOwnMessage, so the thread tests can tell which thread ran the handler.
    std::thread::id handledOn;
    LRESULT OnOwnMessage(WPARAM, LPARAM) {
        handledOn = std::this_thread::get_id();
        return 7;
    }
    DECLARE_MESSAGE_MAP()
};
// Chains DerivedTarget's map to BaseTarget's, which is how WM_USER + 1 still reaches
// OnBaseMessage.
IMPLEMENT_DYNAMIC(DerivedTarget, BaseTarget)
BEGIN_MESSAGE_MAP(DerivedTarget, BaseTarget)
ON_MESSAGE(WM_USER + 2, OnOwnMessage)
END_MESSAGE_MAP()

TEST(RuntimeClass, NamesAndBaseChain) {
    DerivedTarget target;
    EXPECT_STREQ(target.GetRuntimeClass()->m_lpszClassName, "DerivedTarget");
    EXPECT_EQ(target.GetRuntimeClass()->m_pBaseClass, RUNTIME_CLASS(BaseTarget));
    // IsKindOf follows m_pBaseClass two steps up to CWnd; a plain CWnd is not a BaseTarget.
    EXPECT_TRUE(target.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(CWnd().IsKindOf(RUNTIME_CLASS(BaseTarget)));
}

TEST(MessageMaps, RouteToTheMostDerivedHandlerThenTheBases) {
    DerivedTarget target;
    ASSERT_TRUE(target.CreateMessageWindow());
    const HWND h = target.GetSafeHwnd();
    EXPECT_EQ(SendMessageW(h, WM_USER + 2, 0, 0), 7);
    EXPECT_EQ(SendMessageW(h, WM_USER + 1, 41, 0), 42);
    // WM_COMMAND packs the notification code in the high word and the control id in the low word;
    // id 1002 has no entry, so clicks stays at 1.
    SendMessageW(h, WM_COMMAND, (BN_CLICKED << 16) | 1001, 0);
    SendMessageW(h, WM_COMMAND, (BN_CLICKED << 16) | 1002, 0);
    EXPECT_EQ(target.baseMessages, 1);
    EXPECT_EQ(target.clicks, 1);
    // A message that no map handles returns 0.
    EXPECT_EQ(SendMessageW(h, WM_USER + 9, 0, 0), 0);
    target.DestroyWindow();
    // After DestroyWindow, the handle reaches no handler and sends return 0.
    EXPECT_EQ(SendMessageW(h, WM_USER + 2, 0, 0), 0);
    EXPECT_FALSE(IsWindow(h));
}

// A minimal loop of our own: tasks queued by other threads run on the thread that calls Run.
class QueueLoop : public platform::MessageLoop {
public:
    // Posts a wrapper and blocks until the wrapper has run the task on the loop thread. The Call
    // record and its sync objects live on this stack frame, which lasts until done is set.
    void RunAndWait(void (*task)(void*), void* context) override {
        std::mutex doneMutex;
        std::condition_variable doneSignal;
        bool done = false;
        struct Call {
            void (*task)(void*);
            void* context;
            std::mutex* m;
            std::condition_variable* cv;
            bool* done;
        } call{task, context, &doneMutex, &doneSignal, &done};
        Post(
            [](void* c) {
                auto* call = static_cast<Call*>(c);
                call->task(call->context);
                // done is set under the mutex, so the waiter cannot check the flag and go to sleep
                // between the set and the notify.
                std::lock_guard lock(*call->m);
                *call->done = true;
                call->cv->notify_one();
            },
            &call);
        std::unique_lock lock(doneMutex);
        // The predicate also covers spurious wakeups.
        doneSignal.wait(lock, [&] { return done; });
    }
    void Post(void (*task)(void*), void* context) override {
        std::lock_guard lock(m_mutex);
        // Tasks run in the order they were posted.
        m_tasks.emplace_back(task, context);
        m_signal.notify_one();
    }
    // Run tests m_quit only before taking the next task, so a Quit made by a task ends the loop
    // when that task returns.
    void Quit() override { m_quit = true; }
    void Run() {
        while (!m_quit) {
            std::unique_lock lock(m_mutex);
            m_signal.wait(lock, [&] { return !m_tasks.empty(); });
            auto [task, context] = m_tasks.front();
            m_tasks.pop_front();
            // The lock is released before the task runs, so a task can Post, which locks m_mutex,
            // without deadlocking.
            lock.unlock();
            task(context);
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_signal;
    std::deque<std::pair<void (*)(void*), void*>> m_tasks;
    bool m_quit = false;
};

TEST(SendMessage, RunsOnTheWindowThreadWhileTheSenderWaits) {
    QueueLoop loop;
    // The loop is installed before CreateMessageWindow so the window belongs to it; it is cleared
    // at 444, before the local loop goes out of scope.
    platform::SetCurrentThreadLoop(&loop);
    DerivedTarget target;
    target.CreateMessageWindow();
    LRESULT fromWorker = 0;
    std::thread worker([&] {
        fromWorker = SendMessageW(target.GetSafeHwnd(), WM_USER + 2, 0, 0);
        // Posting WM_QUIT is what lets loop.Run return.
        PostMessageW(target.GetSafeHwnd(), WM_QUIT, 0, 0);
    });
    loop.Run();
    worker.join();
    platform::SetCurrentThreadLoop(nullptr);
    EXPECT_EQ(fromWorker, 7);
    EXPECT_EQ(target.handledOn, std::this_thread::get_id());
}

// A window may take some messages on whatever thread sends them, without the hand-off to its own.
class QuickTarget : public DerivedTarget {
public:
    // Only WM_USER + 2 skips the hand-off; WM_USER + 1 still goes through the loop.
    BOOL HandlesOnSendingThread(UINT message) const override { return message == WM_USER + 2; }
};

TEST(SendMessage, ADeclaredMessageRunsOnTheSenderEvenWithALoop) {
    QueueLoop loop;
    platform::SetCurrentThreadLoop(&loop);
    QuickTarget target;
    target.CreateMessageWindow();
    // Clearing the current loop after creation leaves the window its loop.
    platform::SetCurrentThreadLoop(nullptr);
    std::thread::id worker;
    LRESULT quick = 0;
    std::thread sender([&] {
        worker = std::this_thread::get_id();
        quick = SendMessageW(target.GetSafeHwnd(), WM_USER + 2, 0, 0); // no loop runs: it must not wait
        const LRESULT other = SendMessageW(target.GetSafeHwnd(), WM_USER + 1, 41, 0);
        EXPECT_EQ(other, 42);
        PostMessageW(target.GetSafeHwnd(), WM_QUIT, 0, 0);
    });
    loop.Run(); // serves the other message only
    sender.join();
    EXPECT_EQ(quick, 7);
    EXPECT_EQ(target.handledOn, worker);
    // 1 from WM_USER + 1, the one message the loop served.
    EXPECT_EQ(target.baseMessages, 1);
}

TEST(SendMessage, WithoutALoopRunsAtOnceOnTheSender) {
    DerivedTarget target;
    // No loop is installed when the window is created, so the send runs at once on the worker.
    target.CreateMessageWindow();
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        SendMessageW(target.GetSafeHwnd(), WM_USER + 2, 0, 0);
    }).join();
    EXPECT_EQ(target.handledOn, worker);
}

// A window whose own WindowProc answers a message that no map names.
class OwnProcTarget : public DerivedTarget {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Messages other than WM_USER + 5 go on to the base WindowProc, so the maps still run.
        return message == WM_USER + 5 ? 55 : DerivedTarget::WindowProc(message, wParam, lParam);
    }
};

TEST(MessageRoute, EverySendDoesWhatSendMessageDoes) {
    OwnProcTarget target;
    ASSERT_TRUE(target.CreateMessageWindow());
    const HWND h = target.GetSafeHwnd();
    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT expected;
    };
    const Case cases[] = {
        {WM_USER + 2, 0, 7},   // the class's own map
        {WM_USER + 1, 41, 42}, // its base's map
        {WM_USER + 5, 0, 55},  // the class's WindowProc, no map
        {WM_USER + 9, 0, 0},   // nobody: DefWindowProc
    };
    for (const Case& c : cases) {
        // A route is bound to one window handle and one message; Send takes only wParam, and each
        // result is compared with a plain SendMessageW using an lParam of 0.
        CMessageRoute route(h, c.message);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(route.Send(c.wParam), c.expected) << c.message;
            EXPECT_EQ(SendMessageW(h, c.message, c.wParam, 0), c.expected) << c.message;
        }
        if (c.message == WM_USER + 2) {
            // Another window comes and goes between two sends: the route still reaches its own.
            {
                DerivedTarget other;
                other.CreateMessageWindow();
                EXPECT_EQ(route.Send(0), 7);
            }
            EXPECT_EQ(route.Send(0), 7);
        }
    }
    // Only the WM_USER + 1 case reaches OnBaseMessage: 3 route sends plus 3 SendMessageW calls.
    EXPECT_EQ(target.baseMessages, 6);

    CMessageRoute route(h, WM_USER + 1);
    // The seventh call to OnBaseMessage, made before the window goes.
    EXPECT_EQ(route.Send(1), 2);
    target.DestroyWindow();
    EXPECT_EQ(route.Send(1), 0); // the window went: no handler runs
    EXPECT_EQ(target.baseMessages, 7);
    // A route with a null handle returns 0.
    EXPECT_EQ(CMessageRoute(nullptr, WM_USER + 1).Send(1), 0);
}

// A window that takes a message on the sending thread only while it says so.
class ChoosingTarget : public DerivedTarget {
    DECLARE_DYNAMIC(ChoosingTarget)
public:
    // Atomic because the sending thread changes it between sends.
    std::atomic<bool> quick{true};
    std::thread::id probedOn;
    bool probeInSendingThreadHandler = false;
    BOOL HandlesOnSendingThread(UINT message) const override { return message == WM_USER + 3 && quick; }
    LRESULT OnProbe(WPARAM, LPARAM) {
        probedOn = std::this_thread::get_id();
        // Records whether the handler ran as a handler taken on the sending thread.
        probeInSendingThreadHandler = InSendingThreadHandler();
        return 3;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNAMIC(ChoosingTarget, DerivedTarget)
BEGIN_MESSAGE_MAP(ChoosingTarget, DerivedTarget)
ON_MESSAGE(WM_USER + 3, OnProbe)
END_MESSAGE_MAP()

TEST(MessageRoute, TheWindowChoosesTheThreadOnEverySend) {
    QueueLoop loop;
    platform::SetCurrentThreadLoop(&loop);
    ChoosingTarget target;
    target.CreateMessageWindow();
    platform::SetCurrentThreadLoop(nullptr);
    std::thread::id worker;
    std::vector<std::pair<std::thread::id, bool>> seen;
    std::thread sender([&] {
        worker = std::this_thread::get_id();
        CMessageRoute route(target.GetSafeHwnd(), WM_USER + 3);
        // The third send, with quick false, must go to the loop thread; the route asks the window
        // on every send instead of keeping its first answer.
        for (const bool quick : {true, true, false, true}) {
            target.quick = quick;
            EXPECT_EQ(route.Send(0), 3);
            seen.emplace_back(target.probedOn, target.probeInSendingThreadHandler);
        }
        // Outside any handler, the query is false.
        EXPECT_FALSE(InSendingThreadHandler());
        PostMessageW(target.GetSafeHwnd(), WM_QUIT, 0, 0);
    });
    loop.Run(); // serves the send the window does not take on the sender
    sender.join();
    const std::vector<std::pair<std::thread::id, bool>> expected = {
        {worker, true}, {worker, true}, {std::this_thread::get_id(), false}, {worker, true}};
    EXPECT_EQ(seen, expected);
}

TEST(MessageBoxes, GoThroughTheInstalledPresenter) {
    std::vector<platform::MessageBoxRequest> seen;
    // Returns the presenter it replaced, restored at 591 so later tests keep theirs. Answering
    // IDNO means no box is ever shown.
    auto previous = platform::SetMessageBoxPresenter([&](const platform::MessageBoxRequest& r) {
        seen.push_back(r);
        return IDNO;
    });
    EXPECT_EQ(AfxMessageBox(L"plain"), IDNO);
    EXPECT_EQ(BCGPMessageBox(nullptr, L"question", L"Caption", MB_YESNO | MB_ICONQUESTION), IDNO);
    platform::SetMessageBoxPresenter(previous);
    ASSERT_EQ(seen.size(), 2u);
    // plain marks the AfxMessageBox call, which carries neither caption nor style.
    EXPECT_TRUE(seen[0].plain);
    EXPECT_EQ(seen[0].text, L"plain");
    EXPECT_FALSE(seen[1].plain);
    EXPECT_EQ(seen[1].caption, L"Caption");
    EXPECT_EQ(seen[1].style, MB_YESNO | MB_ICONQUESTION);
}

TEST(NamedMutex, ASecondHolderLearnsThatTheNameExistsUntilTheFirstCloses) {
    // The process id keeps separate test runs from sharing the name.
    const CString name = FormatString(L"Global\\{ostrevin-test-%d}", static_cast<int>(::getpid()));
    HANDLE first = CreateMutexW(nullptr, FALSE, name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, FALSE, name);
    EXPECT_NE(second, nullptr) << "a handle to the existing name, as on the platform";
    // The second create still returns a handle, and reports ERROR_ALREADY_EXISTS through
    // GetLastError.
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_TRUE(CloseHandle(first));
    HANDLE third = CreateMutexW(nullptr, FALSE, name);
    // Once both handles are closed, the name is free and creates anew.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "closing the first frees the name";
    CloseHandle(third);

    HANDLE unnamed = CreateMutexW(nullptr, FALSE, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(unnamed);
    // A name of 200 'x' characters is refused with ERROR_FILENAME_EXCED_RANGE.
    EXPECT_EQ(CreateMutexW(nullptr, FALSE, CString(L'x', 200)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Collections, ArrayAddRemove) {
    CArray<LONGLONG> a;
    for (LONGLONG v : {5, 6, 7, 8})
        a.Add(v);
    // Removing index 1 drops 6 and shifts 7 and 8 down, leaving 5, 7, 8.
    a.RemoveAt(1);
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a[1], 7);
    // With a size of 3, index 3 is past the end and GetAt throws std::out_of_range.
    EXPECT_THROW(a.GetAt(3), std::out_of_range);
}

} // namespace
