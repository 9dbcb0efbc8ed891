// The program's images, all drawn here: the banner, the about picture, the program icon, the file-type
// strip, the images of the buttons (the second image of each pair is the first one lit up) and the
// icons of a file and a folder for the scan page's rows.
#include "ProgramResources.h"

#include "resource.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace res {

namespace {

const QColor kInk(236, 240, 245);
const QColor kAccent(232, 160, 48);

// A closed archive box with a zip running down its front: the program's mark.
void DrawMark(QPainter& p, const QRectF& r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = r.width();
    const QRectF box(r.left() + w * 0.12, r.top() + w * 0.30, w * 0.76, w * 0.58);
    const QRectF lid(r.left() + w * 0.06, r.top() + w * 0.14, w * 0.88, w * 0.20);
    QLinearGradient body(box.topLeft(), box.bottomLeft());
    body.setColorAt(0, QColor(196, 140, 84));
    body.setColorAt(1, QColor(140, 92, 50));
    p.setPen(QPen(QColor(70, 44, 22), std::max<qreal>(1.0, w / 32)));
    p.setBrush(body);
    p.drawRoundedRect(box, w * 0.04, w * 0.04);
    p.setBrush(QColor(214, 162, 104));
    p.drawRoundedRect(lid, w * 0.04, w * 0.04);
    // The zip: a band with teeth down the middle.
    const qreal cx = r.left() + w * 0.5;
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRect(QRectF(cx - w * 0.05, lid.top(), w * 0.10, box.bottom() - lid.top()));
    p.setBrush(QColor(90, 60, 20));
    for (qreal y = lid.top() + w * 0.04; y < box.bottom() - w * 0.04; y += w * 0.08)
        p.drawRect(QRectF(cx - w * 0.025, y, w * 0.05, w * 0.03));
    p.restore();
}

QPixmap ProgramIconPixmap(int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, side);
    back.setColorAt(0, QColor(52, 84, 128));
    back.setColorAt(1, QColor(24, 38, 60));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(QRectF(0, 0, side, side), side * 0.18, side * 0.18);
    DrawMark(p, QRectF(side * 0.08, side * 0.04, side * 0.84, side * 0.84));
    return pixmap;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(ProgramIconPixmap(side));
    return icon;
}

// A picture of that size (the default when empty) on the night-blue background of the banner.
QPixmap NightPicture(QSize size, const QSize& fallback) {
    if (size.isEmpty())
        size = fallback;
    QPixmap pixmap(size);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(24, 34, 50));
    g.setColorAt(1, QColor(46, 64, 92));
    QPainter(&pixmap).fillRect(pixmap.rect(), g);
    return pixmap;
}

void DrawText(QPainter& p, const QRect& where, int flags, const QString& text, int pixelSize, bool bold,
              const QColor& colour) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(where, flags, text);
}

QPixmap Banner(const QSize& size) {
    QPixmap pixmap = NightPicture(size, QSize(645, 65));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = pixmap.width(), h = pixmap.height();
    p.fillRect(QRect(0, h - 2, w, 2), kAccent);
    DrawMark(p, QRectF(h * 0.18, h * 0.08, h * 0.84, h * 0.84));
    const int left = h + h / 4;
    DrawText(p, QRect(left, 0, w, h * 62 / 100), Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Ostrevin"),
             std::max(10, h * 2 / 5), true, kInk);
    DrawText(p, QRect(left, h * 62 / 100, w, h * 38 / 100), Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("Archive recovery wizard"), std::max(8, h / 5), false, kInk.darker(125));
    return pixmap;
}

QPixmap AboutPicture(const QSize& size) {
    QPixmap pixmap = NightPicture(size, QSize(330, 202));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = pixmap.width(), h = pixmap.height();
    const int side = h * 2 / 5;
    DrawMark(p, QRectF(w / 16.0, h / 10.0, side, side));
    const QRect text(w / 16 + side + w / 20, h / 10, w, side);
    DrawText(p, text.adjusted(0, 0, 0, -side / 2), Qt::AlignLeft | Qt::AlignBottom,
             QStringLiteral("Ostrevin"), std::max(12, h / 7), true, kInk);
    DrawText(p, text.adjusted(0, side / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Version 1.0"),
             std::max(8, h / 14), false, kInk.darker(120));
    p.fillRect(QRect(w / 16, h / 10 + side + h / 20, w - w / 8, 1), kAccent);
    DrawText(p, QRect(w / 16, h / 10 + side + h / 12, w - w / 8, h / 4),
             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral(
                 "Looks into damaged ZIP, RAR, TAR, TAR.GZ and 7z archives and recovers what they still "
                 "hold."),
             std::max(8, h / 14), false, kInk.darker(120));
    return pixmap;
}

// Five 16 x 16 document images, one colour band each, on black (the transparent colour).
QPixmap FileTypeStrip() {
    QPixmap strip(80, 16);
    strip.fill(Qt::black);
    QPainter p(&strip);
    const QColor bands[] = {{70, 130, 200}, {200, 70, 70}, {90, 170, 90}, {200, 150, 40}, {150, 90, 190}};
    for (int i = 0; i < 5; ++i) {
        const QRect page(i * 16 + 3, 1, 10, 14);
        p.fillRect(page, QColor(240, 240, 240));
        p.setPen(QColor(110, 110, 110));
        p.drawRect(page.adjusted(0, 0, -1, -1));
        p.fillRect(QRect(page.left() + 1, page.top() + 5, page.width() - 2, 4), bands[i]);
    }
    return strip;
}

// ---- button images and entry icons ----------------------------------------------------------------
//
// Each image is drawn on a 16 x 16 grid, light on the dark grounds of the black style (a button's face,
// the banner under the caption buttons, a list), so that it stands out from them by at least 3:1.

const QColor kGlyph(236, 240, 245); // plain strokes
const QColor kGo(120, 205, 120);    // next, save, add, OK
const QColor kWay(120, 180, 255);   // back, help, information
const QColor kHalt(255, 120, 110);  // close, stop, remove
const QColor kHollow(30, 30, 32);   // what is cut out of a filled glyph

using Glyph = void (*)(QPainter&);

QPen Stroke(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Fill(QPainter& p, const QColor& colour, const QPolygonF& shape) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(shape);
}

void Cross(QPainter& p, const QColor& colour, qreal width, qreal from, qreal to) {
    p.setPen(Stroke(colour, width));
    p.drawLine(QPointF(from, from), QPointF(to, to));
    p.drawLine(QPointF(to, from), QPointF(from, to));
}

// A disc with a letter cut out of it: Help and the information button.
void LetterDisc(QPainter& p, const QString& letter) {
    p.setPen(Qt::NoPen);
    p.setBrush(kWay);
    p.drawEllipse(QPointF(8, 8), 7, 7);
    QFont font = QApplication::font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kHollow);
    p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, letter);
}

// A sheet with its corner folded: a file, and the page of the file buttons.
QPolygonF Sheet() {
    return QPolygonF({{3, 1.5}, {9.5, 1.5}, {13, 5}, {13, 14.5}, {3, 14.5}});
}

void DrawBack(QPainter& p) {
    Fill(p, kWay, QPolygonF({{1.5, 8}, {8, 1.5}, {8, 5.5}, {14.5, 5.5}, {14.5, 10.5}, {8, 10.5}, {8, 14.5}}));
}
void DrawNext(QPainter& p) {
    Fill(p, kGo, QPolygonF({{14.5, 8}, {8, 1.5}, {8, 5.5}, {1.5, 5.5}, {1.5, 10.5}, {8, 10.5}, {8, 14.5}}));
}
void DrawClose(QPainter& p) {
    Cross(p, kHalt, 2.8, 3.5, 12.5);
}
void DrawCaptionClose(QPainter& p) {
    Cross(p, kGlyph, 2.0, 4, 12);
}
void DrawMinimize(QPainter& p) {
    p.fillRect(QRectF(3, 11, 10, 2.2), kGlyph);
}
void DrawHelp(QPainter& p) {
    LetterDisc(p, QStringLiteral("?"));
}
void DrawInfo(QPainter& p) {
    LetterDisc(p, QStringLiteral("i"));
}
void DrawHome(QPainter& p) {
    Fill(p, kAccent,
         QPolygonF({{8, 1.5}, {15, 8.2}, {12.8, 8.2}, {12.8, 14.5}, {3.2, 14.5}, {3.2, 8.2}, {1, 8.2}}));
    p.fillRect(QRectF(6.6, 9.8, 2.8, 4.7), kHollow);
}
void DrawStop(QPainter& p) {
    Fill(p, kHalt,
         QPolygonF({{5.3, 1.5},
                    {10.7, 1.5},
                    {14.5, 5.3},
                    {14.5, 10.7},
                    {10.7, 14.5},
                    {5.3, 14.5},
                    {1.5, 10.7},
                    {1.5, 5.3}}));
    p.fillRect(QRectF(4.5, 7, 7, 2), kHollow);
}
void DrawSave(QPainter& p) {
    Fill(p, kGo, QPolygonF({{6, 1.5}, {10, 1.5}, {10, 6.5}, {13, 6.5}, {8, 11.5}, {3, 6.5}, {6, 6.5}}));
    p.setPen(Stroke(kGlyph, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{1.8, 10}, {1.8, 14.2}, {14.2, 14.2}, {14.2, 10}}));
}
void DrawOk(QPainter& p) {
    p.setPen(Stroke(kGo, 2.8));
    p.drawPolyline(QPolygonF({{2.5, 8.5}, {6.5, 12.5}, {13.5, 3.5}}));
}
void DrawSheetOutline(QPainter& p) {
    p.setPen(Stroke(kGlyph, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(Sheet());
}
void DrawAddFiles(QPainter& p) {
    DrawSheetOutline(p);
    p.fillRect(QRectF(5, 8.9, 10, 2.6), kGo);
    p.fillRect(QRectF(8.7, 5.2, 2.6, 10), kGo);
}
void DrawRemoveFiles(QPainter& p) {
    DrawSheetOutline(p);
    p.fillRect(QRectF(5, 8.9, 10, 2.6), kHalt);
}
void DrawRemoveAll(QPainter& p) {
    p.setPen(Stroke(kGlyph, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(1.8, 3.5), QPointF(14.2, 3.5));
    p.drawLine(QPointF(6, 1.5), QPointF(10, 1.5));
    p.drawPolygon(QPolygonF({{3.5, 5.5}, {12.5, 5.5}, {11.5, 14.5}, {4.5, 14.5}}));
    for (const qreal x : {6.5, 9.5})
        p.drawLine(QPointF(x, 7.5), QPointF(x, 12.5));
}
void DrawSearchFiles(QPainter& p) {
    p.setPen(Stroke(kGlyph, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
    p.setPen(Stroke(kAccent, 3.0));
    p.drawLine(QPointF(10.2, 10.2), QPointF(14.2, 14.2));
}
// The rows of the scan page when the desktop has no icon theme: a file, and a folder.
void DrawEntryFile(QPainter& p) {
    p.setPen(Stroke(QColor(150, 150, 158), 1.0));
    p.setBrush(QColor(214, 218, 226));
    p.drawPolygon(Sheet());
    p.setPen(Stroke(QColor(120, 124, 132), 1.0));
    p.drawPolyline(QPolygonF({{9.5, 1.5}, {9.5, 5}, {13, 5}}));
}
void DrawEntryFolder(QPainter& p) {
    Fill(p, QColor(196, 132, 40),
         QPolygonF({{1.5, 3}, {6, 3}, {7.5, 4.5}, {14.5, 4.5}, {14.5, 13.5}, {1.5, 13.5}}));
    Fill(p, kAccent, QPolygonF({{1.5, 6.5}, {14.5, 6.5}, {14.5, 13.5}, {1.5, 13.5}}));
}

QIcon DrawnIcon(Glyph glyph) {
    QIcon icon;
    for (const int side : {16, 24, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(side / 16.0, side / 16.0);
        glyph(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The same image lit up, for a button under the mouse.
QIcon LitUp(const QIcon& icon) {
    QIcon lit;
    for (const int side : {16, 24, 32}) {
        QPixmap pixmap = icon.pixmap(side, side);
        QPainter p(&pixmap);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(pixmap.rect(), QColor(255, 255, 255, 90));
        p.end();
        lit.addPixmap(pixmap);
    }
    return lit;
}

struct DrawnImage {
    unsigned normal, hot; // hot: 0 when the image has no lit-up twin
    Glyph glyph;
};

const DrawnImage kDrawnImages[] = {
    {IDB_BACK, IDB_BACK_HOT, DrawBack},
    {IDI_CAPTION_CLOSE, IDI_CAPTION_CLOSE_HOT, DrawCaptionClose},
    {IDB_CLOSE, IDB_CLOSE_HOT, DrawClose},
    {IDI_INFO, 0, DrawInfo},
    {IDB_HELP, IDB_HELP_HOT, DrawHelp},
    {IDB_HOME, IDB_HOME_HOT, DrawHome},
    {IDI_MINIMIZE, IDI_MINIMIZE_HOT, DrawMinimize},
    {IDB_NEXT, IDB_NEXT_HOT, DrawNext},
    {IDB_OK, 0, DrawOk},
    {IDB_REMOVE_ALL, IDB_REMOVE_ALL_HOT, DrawRemoveAll},
    {IDB_STOP, IDB_STOP_HOT, DrawStop},
    {IDB_ADD_FILES, IDB_ADD_FILES_HOT, DrawAddFiles},
    {IDB_REMOVE_FILES, IDB_REMOVE_FILES_HOT, DrawRemoveFiles},
    {IDB_SEARCH_FILES, IDB_SEARCH_FILES_HOT, DrawSearchFiles},
    {IDB_SAVE, IDB_SAVE_HOT, DrawSave},
    {IDI_ENTRY_FILE, 0, DrawEntryFile},
    {IDI_ENTRY_FOLDER, 0, DrawEntryFolder},
};

} // namespace

QIcon Icon(unsigned id) {
    if (id == IDR_MAINFRAME)
        return ProgramIcon();
    for (const DrawnImage& image : kDrawnImages) {
        if (id == image.normal)
            return DrawnIcon(image.glyph);
        if (image.hot && id == image.hot)
            return LitUp(DrawnIcon(image.glyph));
    }
    return {};
}

QPixmap Bitmap(unsigned id, const QSize& size) {
    switch (id) {
    case IDB_BANNER:
        return Banner(size);
    case IDB_ABOUT:
        return AboutPicture(size);
    case IDB_FILE_TYPES:
        return FileTypeStrip();
    default:
        return {};
    }
}

} // namespace res
