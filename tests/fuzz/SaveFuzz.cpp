// Fuzz target: saves arbitrary bytes as a repaired archive of one kind, as the save page does, into
// a destination folder of its own that is emptied after each input. Checked: an archive that is not
// saved leaves nothing behind, a saved one is the only file written, every byte of a repaired ZIP
// belongs to an entry its central directory lists, and every extra field of one is whole blocks.
#include "FuzzTarget.h"
#include "app/SaveArchives.h"
#include "app/VantrelApp.h"
#include "platform/core/Paths.h"
#include "support/TestSupport.h"
#include "support/ZipWriter.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzing;
    const std::string archive = WriteArchive(data, size);
    const std::string destination = RunFolder() + "/dest";
    const std::string work = RunFolder() + "/work";
    VantrelApp()->m_bRunning = 1;
    const SaveOutcome outcome = SaveRepairedArchive(TargetKind().type, archive, destination, work, nullptr);
    VantrelApp()->m_bRunning = 0;

    if (outcome.status == SaveOutcome::Status::Saved) {
        Require(outcome.entriesSaved > 0, "a saved archive holds an entry");
        RequireOnly(destination, {platform::FileNameOf(outcome.output).c_str()});
        if (TargetKind().type == ArchiveZip) {
            const testing_support::Bytes saved = testing_support::ReadBytes(outcome.output);
            const std::string problem = testing_support::ZipLayoutProblem(saved);
            if (!problem.empty())
                std::fprintf(stderr, "%s\n", problem.c_str());
            Require(problem.empty(), "every byte of a repaired ZIP belongs to an entry its directory lists");
            const std::string extraProblem = testing_support::ZipExtraFieldProblem(saved);
            if (!extraProblem.empty())
                std::fprintf(stderr, "%s\n", extraProblem.c_str());
            Require(extraProblem.empty(), "every extra field of a repaired ZIP is whole blocks");
        }
    } else {
        Require(outcome.status != SaveOutcome::Status::Stopped, "no stop without Stop");
        RequireOnly(destination, {});
    }
    RequireOnly(RunFolder(), {"dest", "in", "work"});
    EmptyFolder(destination);
    EmptyFolder(work);
    return 0;
}
