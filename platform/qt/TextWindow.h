// A control whose window text is one property of its widget: a label, a group box, an edit. Internal
// to platform/qt.
#pragma once

#include "ControlWindow.h"
#include "QtString.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

namespace platform::qt {

// A text that holds bytes of a file name that are not UTF-8 shows them as U+FFFD; the control keeps
// the text as the program set it and gives it back as it was while the widget still shows it.
template <class W, QString (W::*Get)() const, void (W::*Set)(const QString&)>
class TextWindow : public ControlWindow {
public:
    using ControlWindow::ControlWindow;

protected:
    W* Typed() const { return static_cast<W*>(m_widget.data()); }
    CString Text() const override {
        if (!Typed())
            return CString();
        const QString shown = (Typed()->*Get)();
        if (!m_setWithEscapes.IsEmpty() && shown == m_shownForIt)
            return m_setWithEscapes;
        return FromQString(shown);
    }
    void SetText(const CString& text) override {
        if (!Typed())
            return;
        const QString shown = ToQString(text);
        const std::wstring& chars = text.Str();
        const bool escapes = std::any_of(chars.begin(), chars.end(), CString::IsEscapedByte);
        m_setWithEscapes = escapes ? text : CString();
        m_shownForIt = escapes ? shown : QString();
        (Typed()->*Set)(shown);
    }

private:
    CString m_setWithEscapes;
    QString m_shownForIt;
};

using LabelWindow = TextWindow<QLabel, &QLabel::text, &QLabel::setText>;
using GroupWindow = TextWindow<QGroupBox, &QGroupBox::title, &QGroupBox::setTitle>;
using EditWindow = TextWindow<QLineEdit, &QLineEdit::text, &QLineEdit::setText>;

} // namespace platform::qt
