// What the scan and save fuzz targets share: the archive kind each is built for, a private folder for
// each run, the archive written from the fuzzer's bytes, and the checks made after every input. A
// failed check prints what failed and aborts, which libFuzzer keeps as a finding.
#pragma once

#include "engines/ArchiveKinds.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace fuzzing {

// The kind named by the tool name the target is built with (OSTREVIN_FUZZ_KIND).
const ArchiveKind& TargetKind();

// The run's private folder, made at the first call and removed when the run ends.
const std::string& RunFolder();

// Writes the bytes as the archive (in RunFolder()/in) and returns its path. For the kinds walked in
// 1 MiB steps (ZIP, RAR), an input of odd length is written after zeros so that it straddles the first
// 1 MiB boundary: the ZIP chunk pass, the RAR moves over packed data and the seams see it too. (The
// TAR walk would try each of those zeros as a header, with a progress message for each.)
std::string WriteArchive(const std::uint8_t* data, std::size_t size);

void Require(bool condition, const char* what);

// Requires that the folder holds the named entries and nothing else.
void RequireOnly(const std::string& folder, std::initializer_list<const char*> names);

// Removes what the folder holds, keeping the folder.
void EmptyFolder(const std::string& folder);

} // namespace fuzzing
