// The program's images. The banner, the about picture, the program icon and the file-type strip are
// drawn here; the button images are the desktop theme's icons for the same purpose, or Qt's standard
// icons where the theme has none, and the second image of each pair is the first one lit up.
#include "ProgramResources.h"

#include "resource.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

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

// A button image: the theme's icon by name, else Qt's standard one.
QIcon ThemeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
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

struct ButtonImage {
    unsigned normal, hot;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

const ButtonImage kButtonImages[] = {
    {IDB_BACK, IDB_BACK_HOT, "go-previous", QStyle::SP_ArrowBack},
    {IDI_CAPTION_CLOSE, IDI_CAPTION_CLOSE_HOT, "window-close", QStyle::SP_TitleBarCloseButton},
    {IDB_CLOSE, IDB_CLOSE_HOT, "application-exit", QStyle::SP_DialogCloseButton},
    {IDI_INFO, 0, "dialog-information", QStyle::SP_MessageBoxInformation},
    {IDB_HELP, IDB_HELP_HOT, "help-contents", QStyle::SP_DialogHelpButton},
    {IDB_HOME, IDB_HOME_HOT, "go-home", QStyle::SP_DirHomeIcon},
    {IDI_MINIMIZE, IDI_MINIMIZE_HOT, "window-minimize", QStyle::SP_TitleBarMinButton},
    {IDB_NEXT, IDB_NEXT_HOT, "go-next", QStyle::SP_ArrowForward},
    {IDB_OK, 0, "dialog-ok", QStyle::SP_DialogOkButton},
    {IDB_REMOVE_ALL, IDB_REMOVE_ALL_HOT, "edit-clear", QStyle::SP_TrashIcon},
    {IDB_STOP, IDB_STOP_HOT, "process-stop", QStyle::SP_BrowserStop},
    {IDB_ADD_FILES, IDB_ADD_FILES_HOT, "list-add", QStyle::SP_FileIcon},
    {IDB_REMOVE_FILES, IDB_REMOVE_FILES_HOT, "list-remove", QStyle::SP_DialogDiscardButton},
    {IDB_SEARCH_FILES, IDB_SEARCH_FILES_HOT, "edit-find", QStyle::SP_FileDialogContentsView},
    {IDB_SAVE, IDB_SAVE_HOT, "document-save", QStyle::SP_DialogSaveButton},
};

} // namespace

QIcon Icon(unsigned id) {
    if (id == IDR_MAINFRAME)
        return ProgramIcon();
    for (const ButtonImage& b : kButtonImages) {
        if (id == b.normal)
            return ThemeIcon(b.themeName, b.fallback);
        if (b.hot && id == b.hot)
            return LitUp(ThemeIcon(b.themeName, b.fallback));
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
