#include "BlackStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

namespace platform::qt {

namespace {

// The colours of the style, with their contrast against the grounds they are drawn on.
const QColor kWindow(45, 45, 48);
const QColor kBase(30, 30, 32); // edits, lists, the inside of marks and bars
const QColor kButton(58, 58, 62);
const QColor kButtonHot(74, 74, 80);         // under the mouse
const QColor kButtonPressed(40, 40, 44);     // pressed
const QColor kText(230, 230, 230);           // 11:1 on the window, 9:1 on a button
const QColor kDisabledText(168, 168, 168);   // 5.8:1 on the window, 4.8:1 on a button
const QColor kBorder(150, 150, 158);         // 4.7:1 on the window, 3.9:1 on a button
const QColor kDisabledBorder(118, 118, 124); // 3:1 on the window
const QColor kMark(110, 175, 255);           // 7.3:1 on the base
const QColor kFocus(120, 180, 250);          // 6.3:1 on the window, 5.2:1 on a button
const QColor kHighlight(45, 110, 190);       // 3.2:1 on the base; white text on it 5.1:1
const QColor kScrollHandle(116, 116, 124);   // 3.5:1 on the base (a scroll bar's groove)
const QColor kGroupFrame(100, 100, 108);     // grid lines, group frames, the page edge: they only gather
const QColor kOkImage(120, 205, 120);        // 5.8:1 on a button, 4.5:1 on a button under the mouse
const QColor kCancelImage(255, 120, 110);    // 4.4:1 on a button, 3.4:1 on a button under the mouse

QColor BorderFor(const QStyleOption& option) {
    if (!(option.state & QStyle::State_Enabled))
        return kDisabledBorder;
    if (option.state & QStyle::State_On) // a chosen radio or a ticked box: ring and mark alike
        return kMark;
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        return kFocus;
    return kBorder;
}

// A square of the indicator's rectangle, centred, on half pixels so that a one-pixel pen is sharp.
QRectF IndicatorSquare(const QRect& rect) {
    const int side = std::min(rect.width(), rect.height());
    const QRect square(rect.left() + (rect.width() - side) / 2, rect.top() + (rect.height() - side) / 2, side,
                       side);
    return QRectF(square).adjusted(0.5, 0.5, -0.5, -0.5);
}

// The ground and the edge of a radio's ring or of a check box's box; returns the square they fill.
QRectF DrawIndicatorGround(const QStyleOption& option, QPainter& p, bool ring) {
    const QRectF square = IndicatorSquare(option.rect);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(BorderFor(option), 1.0));
    p.setBrush((option.state & QStyle::State_Sunken) ? kButtonPressed : kBase);
    if (ring)
        p.drawEllipse(square);
    else
        p.drawRoundedRect(square, 2, 2);
    return square;
}

QColor MarkFor(const QStyleOption& option) {
    return (option.state & QStyle::State_Enabled) ? kMark : kDisabledText;
}

void DrawRadioIndicator(const QStyleOption& option, QPainter& p) {
    const QRectF ring = DrawIndicatorGround(option, p, true);
    if (option.state & QStyle::State_On) {
        const qreal radius = ring.width() * 0.27;
        p.setPen(Qt::NoPen);
        p.setBrush(MarkFor(option));
        p.drawEllipse(ring.center(), radius, radius);
    }
}

void DrawCheckIndicator(const QStyleOption& option, QPainter& p) {
    const QRectF box = DrawIndicatorGround(option, p, false);
    const QColor mark = MarkFor(option);
    const qreal w = box.width();
    if (option.state & QStyle::State_On) {
        QPainterPath tick;
        tick.moveTo(box.left() + w * 0.22, box.top() + w * 0.52);
        tick.lineTo(box.left() + w * 0.42, box.top() + w * 0.72);
        tick.lineTo(box.left() + w * 0.78, box.top() + w * 0.28);
        p.setPen(QPen(mark, std::max<qreal>(2.0, w / 6), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    } else if (option.state & QStyle::State_NoChange) {
        p.fillRect(QRectF(box.left() + w * 0.25, box.center().y() - 1, w * 0.5, 2), mark);
    }
}

void DrawFocusRect(const QStyleOption& option, QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(kFocus, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(option.rect.adjusted(0, 0, -1, -1));
}

// A control's frame: one pixel of the border colour (the focus colour while it has the focus).
void DrawFrame(const QStyleOption& option, QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(BorderFor(option));
    p.setBrush(Qt::NoBrush);
    p.drawRect(option.rect.adjusted(0, 0, -1, -1));
}

void DrawButtonPanel(const QStyleOption& option, QPainter& p, bool flat) {
    const bool pressed = option.state & (QStyle::State_Sunken | QStyle::State_On);
    const bool hot = (option.state & QStyle::State_MouseOver) && (option.state & QStyle::State_Enabled);
    if (flat && !pressed && !hot)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(BorderFor(option), 1.0));
    p.setBrush(pressed ? kButtonPressed : hot ? kButtonHot : kButton);
    p.drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
}

void DrawHeaderSection(const QStyleOption& option, QPainter& p) {
    const QRect r = option.rect;
    p.fillRect(r, (option.state & QStyle::State_Sunken) ? kButtonPressed : kButton);
    p.setPen(kBorder);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

void DrawProgressGroove(const QStyleOption& option, QPainter& p) {
    p.fillRect(option.rect, kBase);
    DrawFrame(option, p);
}

// The done part of the bar, inside the groove's border; false for a busy bar (no range), which the
// base style animates.
bool DrawProgressContents(const QStyleOptionProgressBar& bar, QPainter& p) {
    const qint64 span = qint64(bar.maximum) - bar.minimum;
    if (span <= 0)
        return false;
    const double done = std::clamp(double(qint64(bar.progress) - bar.minimum) / double(span), 0.0, 1.0);
    const QRect inside = bar.rect.adjusted(2, 2, -2, -2);
    QRect filled = inside;
    if (bar.state & QStyle::State_Horizontal) {
        filled.setWidth(int(inside.width() * done + 0.5));
        if (bar.invertedAppearance != (bar.direction == Qt::RightToLeft))
            filled.moveRight(inside.right());
    } else {
        filled.setHeight(int(inside.height() * done + 0.5));
        if (!bar.invertedAppearance)
            filled.moveBottom(inside.bottom());
    }
    if (!filled.isEmpty())
        p.fillRect(filled, (bar.state & QStyle::State_Enabled) ? kHighlight : kDisabledBorder);
    return true;
}

// The icon's images in one colour: each pixel keeps its coverage (alpha) and takes the colour.
QIcon InOneColour(const QIcon& icon, const QColor& colour) {
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(24, 24), QSize(32, 32)};
    QIcon coloured;
    for (const QSize& size : sizes) {
        QPixmap pixmap = icon.pixmap(size);
        if (pixmap.isNull())
            continue;
        QPainter p(&pixmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), colour);
        p.end();
        coloured.addPixmap(pixmap);
    }
    return coloured;
}

class BlackStyle : public QProxyStyle {
public:
    BlackStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QPalette standardPalette() const override { return BlackPalette(); }

    // The OK and Cancel images of dialog buttons (where the desktop puts images on them) are drawn for
    // light faces; on a black button they take the colours of the program's own OK and close images.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        const QIcon base = QProxyStyle::standardIcon(icon, option, widget);
        if (base.isNull())
            return base;
        if (icon == SP_DialogOkButton)
            return InOneColour(base, kOkImage);
        if (icon == SP_DialogCancelButton)
            return InOneColour(base, kCancelImage);
        return base;
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        painter->save();
        const bool drawn = DrawPrimitive(element, *option, *painter);
        painter->restore();
        if (!drawn)
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        painter->save();
        bool drawn = true;
        switch (element) {
        case CE_HeaderSection:
            DrawHeaderSection(*option, *painter);
            break;
        case CE_ProgressBarGroove:
            DrawProgressGroove(*option, *painter);
            break;
        case CE_ProgressBarContents: {
            const auto* bar = qstyleoption_cast<const QStyleOptionProgressBar*>(option);
            drawn = bar && DrawProgressContents(*bar, *painter);
            break;
        }
        default:
            drawn = false;
            break;
        }
        painter->restore();
        if (!drawn)
            QProxyStyle::drawControl(element, option, painter, widget);
    }

    // A scroll bar: its arrows as the base style draws them, its groove dark and its handle light enough
    // to find on it.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        QStyleOptionSlider arrows = *bar;
        arrows.subControls &=
            ~(SC_ScrollBarGroove | SC_ScrollBarSlider | SC_ScrollBarAddPage | SC_ScrollBarSubPage);
        QProxyStyle::drawComplexControl(control, &arrows, painter, widget);
        painter->save();
        painter->fillRect(subControlRect(control, bar, SC_ScrollBarGroove, widget), kBase);
        const QRect handle = subControlRect(control, bar, SC_ScrollBarSlider, widget);
        const bool pressed = (bar->state & State_Sunken) && (bar->activeSubControls & SC_ScrollBarSlider);
        const bool hot = (bar->state & State_MouseOver) && (bar->activeSubControls & SC_ScrollBarSlider);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(!(bar->state & State_Enabled) ? kDisabledBorder
                          : pressed                     ? kBorder
                          : hot                         ? kScrollHandle.lighter(115)
                                                        : kScrollHandle);
        painter->drawRoundedRect(QRectF(handle).adjusted(2, 2, -2, -2), 3, 3);
        painter->restore();
    }

private:
    static bool DrawPrimitive(PrimitiveElement element, const QStyleOption& option, QPainter& p) {
        switch (element) {
        case PE_IndicatorRadioButton:
            DrawRadioIndicator(option, p);
            return true;
        case PE_IndicatorCheckBox:
            DrawCheckIndicator(option, p);
            return true;
        case PE_FrameFocusRect:
            // As the desktops do: only once the keyboard has moved the focus.
            if (option.state & State_KeyboardFocusChange)
                DrawFocusRect(option, p);
            return true;
        case PE_FrameLineEdit:
        case PE_Frame:
            DrawFrame(option, p);
            return true;
        case PE_FrameGroupBox:
            p.setPen(kGroupFrame);
            p.drawRect(option.rect.adjusted(0, 0, -1, -1));
            return true;
        case PE_PanelButtonCommand: {
            const auto* button = qstyleoption_cast<const QStyleOptionButton*>(&option);
            DrawButtonPanel(option, p, button && (button->features & QStyleOptionButton::Flat));
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

QPalette BlackPalette() {
    QPalette p;
    p.setColor(QPalette::Window, kWindow);
    p.setColor(QPalette::WindowText, kText);
    p.setColor(QPalette::Base, kBase);
    p.setColor(QPalette::AlternateBase, kWindow);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, kText);
    p.setColor(QPalette::PlaceholderText, kDisabledText);
    p.setColor(QPalette::Text, kText);
    p.setColor(QPalette::Button, kButton);
    p.setColor(QPalette::ButtonText, kText);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, kHighlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, kMark);
    p.setColor(QPalette::LinkVisited, kMark.lighter(115));
    p.setColor(QPalette::Light, kButtonHot);
    p.setColor(QPalette::Midlight, kButton);
    p.setColor(QPalette::Mid, kGroupFrame); // grid lines and the page's edge
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, kDisabledText);
    return p;
}

QStyle* CreateBlackStyle() {
    return new BlackStyle;
}

} // namespace platform::qt
