// Wide-character string with the formatting the program uses.
//
// Format understands the printf conversions d i u x X o c s f g e p and %%, the length marks h, l, ll,
// z and I64, and two wide-string rules: "%s" takes a wide string and "%S" takes narrow bytes, each
// byte becoming the wide character of the same value (0xE9 becomes U+00E9); no code page is applied.
#pragma once

#include "Types.h"

#include <cstdarg>
#include <string>
#include <string_view>

class CString {
public:
    CString() = default;
    CString(const wchar_t* text) : m_str(text ? text : L"") {}
    CString(const wchar_t* text, int length) : m_str(text, static_cast<std::size_t>(length)) {}
    CString(std::wstring text) : m_str(std::move(text)) {}
    CString(wchar_t ch, int repeat) : m_str(static_cast<std::size_t>(repeat > 0 ? repeat : 0), ch) {}

    operator LPCWSTR() const { return m_str.c_str(); }
    LPCWSTR GetString() const { return m_str.c_str(); }
    const std::wstring& Str() const { return m_str; }

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    wchar_t GetAt(int index) const { return m_str.at(static_cast<std::size_t>(index)); }
    wchar_t operator[](int index) const { return GetAt(index); }
    void SetAt(int index, wchar_t ch) { m_str.at(static_cast<std::size_t>(index)) = ch; }

    CString& operator=(const wchar_t* text) {
        m_str = text ? text : L"";
        return *this;
    }
    CString& operator+=(const CString& other) {
        m_str += other.m_str;
        return *this;
    }
    CString& operator+=(const wchar_t* text) {
        if (text)
            m_str += text;
        return *this;
    }
    CString& operator+=(wchar_t ch) {
        m_str += ch;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const wchar_t* b) { return CString(a.m_str + (b ? b : L"")); }
    friend CString operator+(const wchar_t* a, const CString& b) { return CString((a ? a : L"") + b.m_str); }
    friend CString operator+(const CString& a, wchar_t b) { return CString(a.m_str + b); }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const wchar_t* b) { return a.m_str == (b ? b : L""); }
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

    int Compare(const wchar_t* other) const { return m_str.compare(other ? other : L""); }
    // Compares ignoring letter case (simple one-to-one case mapping).
    int CompareNoCase(const wchar_t* other) const;

    // Index of the first occurrence at or after start, or -1.
    int Find(const wchar_t* sub, int start = 0) const;
    int Find(wchar_t ch, int start = 0) const;
    int ReverseFind(wchar_t ch) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    // Replaces every occurrence of from by to; returns how many were replaced.
    int Replace(const wchar_t* from, const wchar_t* to);
    CString& MakeLower();
    CString& MakeUpper();
    CString& Trim();
    CString& TrimLeft();
    CString& TrimRight();
    CString& TrimRight(wchar_t ch);

    void Format(const wchar_t* format, ...);
    void FormatV(const wchar_t* format, va_list args);
    void AppendFormat(const wchar_t* format, ...);

    // UTF-8 is the encoding of every narrow text that leaves the program (paths, JSON, terminals).
    // Replace: what is not valid UTF-8 (a stray byte, a sequence cut short, an overlong form, a
    // surrogate, a value beyond U+10FFFF) becomes U+FFFD, once for each broken sequence; on the way
    // out, characters that UTF-8 cannot carry become U+FFFD. Escape, for file names, which are bytes:
    // each byte 0x80..0xFF that is not part of valid UTF-8 becomes U+DC80..U+DCFF on the way in and the
    // same byte again on the way out, so that any name comes back byte for byte.
    enum class Utf8Invalid { Replace, Escape };
    static CString FromUtf8(std::string_view utf8, Utf8Invalid invalid = Utf8Invalid::Replace);
    std::string ToUtf8(Utf8Invalid invalid = Utf8Invalid::Replace) const;
    static bool IsValidUtf8(std::string_view text);
    // U+DC80..U+DCFF: a byte of a file name that is not UTF-8, escaped.
    static bool IsEscapedByte(wchar_t ch);

private:
    std::wstring m_str;
};

// Formats into a new string; the same rules as CString::Format.
CString FormatString(const wchar_t* format, ...);
