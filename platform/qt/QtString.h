// Conversions between the program's wide strings and Qt's strings.
#pragma once

#include "platform/core/CString.h"

#include <QString>

namespace platform::qt {

inline QString ToQString(const CString& text) {
    return QString::fromStdWString(text.Str());
}
inline QString ToQString(LPCWSTR text) {
    return text ? QString::fromWCharArray(text) : QString();
}
inline CString FromQString(const QString& text) {
    return CString(text.toStdWString());
}

} // namespace platform::qt
