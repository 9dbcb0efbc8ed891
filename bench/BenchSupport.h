// What the benchmarks share: a private scratch folder, timing of code and of shell commands,
// generated file content, and a receiver that counts what an engine sends.
#pragma once

#include "platform/core/Platform.h"

#include <cstdint>
#include <functional>
#include <string>

namespace bench {

// A fresh folder only the user can enter, the current folder while it exists; removed with everything
// in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Wall-clock seconds that the code takes.
double SecondsOf(const std::function<void()>& code);
// Runs a shell command in the current folder; ends the benchmark when it fails. Returns its seconds.
double Shell(const std::string& command);

// Writes size bytes: random bytes, or lines of text that compress well. The same seed gives the same
// bytes.
void WriteGenerated(const std::string& path, std::uint64_t size, std::uint64_t seed, bool text);
// Overwrites count bytes at offset with random bytes.
void Damage(const std::string& path, std::uint64_t offset, std::uint64_t count, std::uint64_t seed);
std::uint64_t FileSize(const std::string& path);

// Receives an engine's messages on the calling thread and counts them.
class CountingReceiver : public CWnd {
public:
    CountingReceiver() { CreateMessageWindow(); }
    long long entries = 0;
    long long progressMessages = 0;

    LRESULT OnAddRecoveredEntry(WPARAM, LPARAM);
    LRESULT OnScanProgress(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

// One line: what ran, its seconds, the reference's seconds and their ratio.
void PrintComparison(const std::string& label, double seconds, const std::string& reference,
                     double referenceSeconds);

} // namespace bench
