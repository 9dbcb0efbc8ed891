/*
 * Maps button messages onto a Qt button: the check state, a programmatic click, an icon pair and a
 * flat look, with every other message passed on to the text window's handling. The constructor
 * connects the widget's clicked signal to Clicked, and the connection is owned by m_connections.
 * The icon pair lives in a child filter object named "imagePair". That object swaps icons on hover
 * and press, and setting new images deletes the old filter before a new one is attached.
 */
#include "ButtonWindow.h"

#include "Resources.h"

#include <QEvent>
#include <QPushButton>
#include <QToolButton>

namespace platform::qt {

namespace {

// Shows the second image of a pair while the mouse is over the button or it is pressed.
class ImagePairSwitch : public QObject {
public:
    // As a child of the button, the switch is deleted with it; the normal icon is shown straight
    // away.
    ImagePairSwitch(QAbstractButton* button, QIcon normal, QIcon active)
        : QObject(button), m_normal(std::move(normal)), m_active(std::move(active)) {
        setObjectName(QStringLiteral("imagePair"));
        button->setIcon(m_normal);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* button = static_cast<QAbstractButton*>(watched);
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseButtonPress:
            // With no active icon (a zero lParam), hovering and pressing keep the normal image.
            if (!m_active.isNull())
                button->setIcon(m_active);
            break;
        case QEvent::Leave:
            button->setIcon(m_normal);
            break;
        default:
            break;
        }
        // Returning false passes every event on, so the button still hovers, presses and clicks as
        // usual.
        return false;
    }

private:
    QIcon m_normal;
    QIcon m_active;
};

} // namespace

ButtonWindow::ButtonWindow(QAbstractButton* button, int id, HWND dialog) : TextWindow(button, id, dialog) {
    QObject::connect(button, &QAbstractButton::clicked, &m_connections, [this] { Clicked(); });
}

LRESULT ButtonWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
    static constexpr MessageHandler<ButtonWindow> kHandlers[] = {
        {BM_GETCHECK, &ButtonWindow::OnGetCheck}, {BM_SETCHECK, &ButtonWindow::OnSetCheck},
        {BM_CLICK, &ButtonWindow::OnClick},       {WMP_SETIMAGES, &ButtonWindow::OnSetImages},
        {WMP_SETFLAT, &ButtonWindow::OnSetFlat},
    };
    // Once the widget is gone, every message returns 0 without reaching any handler.
    if (!Button())
        return 0;
    return Dispatch(*this, kHandlers, message, wParam, lParam,
                    [&] { return TextWindow::DefProc(message, wParam, lParam); });
}

LRESULT ButtonWindow::OnGetCheck(WPARAM, LPARAM) {
    return Button()->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

LRESULT ButtonWindow::OnSetCheck(WPARAM wParam, LPARAM) {
    // Blocks the button's signals for this scope, so setting the state programmatically emits
    // nothing, such as toggled.
    const QSignalBlocker quiet(Button());
    // Any value other than BST_CHECKED, BST_INDETERMINATE included, leaves the button unchecked.
    Button()->setChecked(static_cast<int>(wParam) == BST_CHECKED);
    return 0;
}

LRESULT ButtonWindow::OnClick(WPARAM, LPARAM) {
    Button()->click();
    return 0;
}

LRESULT ButtonWindow::OnSetImages(WPARAM wParam, LPARAM lParam) {
    const ResourceModule* resources = AfxGetResourceModule();
    if (!resources)
        return 0;
    QAbstractButton* button = Button();
    // Deleting the previous switch first keeps a single filter per button; when there is none,
    // findChild gives null and the delete does nothing.
    delete button->findChild<QObject*>(QStringLiteral("imagePair"), Qt::FindDirectChildrenOnly);
    new ImagePairSwitch(button, resources->Icon(static_cast<UINT>(wParam)),
                        lParam ? resources->Icon(static_cast<UINT>(lParam)) : QIcon());
    button->setIconSize(QSize(16, 16));
    return 0;
}

LRESULT ButtonWindow::OnSetFlat(WPARAM wParam, LPARAM) {
    // Tool buttons go flat through auto-raise, push buttons through setFlat; radio buttons and
    // check boxes ignore the message.
    if (auto* tool = qobject_cast<QToolButton*>(Button()))
        tool->setAutoRaise(wParam != 0);
    else if (auto* push = qobject_cast<QPushButton*>(Button()))
        push->setFlat(wParam != 0);
    return 0;
}

} // namespace platform::qt
