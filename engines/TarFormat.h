// The TAR header block as the scan reads it and the repair writer writes it. Numeric fields are
// octal text, or GNU tar's base 256 for values that octal digits cannot hold; the block size is
// signed, as the file offsets it is added to.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tar_format {

constexpr std::int64_t kBlockSize = 512; // headers, and data padded up to a multiple of it

// A numeric field: where it lies in the header block and how many bytes it has.
struct NumericField {
    std::size_t at;
    int width;
};
constexpr NumericField kMode = {100, 8};
constexpr NumericField kUid = {108, 8};
constexpr NumericField kGid = {116, 8};
constexpr NumericField kSize = {124, 12};
constexpr NumericField kMtime = {136, 12};
constexpr NumericField kChecksum = {148, 8}; // the sum of the block's bytes, this field taken as spaces
constexpr NumericField kDevMajor = {329, 8}; // ustar and GNU headers; all zero bytes when unused
constexpr NumericField kDevMinor = {337, 8};
constexpr int kChecksumDigits = 6; // as GNU tar writes it: 6 digits, a zero byte and a space

// The first byte of a numeric field in base 256: the other bytes hold the value big-endian; a
// negative value is two's complement across the whole field, the first byte all ones.
constexpr unsigned char kBase256Positive = 0x80;
constexpr unsigned char kBase256Negative = 0xFF;

constexpr std::size_t kTypeFlagAt = 156;
constexpr unsigned char kLongNameType = 'L'; // the block's data is the name of the header after it
constexpr int kEndBlocks = 2;                // zero blocks that end an archive

// Writes value into a field as GNU tar does: zero-padded octal digits and a zero byte where the
// value fits in width - 1 digits, else big-endian base 256 behind a first byte of 0x80.
inline void StoreNumericField(unsigned char* field, int width, std::uint64_t value) {
    const int digits = width - 1;
    if (3 * digits >= 64 || (value >> (3 * digits)) == 0) {
        for (int i = digits - 1; i >= 0; --i, value >>= 3)
            field[i] = static_cast<unsigned char>('0' + (value & 7));
        field[digits] = 0;
        return;
    }
    for (int i = width - 1; i > 0; --i, value >>= 8)
        field[i] = static_cast<unsigned char>(value & 0xFF);
    field[0] = kBase256Positive;
}

// Writes a signed value as GNU tar does: one that is not negative as StoreNumericField writes it, a
// negative one in base 256, two's complement across the field. The value must fit in the field, as
// one read from a field of the same width does.
inline void StoreSignedNumericField(unsigned char* field, int width, std::int64_t value) {
    if (value >= 0) {
        StoreNumericField(field, width, static_cast<std::uint64_t>(value));
        return;
    }
    for (int i = width - 1; i > 0; --i, value >>= 8)
        field[i] = static_cast<unsigned char>(value & 0xFF);
    field[0] = kBase256Negative;
}

} // namespace tar_format
