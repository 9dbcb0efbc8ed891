#include "engines/EngineFrame.h"
#include "engines/ByteOrder.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct RangeCase {
    LONGLONG r0, r1, length;
    ScanStretch unsignedStretch, signedStretch;
};

TEST(ByteRange, RuleForBothComparisons) {
    const RangeCase cases[] = {
        {0, 0, 1000, {0, 1000}, {0, 1000}},          // the whole file
        {100, 600, 1000, {100, 600}, {100, 600}},    // a range inside the file
        {1000, 0, 1000, {1000, 1000}, {1000, 1000}}, // start at the end: an empty stretch
        {1001, 0, 1000, {0, 1000}, {0, 1000}},       // start beyond the file
        {500, 400, 1000, {500, 1000}, {500, 1000}},  // end not after start
        {500, 1001, 1000, {500, 1000}, {500, 1000}}, // end beyond the file
        {-5, 600, 1000, {0, 1000}, {0, 600}},        // negative start: where the two differ
        {-5, 0, 1000, {0, 1000}, {0, 1000}},
    };
    for (const RangeCase& c : cases) {
        const ScanStretch u = ResolveRangeUnsigned(c.r0, c.r1, c.length);
        const ScanStretch s = ResolveRangeSigned(c.r0, c.r1, c.length);
        EXPECT_EQ(u.start, c.unsignedStretch.start) << c.r0 << "," << c.r1;
        EXPECT_EQ(u.end, c.unsignedStretch.end) << c.r0 << "," << c.r1;
        EXPECT_EQ(s.start, c.signedStretch.start) << c.r0 << "," << c.r1;
        EXPECT_EQ(s.end, c.signedStretch.end) << c.r0 << "," << c.r1;
    }
}

TEST(Progress, PermilleTruncatesTowardZero) {
    EXPECT_EQ(Permille(0, 10), 0u);
    EXPECT_EQ(Permille(1, 3), 333u);
    EXPECT_EQ(Permille(2, 3), 666u);
    EXPECT_EQ(Permille(9999, 10000), 999u);
    EXPECT_EQ(Permille(10, 10), 1000u);
    EXPECT_EQ(Permille(5'000'000'000LL, 10'000'000'000LL), 500u);
    // Past the end the value goes on growing; a zero length gives no undefined conversion.
    EXPECT_EQ(Permille(3, 2), 1500u);
    EXPECT_EQ(Permille(1, 0), 0u);
}

// Lengths where the double quotient can round across a whole permille (large ones), lengths near the
// powers of two and of ten, and the smallest ones.
std::vector<LONGLONG> PermilleLengths() {
    std::vector<LONGLONG> lengths = {1, 2, 3, 7, 999, 1000, 1001, 4095, 65537, 1'000'000'007};
    for (int bit = 10; bit <= 62; bit += 4)
        for (const LONGLONG d : {-1LL, 0LL, 1LL, 12345LL})
            lengths.push_back((1LL << bit) + d);
    for (const LONGLONG ten : {1'000'000LL, 1'000'000'000LL, 1'000'000'000'000LL, 1'000'000'000'000'000LL,
                               1'000'000'000'000'000'000LL})
        for (const LONGLONG d : {-1LL, 0LL, 3LL, 7LL})
            lengths.push_back(ten + d);
    lengths.push_back(700'000'000'000'000'000LL);
    lengths.push_back(INT64_MAX);
    return lengths;
}

// The positions a walk meets around every change of the permille: the exact rational boundary
// ceil(v * n / 1000) and a few positions either side, in increasing order.
std::vector<LONGLONG> PositionsAroundChanges(LONGLONG n) {
    std::vector<LONGLONG> positions;
    for (int v = 0; v <= 1000; ++v) {
        const auto exact = (static_cast<__int128>(v) * n + 999) / 1000;
        for (int d = -3; d <= 3; ++d) {
            const __int128 x = exact + d;
            if (x >= 0 && x <= n && (positions.empty() || x > positions.back()))
                positions.push_back(static_cast<LONGLONG>(x));
        }
    }
    return positions;
}

TEST(Progress, PositionPermilleGivesPermillesValueAtEveryPosition) {
    int integerFormulaMisses = 0;
    std::uint64_t random = 88172645463325252ull;
    for (const LONGLONG n : PermilleLengths()) {
        std::vector<LONGLONG> positions;
        if (n <= 4096) {
            for (LONGLONG x = 0; x <= n; ++x)
                positions.push_back(x);
        } else {
            positions = PositionsAroundChanges(n);
        }
        PositionPermille forward(n);
        for (const LONGLONG x : positions) {
            ASSERT_EQ(forward.At(x), Permille(x, n)) << x << " of " << n;
            const auto integer = static_cast<WPARAM>(static_cast<__int128>(x) * 1000 / n);
            integerFormulaMisses += integer != Permille(x, n);
        }
        // Back and forth, and positions outside the file, which nothing may be kept for.
        PositionPermille jumping(n);
        for (int i = 0; i < 2000; ++i) {
            random ^= random << 13;
            random ^= random >> 7;
            random ^= random << 17;
            LONGLONG x = positions[random % positions.size()];
            if (i % 97 == 0)
                x = i % 2 ? -1 : (n < INT64_MAX ? n + 1 : n);
            ASSERT_EQ(jumping.At(x), Permille(x, n)) << x << " of " << n;
        }
    }
    // The cases where an integer division would differ from the double formula are among those tried.
    EXPECT_GT(integerFormulaMisses, 0);
}

TEST(Progress, PositionPermilleOfAnEmptyFileIsZero) {
    PositionPermille empty(0);
    EXPECT_EQ(empty.At(0), 0u);
    EXPECT_EQ(empty.At(5), 0u);
}

TEST(StoredNames, BytesBecomeCharactersOfTheSameValue) {
    const char stored[] = {'d', 'i', 'r', '\\', static_cast<char>(0x80), static_cast<char>(0xFF), 0, 'x', 0};
    const CString name = WidenStoredName(stored);
    ASSERT_EQ(name.GetLength(), 6);
    EXPECT_EQ(name[3], L'\\');
    EXPECT_EQ(name[4], static_cast<wchar_t>(0x80));
    EXPECT_EQ(name[5], static_cast<wchar_t>(0xFF));
}

TEST(EngineRecord, StartsEmpty) {
    RecoveredFileInfo info;
    EXPECT_TRUE(info.m_strFileName.IsEmpty());
    EXPECT_EQ(info.m_nCompressedSize, 0);
    EXPECT_EQ(info.m_nUncompressedSize, 0);
    EXPECT_EQ(WM_ADD_RECOVERED_ENTRY, 0x403u);
    EXPECT_EQ(WM_SCAN_PROGRESS, 0x497u);
}

// Bytes with the top bit set catch a load that sign-extends, and distinct bytes catch a swapped pair.
TEST(ByteOrder, LoadsAndStoresAreLittleEndian) {
    const unsigned char bytes[8] = {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8};
    EXPECT_EQ(LoadU16LE(bytes), 0x9281u);
    EXPECT_EQ(LoadU32LE(bytes), 0xB4A39281u);
    EXPECT_EQ(LoadU64LE(bytes), 0xF8E7D6C5B4A39281ull);

    unsigned char stored[8] = {};
    StoreU64LE(stored, 0xF8E7D6C5B4A39281ull);
    EXPECT_TRUE(std::equal(stored, stored + 8, bytes));
    StoreU32LE(stored, 0x01020304u);
    StoreU16LE(stored + 4, 0x0506);
    const unsigned char expected[8] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0xE7, 0xF8};
    EXPECT_TRUE(std::equal(stored, stored + 8, expected));
}

TEST(ByteOrder, CursorReadsInOrderAndAFailedReadChangesNothing) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    ByteCursor cursor(bytes, sizeof bytes);
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0xAAAA;
    ASSERT_TRUE(cursor.ReadU16LE(&u16));
    EXPECT_EQ(u16, 0x0201u);
    EXPECT_FALSE(cursor.ReadU64LE(&u64)); // 5 bytes left
    EXPECT_EQ(u64, 0xAAAAu);
    EXPECT_EQ(cursor.Remaining(), 5u);
    ASSERT_TRUE(cursor.ReadU32LE(&u32));
    EXPECT_EQ(u32, 0x06050403u);
    const unsigned char* rest = nullptr;
    EXPECT_FALSE(cursor.Take(2, &rest));
    EXPECT_EQ(rest, nullptr);
    ASSERT_TRUE(cursor.Take(1, &rest));
    EXPECT_EQ(*rest, 0x07);
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_FALSE(cursor.ReadU16LE(&u16));
    EXPECT_EQ(u16, 0x0201u);
}

TEST(ByteOrder, WriterAppendsFieldsInOrder) {
    ByteWriter inner;
    inner.U8(0xEE);
    ByteWriter writer;
    writer.U8(0x01);
    writer.U16LE(0x0302);
    writer.U32LE(0x07060504);
    writer.U64LE(0x0F0E0D0C0B0A0908ull);
    const unsigned char raw[] = {0x10, 0x11};
    writer.Append(raw, sizeof raw);
    writer.Append(inner);
    const std::vector<unsigned char> expected = {1,  2,  3,  4,  5,  6,  7,    8,    9,
                                                 10, 11, 12, 13, 14, 15, 0x10, 0x11, 0xEE};
    EXPECT_EQ(writer.Bytes(), expected);
    EXPECT_EQ(writer.Size(), expected.size());
}

// A read cut short by the end of the file leaves zeros, not what the buffer held, after the bytes read.
TEST(ReadPadded, ZeroFillsWhatTheFileDidNotHold) {
    testing_support::TempDir dir;
    testing_support::WriteBytes(dir / "five", {1, 2, 3, 4, 5});
    CFile file;
    ASSERT_TRUE(file.Open(CString::FromUtf8(dir / "five"), CFile::modeRead));
    unsigned char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xAA);
    file.Seek(2, CFile::begin);
    EXPECT_EQ(ReadPadded(file, buffer, 2), 2u);
    const unsigned char whole[8] = {3, 4, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_TRUE(std::equal(buffer, buffer + 8, whole));
    EXPECT_EQ(ReadPadded(file, buffer, 8), 1u);
    const unsigned char cut[8] = {5, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(buffer, buffer + 8, cut));
}

} // namespace
