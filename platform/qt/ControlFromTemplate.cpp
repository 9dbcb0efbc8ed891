/*
 * Turns one control template into a Qt widget that is a child of the dialog surface, paired with
 * the window object that answers its messages. The template's kind picks both the widget and the
 * window class. Style bits then decide details such as the default button, a digits-only edit, the
 * edit frame and single selection. Each widget is named "control_<id>", a name that other code
 * splits at '_' to find a control from a widget. Visibility and enabled state are applied last,
 * from WS_VISIBLE and WS_DISABLED.
 */
#include "ControlFromTemplate.h"

#include "ButtonWindow.h"
#include "ListWindow.h"
#include "ProgressWindow.h"
#include "QtString.h"
#include "TextWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace platform::qt {

std::unique_ptr<QtWindow> CreateControl(const ControlTemplate& c, QWidget* surface, HWND dialog) {
    const QString text = ToQString(c.text);
    std::unique_ptr<QtWindow> window;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, surface);
        // Only DefPushButton becomes default; Enter picks a default button when no push button has
        // the focus.
        button->setDefault(c.kind == ControlKind::DefPushButton);
        window = std::make_unique<ButtonWindow>(button, c.id, dialog);
        break;
    }
    case ControlKind::OwnerDrawButton: {
        auto* button = new QToolButton(surface);
        button->setAutoRaise(true);
        // NoFocus keeps a click on this icon button from taking the focus away from the dialog's
        // controls.
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(16, 16));
        window = std::make_unique<ButtonWindow>(button, c.id, dialog);
        break;
    }
    case ControlKind::AutoRadioButton: {
        auto* radio = new AutoRadioButton(text, surface);
        // With auto-exclusivity off, checking one radio button leaves the others as they are, and
        // AutoRadioButton keeps a click from unchecking it.
        radio->setAutoExclusive(false); // every radio button is a group of its own
        window = std::make_unique<ButtonWindow>(radio, c.id, dialog);
        break;
    }
    case ControlKind::AutoCheckBox:
        window = std::make_unique<ButtonWindow>(new QCheckBox(text, surface), c.id, dialog);
        break;
    case ControlKind::GroupBox:
        window = std::make_unique<GroupWindow>(new QGroupBox(text, surface), c.id, dialog);
        break;
    case ControlKind::Text: {
        auto* label = new QLabel(text, surface);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        window = std::make_unique<LabelWindow>(label, c.id, dialog);
        break;
    }
    case ControlKind::Bitmap: {
        auto* label = new QLabel(surface);
        // The pixmap set later is stretched to the label's geometry.
        label->setScaledContents(true);
        window = std::make_unique<LabelWindow>(label, c.id, dialog);
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, surface);
        // The validator accepts only runs of digits, the empty text included: "123" passes, "-1"
        // and "1.5" do not. The edit owns it.
        if (c.style & ES_NUMBER)
            edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        edit->setFrame((c.style & WS_BORDER) != 0);
        window = std::make_unique<EditWindow>(edit, c.id, dialog);
        break;
    }
    case ControlKind::ListView: {
        auto* view = new QTreeView(surface);
        window = std::make_unique<ListWindow>(view, c.id, dialog, (c.style & LVS_SINGLESEL) != 0);
        break;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(surface);
        // The bar starts empty at 0 on a 0–100 scale and shows no percentage text.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        window = std::make_unique<ProgressWindow>(bar, c.id, dialog);
        break;
    }
    }
    QWidget* widget = window->Widget();
    // For example id 1001 gives "control_1001"; the part after the first '_' is read back as the
    // id.
    widget->setObjectName(QStringLiteral("control_%1").arg(c.id));
    // Hidden only when WS_VISIBLE is absent; otherwise the widget shows along with its surface.
    if (!(c.style & WS_VISIBLE))
        widget->hide();
    if (c.style & WS_DISABLED)
        widget->setEnabled(false);
    return window;
}

} // namespace platform::qt
