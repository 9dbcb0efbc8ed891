// Conversions between the program's wide strings and Qt's strings.
#pragma once

#include "platform/core/CString.h"

#include <QString>
#include <cstdint>
#include <cwchar>

namespace platform::qt {

// The text as Qt shows it. Characters beyond the Basic Multilingual Plane become surrogate pairs; a
// byte of a file name that is not UTF-8 (kept as an escape, U+DC80..U+DCFF), any other lone surrogate
// and anything beyond U+10FFFF show as U+FFFD. Text of the Basic Multilingual Plane (nearly every
// text) is copied unit for unit.
inline QString ToQString(const wchar_t* text, std::size_t length) {
    std::size_t units = length;
    for (std::size_t i = 0; i < length; ++i)
        if (const auto c = static_cast<std::uint32_t>(text[i]); c >= 0x10000 && c <= 0x10FFFF)
            ++units;
    QString out(static_cast<qsizetype>(units), Qt::Uninitialized);
    char16_t* unit = reinterpret_cast<char16_t*>(out.data());
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF)) {
            *unit++ = static_cast<char16_t>(c);
        } else if (c >= 0x10000 && c <= 0x10FFFF) {
            *unit++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            *unit++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            *unit++ = u'\uFFFD';
        }
    }
    return out;
}
inline QString ToQString(const CString& text) {
    return ToQString(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}
inline QString ToQString(LPCWSTR text) {
    return text ? ToQString(text, std::wcslen(text)) : QString();
}
inline CString FromQString(const QString& text) {
    return CString(text.toStdWString());
}

} // namespace platform::qt
