/*
 * Implements the wide string's searching, slicing, trimming, case and UTF-8 conversion, and its
 * own printf-style formatter. FormatV walks the format once, parses each conversion into a
 * Conversion and passes it on. Integers and floating values go through AppendNumber, which writes
 * plain decimals itself and hands the rest to swprintf. Strings and characters are padded by Pad.
 * UTF-8 in both directions rests on NextUtf8, which reads one sequence at a time. In Escape mode,
 * FromUtf8 and ToUtf8 agree on the U+DC80..U+DCFF range, so bytes that are not UTF-8 can be
 * carried through.
 */
#include "CString.h"

#include <algorithm>
#include <charconv>
#include <cwchar>
#include <cwctype>
#include <string>
#include <type_traits>

namespace {

// Simple one-to-one lowering through towlower, so the result depends on the C locale in force.
// CompareNoCase and MakeLower both use it, so they fold case the same way.
wchar_t FoldCase(wchar_t ch) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch))); }

// Only Short, Long, LongLong and Size change which va_arg type is read; Short matters only for
// %hs.
enum class Length { None, Short, Long, LongLong, Size };

// One conversion of a format string: %, flags, width, precision, length mark, letter.
struct Conversion {
    std::wstring flags;
    // -1 means no width was given and 0 means an explicit zero; Pad and the fast paths tell the
    // two apart.
    int width = -1;
    int precision = -1;
    Length length = Length::None;
    wchar_t letter = 0; // d, s, x, ...
};

// Right-aligns body in the width, or left-aligns it when the '-' flag is present; a body already
// as wide as the width is appended unchanged. For example, "42" at width 5 gives "   42", and with
// '-' gives "42   ".
void Pad(std::wstring& out, const std::wstring& body, const Conversion& conversion) {
    const bool left = conversion.flags.find(L'-') != std::wstring::npos;
    const std::size_t width = conversion.width > 0 ? static_cast<std::size_t>(conversion.width) : 0;
    if (body.size() >= width) {
        out += body;
        return;
    }
    std::wstring fill(width - body.size(), L' ');
    out += left ? body + fill : fill + body;
}

// Numbers go through the C library, with the conversion rebuilt in portable form.
std::wstring NumberFormat(const Conversion& conversion, const wchar_t* lengthMark) {
    // Only the parsed parts are written back, so a length mark in the format is replaced by
    // lengthMark. For example, flags "0", width 8, precision 3 and letter x with mark "ll" give
    // "%08.3llx".
    std::wstring s = L"%" + conversion.flags;
    if (conversion.width >= 0)
        s += std::to_wstring(conversion.width);
    if (conversion.precision >= 0)
        s += L"." + std::to_wstring(conversion.precision);
    s += lengthMark;
    s += conversion.letter;
    return s;
}

template <typename T>
void AppendNumber(std::wstring& out, const Conversion& conversion, const wchar_t* lengthMark, T value) {
    // Plain decimal, by far the most common (sizes, counts), without the C library's machinery.
    if constexpr (std::is_integral_v<T>) {
        // Only d, i and u with no flags, width or precision take this path. Every other integer
        // conversion, and every non-integral value, falls through to swprintf.
        if (conversion.flags.empty() && conversion.width < 0 && conversion.precision < 0 &&
            (conversion.letter == L'd' || conversion.letter == L'i' || conversion.letter == L'u')) {
            // 24 chars hold the longest 64-bit decimal: 20 digits and a sign.
            char digits[24];
            const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            for (const char* c = digits; c != end; ++c)
                out += static_cast<wchar_t>(*c);
            return;
        }
    }
    // Output longer than 127 wide characters makes swprintf fail and return a negative count; then
    // nothing is appended.
    wchar_t buffer[128];
    const std::wstring fmt = NumberFormat(conversion, lengthMark);
    const int n = std::swprintf(buffer, sizeof buffer / sizeof buffer[0], fmt.c_str(), value);
    if (n > 0)
        out.append(buffer, static_cast<std::size_t>(n));
}

// Picks the va_arg type from the length mark and signedness, because reading the wrong width would
// misalign every later argument. h and no mark both read an int or unsigned int, since shorts are
// promoted when passed through "...". z always reads size_t, whatever the letter.
void AppendInteger(std::wstring& out, const Conversion& conversion, va_list& args) {
    const bool isSigned = conversion.letter == L'd' || conversion.letter == L'i';
    switch (conversion.length) {
    case Length::LongLong:
        if (isSigned)
            AppendNumber(out, conversion, L"ll", va_arg(args, long long));
        else
            AppendNumber(out, conversion, L"ll", va_arg(args, unsigned long long));
        break;
    case Length::Long:
        if (isSigned)
            AppendNumber(out, conversion, L"l", va_arg(args, long));
        else
            AppendNumber(out, conversion, L"l", va_arg(args, unsigned long));
        break;
    case Length::Size:
        AppendNumber(out, conversion, L"z", va_arg(args, std::size_t));
        break;
    default:
        if (isSigned)
            AppendNumber(out, conversion, L"", va_arg(args, int));
        else
            AppendNumber(out, conversion, L"", va_arg(args, unsigned int));
        break;
    }
}

// Each byte becomes the wide character of the same value, read through unsigned char so 0xE9 gives
// U+00E9 and not a negative value. A non-negative precision limits how many bytes are read.
std::wstring WidenBytes(const char* bytes, int precision) {
    std::wstring wide;
    if (!bytes)
        return L"(null)";
    for (int i = 0; bytes[i] != 0 && (precision < 0 || i < precision); ++i)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
    return wide;
}

// A non-negative precision cuts the copy to that many characters. A null pointer prints as
// "(null)" in both helpers.
std::wstring WideText(const wchar_t* text, int precision) {
    if (!text)
        return L"(null)";
    std::wstring wide(text);
    if (precision >= 0 && wide.size() > static_cast<std::size_t>(precision))
        wide.resize(static_cast<std::size_t>(precision));
    return wide;
}

} // namespace

// Compares character by character after folding. If one string is a prefix of the other, the
// shorter sorts first. For example, "ab" against "AbC" gives -1, and "abc" against "ABD" gives -1
// at the third character. A null other counts as empty.
int CString::CompareNoCase(const wchar_t* other) const {
    const std::wstring b = other ? other : L"";
    const std::size_t n = std::min(m_str.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const wchar_t x = FoldCase(m_str[i]);
        const wchar_t y = FoldCase(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (m_str.size() == b.size())
        return 0;
    return m_str.size() < b.size() ? -1 : 1;
}

int CString::Find(const wchar_t* sub, int start) const {
    // A start equal to the length is accepted; there only an empty sub is found, and it returns
    // that start.
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const auto pos = m_str.find(sub, static_cast<std::size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(wchar_t ch, int start) const {
    if (start < 0 || start > GetLength())
        return -1;
    const auto pos = m_str.find(ch, static_cast<std::size_t>(start));
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(wchar_t ch) const {
    const auto pos = m_str.rfind(ch);
    return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    // Out-of-range counts are clamped, so Left(-1) is empty and Left(1000) is the whole string.
    count = std::clamp(count, 0, GetLength());
    return CString(m_str.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const {
    count = std::clamp(count, 0, GetLength());
    // After clamping, count is at most the size, so the subtraction cannot wrap.
    return CString(m_str.substr(m_str.size() - static_cast<std::size_t>(count)));
}

// Passing the full length as the count relies on Mid's clamp to cut it down to whatever follows
// first.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    first = std::clamp(first, 0, GetLength());
    // first is clamped before count, so count is bounded by what remains after the clamped start.
    count = std::clamp(count, 0, GetLength() - first);
    return CString(m_str.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

int CString::Replace(const wchar_t* from, const wchar_t* to) {
    const std::wstring f = from ? from : L"";
    const std::wstring t = to ? to : L"";
    // An empty from would match at every position, so it replaces nothing and returns 0.
    if (f.empty())
        return 0;
    int count = 0;
    std::wstring result;
    std::size_t pos = 0;
    // The search resumes after each match, so matches never overlap. For example, replacing "aa"
    // by "b" in "aaa" gives "ba" with count 1.
    for (std::size_t hit; (hit = m_str.find(f, pos)) != std::wstring::npos; pos = hit + f.size()) {
        result.append(m_str, pos, hit - pos);
        result += t;
        ++count;
    }
    // Copies the tail after the last match, or the whole string when nothing matched.
    result.append(m_str, pos, std::wstring::npos);
    m_str.swap(result);
    return count;
}

CString& CString::MakeLower() {
    for (auto& ch : m_str)
        ch = FoldCase(ch);
    return *this;
}

CString& CString::MakeUpper() {
    for (auto& ch : m_str)
        ch = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(ch)));
    return *this;
}

// Trimming the end first leaves fewer characters for the erase at the front to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

CString& CString::TrimLeft() {
    std::size_t i = 0;
    while (i < m_str.size() && std::iswspace(static_cast<wint_t>(m_str[i])))
        ++i;
    m_str.erase(0, i);
    return *this;
}

CString& CString::TrimRight() {
    while (!m_str.empty() && std::iswspace(static_cast<wint_t>(m_str.back())))
        m_str.pop_back();
    return *this;
}

// Removes only trailing copies of ch; whitespace is left alone.
CString& CString::TrimRight(wchar_t ch) {
    while (!m_str.empty() && m_str.back() == ch)
        m_str.pop_back();
    return *this;
}

void CString::Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

// Formats into a separate string because FormatV replaces the whole contents of the string it runs
// on.
void CString::AppendFormat(const wchar_t* format, ...) {
    CString tail;
    va_list args;
    va_start(args, format);
    tail.FormatV(format, args);
    va_end(args);
    m_str += tail.m_str;
}

void CString::FormatV(const wchar_t* format, va_list argsIn) {
    va_list args;
    // Works on a copy so the caller's list is left as it was; the copy is ended at the end of this
    // function.
    va_copy(args, argsIn);
    std::wstring out;
    for (const wchar_t* p = format; p && *p; ++p) {
        if (*p != L'%') {
            out += *p;
            continue;
        }
        ++p;
        if (*p == L'%') {
            out += L'%';
            continue;
        }
        Conversion conversion;
        // Flags are collected as they appear. This consumes '0' as a flag, so in "%05d" the width
        // is 5.
        while (*p && std::wcschr(L"-+ #0", *p))
            conversion.flags += *p++;
        if (*p == L'*') {
            // A negative width from '*' means left alignment, as in printf. For example, -6
            // becomes the '-' flag with width 6.
            conversion.width = va_arg(args, int);
            if (conversion.width < 0) {
                conversion.flags += L'-';
                conversion.width = -conversion.width;
            }
            ++p;
        } else {
            for (; *p >= L'0' && *p <= L'9'; ++p)
                conversion.width = (conversion.width < 0 ? 0 : conversion.width * 10) + (*p - L'0');
        }
        if (*p == L'.') {
            ++p;
            // A '.' with no digits gives precision 0. A negative value from '*' stays negative and
            // is then treated as if no precision were given.
            conversion.precision = 0;
            if (*p == L'*') {
                conversion.precision = va_arg(args, int);
                ++p;
            } else {
                for (; *p >= L'0' && *p <= L'9'; ++p)
                    conversion.precision = conversion.precision * 10 + (*p - L'0');
            }
        }
        // I64 and ll are tested before l, so "%lld" is not read as a long followed by the letter
        // 'l'.
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            conversion.length = Length::LongLong;
            p += 3;
        } else if (p[0] == L'l' && p[1] == L'l') {
            conversion.length = Length::LongLong;
            p += 2;
        } else if (*p == L'l') {
            conversion.length = Length::Long;
            ++p;
        } else if (*p == L'h') {
            conversion.length = Length::Short;
            ++p;
        } else if (*p == L'z') {
            conversion.length = Length::Size;
            ++p;
        }
        conversion.letter = *p;
        switch (*p) {
        case L'd':
        case L'i':
        case L'u':
        case L'x':
        case L'X':
        case L'o':
            AppendInteger(out, conversion, args);
            break;
        case L'f':
        case L'F':
        case L'g':
        case L'G':
        case L'e':
        case L'E':
            // float arguments arrive promoted to double, so one double read covers f, g and e of
            // any length mark.
            AppendNumber(out, conversion, L"", va_arg(args, double));
            break;
        case L'p':
            // void* is not integral, so %p always goes through swprintf.
            AppendNumber(out, conversion, L"", va_arg(args, void*));
            break;
        case L'c':
            Pad(out, std::wstring(1, static_cast<wchar_t>(va_arg(args, int))), conversion);
            break;
        case L'C':
            // Narrow character: the byte value becomes the same code point, as with %S.
            Pad(out, std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(va_arg(args, int)))),
                conversion);
            break;
        case L's':
            // %hs takes narrow bytes. Plain %s takes a wide string and skips padding when there is
            // nothing to pad; a null pointer still goes through WideText to print "(null)".
            if (conversion.length == Length::Short) {
                Pad(out, WidenBytes(va_arg(args, const char*), conversion.precision), conversion);
            } else if (const wchar_t* text = va_arg(args, const wchar_t*);
                       text && conversion.width < 0 && conversion.precision < 0) {
                out += text; // the text as it is, by far the most common
            } else {
                Pad(out, WideText(text, conversion.precision), conversion);
            }
            break;
        case L'S':
            // %lS takes a wide string; %S and %hS take narrow bytes.
            if (conversion.length == Length::Long)
                Pad(out, WideText(va_arg(args, const wchar_t*), conversion.precision), conversion);
            else
                Pad(out, WidenBytes(va_arg(args, const char*), conversion.precision), conversion);
            break;
        case 0:
            // The format ended inside a conversion. Stepping back lets the loop's increment land
            // on the terminator and stop, and nothing is written for the incomplete conversion.
            --p; // a lone '%' at the end of the format
            break;
        default:
            // An unknown letter is written out with its '%', and any flags, width or precision are
            // dropped. For example, "%5q" gives "%q". No argument is read for it.
            out += L'%';
            out += *p;
            break;
        }
    }
    va_end(args);
    // The output replaces the whole string; AppendFormat relies on this.
    m_str.swap(out);
}

CString FormatString(const wchar_t* format, ...) {
    CString s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}

namespace {

// One step of UTF-8 decoding at text[at]: a valid sequence with its code point, or the maximal part of
// one that goes wrong (a stray continuation byte, a sequence cut short, an overlong form, a surrogate, a
// value beyond U+10FFFF), at least one byte long.
struct Utf8Step {
    std::size_t length;
    bool valid;
    char32_t codePoint;
};

Utf8Step NextUtf8(std::string_view text, std::size_t at) {
    // Returns the length of one step: a whole valid sequence, or the bytes read before it went
    // wrong.
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {1, true, lead};
    std::size_t follow = 0;
    char32_t cp = 0;
    unsigned char low = 0x80; // the range of the byte after the lead, narrowed where the lead says so
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out of the two-byte range because they could only start overlong
    // forms. 0xF5 and above, and bare continuation bytes, land in the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        cp = lead & 0x0F;
        // The narrowed range applies only to the first continuation byte; the loop resets it to
        // 0x80..0xBF after that byte.
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        cp = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : 0x80;  // no overlong form
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
    } else {
        return {1, false, 0};
    }
    // Example: E2 82 AC builds cp 0x2, then 0x82, then 0x20AC.
    for (std::size_t k = 1; k <= follow; ++k) {
        // Running out of text after k-1 continuation bytes reports k bytes as broken. For example,
        // "E2 82" at the end gives length 2.
        if (at + k >= text.size())
            return {k, false, 0};
        const auto c = static_cast<unsigned char>(text[at + k]);
        // A byte outside the range ends the step before that byte. So in E2 82 41 the step has
        // length 2, and 0x41 is decoded on its own next.
        if (c < low || c > high)
            return {k, false, 0};
        low = 0x80;
        high = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
    }
    return {follow + 1, true, cp};
}

constexpr wchar_t kReplacement = 0xFFFD;
// NextUtf8 accepts every lead byte below 0x80, so only bytes 0x80..0xFF are ever escaped.
constexpr char32_t kEscapeBase = 0xDC00; // bytes 0x80..0xFF escape to U+DC80..U+DCFF

// Expects a code point no larger than 0x10FFFF. For example, U+00E9 becomes C3 A9: 0xC0|3, then
// 0x80|0x29.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

CString CString::FromUtf8(std::string_view utf8, Utf8Invalid invalid) {
    std::wstring out;
    // Each byte yields at most one wide character, so the input size is enough room.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Utf8Step step = NextUtf8(utf8, i);
        if (step.valid) {
            out += static_cast<wchar_t>(step.codePoint);
            i += step.length;
        } else if (invalid == Utf8Invalid::Escape) {
            // Only the first byte of a broken step is escaped. For example, E2 82 41 gives U+DCE2,
            // then 0x82 on its own gives U+DC82, then 'A'.
            out += static_cast<wchar_t>(kEscapeBase + static_cast<unsigned char>(utf8[i]));
            ++i; // the bytes after it are looked at again, each on its own
        } else {
            // Replace gives one U+FFFD per broken step, skipping all of its bytes.
            out += kReplacement;
            i += step.length;
        }
    }
    return CString(std::move(out));
}

bool CString::IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Step step = NextUtf8(text, i);
        if (!step.valid)
            return false;
        i += step.length;
    }
    return true;
}

bool CString::IsEscapedByte(wchar_t ch) {
    // Uses the same range that FromUtf8 produces in Escape mode.
    return static_cast<char32_t>(ch) >= kEscapeBase + 0x80 && static_cast<char32_t>(ch) <= kEscapeBase + 0xFF;
}

std::string CString::ToUtf8(Utf8Invalid invalid) const {
    std::string out;
    out.reserve(m_str.size());
    for (wchar_t wc : m_str) {
        auto cp = static_cast<char32_t>(wc);
        // In Escape mode the character returns to its byte: U+DCE9 gives 0xE9. In Replace mode
        // that character is a surrogate and is written as U+FFFD instead.
        if (invalid == Utf8Invalid::Escape && IsEscapedByte(wc)) {
            out += static_cast<char>(cp - kEscapeBase);
            continue;
        }
        // Surrogates and values above U+10FFFF have no UTF-8 form, so they become U+FFFD, written
        // as EF BF BD.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = kReplacement;
        AppendUtf8(out, cp);
    }
    return out;
}
