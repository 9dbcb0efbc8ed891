// One instance of the program per machine: a second start is refused while the first runs, and
// allowed again once the first has ended, also when it was killed. Help is looked up beside the
// executable only. Every program here is a separate process.
#include "app/SingleInstanceGuard.h"
#include "support/TestSupport.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kProbe = OSTREVIN_INSTANCE_PROBE;
const std::string kRefusal = "BOX 0x40 none Ostrevin v1.0|Another instance of application is already running";
const std::string kCloseQuestion = "BOX 0x24 owned Ostrevin v1.0|Do you want to close the application?";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A program that runs until told to close, reading what it prints.
class HeldInstance {
public:
    HeldInstance(const std::string& environment, const std::string& stopFile) {
        m_pipe = ::popen(("exec " + environment + Quote(kProbe) + " hold " + Quote(stopFile)).c_str(), "r");
        char line[256];
        while (m_pipe && std::fgets(line, sizeof line, m_pipe)) {
            m_output += line;
            if (std::sscanf(line, "READY %d", &m_pid) == 1)
                break;
        }
    }
    ~HeldInstance() { Finish(); }
    int pid() const { return m_pid; }
    // Waits for the end; the exit status, or -1 after a signal.
    int Finish() {
        if (!m_pipe)
            return m_status;
        char line[256];
        while (std::fgets(line, sizeof line, m_pipe))
            m_output += line;
        const int status = ::pclose(m_pipe);
        m_pipe = nullptr;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }
    const std::string& output() const { return m_output; }

private:
    FILE* m_pipe = nullptr;
    int m_pid = 0;
    int m_status = -1;
    std::string m_output;
};

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // A program started by the person at this machine holds the name: these tests cannot run.
        HANDLE probe = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
        const bool held = GetLastError() == ERROR_ALREADY_EXISTS;
        CloseHandle(probe);
        if (held)
            GTEST_SKIP() << "an instance of the program is running on this machine";
        environment = "env TMPDIR=" + Quote(tmp.path()) + " XDG_RUNTIME_DIR=" + Quote(tmp.path()) +
                      " QT_QPA_PLATFORM=offscreen ";
    }

    std::string Start(const std::string& mode) {
        return Capture(environment + Quote(kProbe) + " " + mode + " 2>/dev/null");
    }

    TempDir tmp;
    std::string environment;
};

TEST_F(SingleInstance, ASecondStartIsRefusedWhileTheFirstRuns) {
    HeldInstance first(environment, tmp / "stop");
    ASSERT_GT(first.pid(), 0) << first.output();

    const std::string second = Start("close");
    EXPECT_TRUE(Contains(second, kRefusal)) << second;
    EXPECT_FALSE(Contains(second, "READY")) << "the refused start shows no page";

    // The first is unaffected: it closes normally when asked.
    WriteText(tmp / "stop", "");
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_TRUE(Contains(first.output(), kCloseQuestion)) << first.output();
    EXPECT_FALSE(Contains(first.output(), "Another instance"));

    // Once it has ended, a start works.
    const std::string third = Start("close");
    EXPECT_TRUE(Contains(third, "READY")) << third;
    EXPECT_TRUE(Contains(third, kCloseQuestion)) << third;
    EXPECT_FALSE(Contains(third, "Another instance"));
}

TEST_F(SingleInstance, TheNameIsFreedWhenTheFirstIsKilled) {
    HeldInstance first(environment, tmp / "never");
    ASSERT_GT(first.pid(), 0) << first.output();
    EXPECT_TRUE(Contains(Start("close"), kRefusal));

    ::kill(first.pid(), SIGKILL);
    EXPECT_EQ(first.Finish(), -1);
    const std::string next = Start("close");
    EXPECT_TRUE(Contains(next, "READY")) << next;
    EXPECT_FALSE(Contains(next, "Another instance")) << next;
}

// The help file is found beside the executable only, also in a folder named after the executable.
TEST_F(SingleInstance, HelpIsLookedUpBesideTheExecutableOnly) {
    const fs::path folder = fs::path(tmp.path()) / "instance_probe";
    fs::create_directories(folder / "elsewhere");
    const fs::path probe = folder / "instance_probe";
    fs::copy_file(kProbe, probe);
    WriteText((folder / "elsewhere" / "Ostrevin.chm").string(), "help");

    const auto help = [&] {
        return Capture("cd " + Quote((folder / "elsewhere").string()) + " && " + environment +
                       Quote(probe.string()) + " help 2>/dev/null");
    };
    const std::string missing = help();
    EXPECT_TRUE(Contains(
        missing, "BOX 0x40 none Ostrevin v1.0|Ostrevin help file not found, please re-install the software."))
        << missing;
    EXPECT_FALSE(Contains(missing, "OPEN"));

    WriteText((folder / "Ostrevin.chm").string(), "help");
    const std::string found = help();
    EXPECT_TRUE(Contains(found, "OPEN file://" + (folder / "Ostrevin.chm").string())) << found;
    EXPECT_FALSE(Contains(found, "BOX"));
}

} // namespace
