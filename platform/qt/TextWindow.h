// A control whose window text is one property of its widget: a label, a group box, an edit. Internal
// to platform/qt.
#pragma once

#include "ControlWindow.h"
#include "QtString.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace platform::qt {

template <class W, QString (W::*Get)() const, void (W::*Set)(const QString&)>
class TextWindow : public ControlWindow {
public:
    using ControlWindow::ControlWindow;

protected:
    W* Typed() const { return static_cast<W*>(m_widget.data()); }
    CString Text() const override { return Typed() ? FromQString((Typed()->*Get)()) : CString(); }
    void SetText(const CString& text) override {
        if (Typed())
            (Typed()->*Set)(ToQString(text));
    }
};

using LabelWindow = TextWindow<QLabel, &QLabel::text, &QLabel::setText>;
using GroupWindow = TextWindow<QGroupBox, &QGroupBox::title, &QGroupBox::setTitle>;
using EditWindow = TextWindow<QLineEdit, &QLineEdit::text, &QLineEdit::setText>;

} // namespace platform::qt
