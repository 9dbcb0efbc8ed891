// Push buttons, the icon buttons of the caption, radio buttons and check boxes: their check state, a
// click, an image pair and a flat look. Internal to platform/qt.
#pragma once

#include "TextWindow.h"

#include <QAbstractButton>
#include <QRadioButton>

namespace platform::qt {

// An automatic radio button: a click always leaves it checked.
class AutoRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void nextCheckState() override { setChecked(true); }
};

class ButtonWindow : public TextWindow<QAbstractButton, &QAbstractButton::text, &QAbstractButton::setText> {
public:
    ButtonWindow(QAbstractButton* button, int id, HWND dialog);

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(m_widget.data()); }

    LRESULT OnGetCheck(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetCheck(WPARAM wParam, LPARAM lParam);
    LRESULT OnClick(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetImages(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetFlat(WPARAM wParam, LPARAM lParam);
};

} // namespace platform::qt
