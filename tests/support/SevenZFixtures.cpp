#include "SevenZFixtures.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace testing_support {

std::vector<SevenZListedEntry> ListSevenZ(const std::string& archive) {
    std::vector<SevenZListedEntry> entries;
    std::istringstream lines(Capture("7z l -slt " + Quote(archive)));
    bool inEntries = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "----------") {
            inEntries = true;
            continue;
        }
        const auto eq = line.find(" = ");
        if (!inEntries || eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 3);
        if (key == "Path") {
            entries.push_back({});
            entries.back().path = value;
        } else if (entries.empty()) {
            continue;
        } else if (key == "Size") {
            entries.back().size = std::stoull(value);
        } else if (key == "Attributes") {
            entries.back().attributes = value.substr(0, value.find(' '));
            entries.back().isDir = entries.back().attributes.find('D') != std::string::npos;
        } else if (key == "Block") {
            entries.back().block = value.empty() ? -1 : std::stoll(value);
        }
    }
    return entries;
}

std::vector<std::string> SevenZTestErrors(const std::string& archive) {
    std::istringstream lines(Capture("7z t " + Quote(archive) + " 2>&1"));
    std::vector<std::string> errors;
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("ERROR: "); at != std::string::npos)
            errors.push_back(line.substr(at + 7));
    }
    std::sort(errors.begin(), errors.end());
    return errors;
}

void MakeSevenZTree(const std::string& folder) {
    const std::string script =
        "mkdir -p tree/sub/deeper tree/empty.dir tree/日本 && cd tree && "
        "head -c 30000 /dev/urandom > rand.bin && seq 1 20000 > sub/seq.txt && : > empty.txt && "
        ": > sub/deeper/also-empty && printf 'caf\\xc3\\xa9' > 'sub/deeper/café.txt' && "
        "echo read-only > ro.txt && chmod 444 ro.txt && cp /bin/true prog && echo x > 日本/名前.txt";
    if (RunIn(folder, script) != 0)
        throw std::runtime_error("cannot make the fixture tree");
}

std::string MakeSevenZArchive(const std::string& folder, const std::string& name,
                              const std::string& options) {
    const std::string archive = folder + "/" + name;
    std::remove(archive.c_str());
    if (RunIn(folder + "/tree", "7z a -bd -y " + options + " " + Quote(archive) + " . > /dev/null") != 0)
        throw std::runtime_error("7z failed with " + options);
    return archive;
}

TempDir* SevenZTreeTest::s_dir = nullptr;

void SevenZTreeTest::SetUpTestSuite() {
    s_dir = new TempDir;
    MakeSevenZTree(s_dir->path());
}

void SevenZTreeTest::TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
}

std::string SevenZTreeTest::Make(const std::string& name, const std::string& options) {
    return MakeSevenZArchive(s_dir->path(), name, options);
}

} // namespace testing_support
