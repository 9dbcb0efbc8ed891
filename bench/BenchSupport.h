// What the benchmarks share: a temporary folder, generated files, and timing.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace bench {

// A temporary folder that goes with the object.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrevin-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary folder");
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Text-like content that compresses about as well as source code: words from a small vocabulary.
inline void WriteGeneratedFile(const std::string& path, std::size_t bytes, std::uint32_t seed) {
    static const char* const kWords[] = {"archive", "entry", "folder", "stream", "header",
                                         "decode",  "size",  "value",  "return", "const",
                                         "struct",  "while", "index",  "buffer"};
    std::mt19937 gen(seed);
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) {
        text += kWords[gen() % (sizeof kWords / sizeof kWords[0])];
        text += gen() % 9 == 0 ? '\n' : ' ';
        if (gen() % 5 == 0)
            text += std::to_string(gen() % 100000);
    }
    text.resize(bytes);
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

template <typename F> double Seconds(F&& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace bench
