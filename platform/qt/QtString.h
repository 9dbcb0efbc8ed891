// Conversions between the program's wide strings and Qt's strings.
#pragma once

#include "platform/core/CString.h"

#include <QString>
#include <cstdint>
#include <cwchar>

namespace platform::qt {

// Text of the Basic Multilingual Plane (nearly every text) is copied unit for unit; anything else is
// decoded by Qt.
inline QString ToQString(const wchar_t* text, std::size_t length) {
    QString out(static_cast<qsizetype>(length), Qt::Uninitialized);
    char16_t* units = reinterpret_cast<char16_t*>(out.data());
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        if (c >= 0xD800 && (c < 0xE000 || c > 0xFFFF))
            return QString::fromWCharArray(text, static_cast<qsizetype>(length));
        units[i] = static_cast<char16_t>(c);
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
