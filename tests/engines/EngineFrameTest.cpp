#include "engines/EngineFrame.h"

#include <gtest/gtest.h>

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

} // namespace
