// The TAR header block as the scan reads it and the repair writer writes around it. Numeric fields
// are octal text; the block size is signed, as the file offsets it is added to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tar_format {

constexpr std::int64_t kBlockSize = 512; // headers, and data padded up to a multiple of it
constexpr std::size_t kSizeAt = 124;
constexpr int kSizeWidth = 12;
constexpr std::size_t kChecksumAt = 148; // the sum of the block's bytes, this field taken as spaces
constexpr int kChecksumWidth = 8;
constexpr std::size_t kTypeFlagAt = 156;
constexpr unsigned char kLongNameType = 'L'; // the block's data is the name of the header after it
constexpr int kEndBlocks = 2;                // zero blocks that end an archive

} // namespace tar_format
