/*
 * Drives the windows under test without a person and measures what they draw. Message boxes are
 * answered by a replaced presenter, controls are found by the object name "control_<id>", and
 * modal loops are reached through timers that fire from inside them. Contrast helpers read grabbed
 * images pixel by pixel, and IconTheme swaps the global icon theme. BoxAnswers and IconTheme both
 * put back the global state they saved when they are destroyed, so objects of one kind must be
 * destroyed in the reverse order of their creation.
 */
#include "GuiSupport.h"

#include "platform/core/CWnd.h"
#include "platform/core/FileSystem.h"
#include "platform/core/NativePath.h"
#include "platform/qt/FileChooser.h"
#include "platform/qt/QtBridge.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace gui_support {

BoxAnswers::BoxAnswers() {
    // The presenter captures this, so it must not outlive the object; the destructor puts the
    // previous one back. The low four style bits hold the button set: a Yes/No box gets IDNO by
    // default and every other box gets IDOK.
    m_previous = platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
        m_seen.push_back({r.owner, r.text.Str(), r.caption.Str(), r.style, r.checkBoxText.Str()});
        Queued next{(r.style & 0x0F) == MB_YESNO ? IDNO : IDOK, false};
        if (!m_answers.empty()) {
            next = m_answers.front();
            // Queued answers are used first in, first out.
            m_answers.erase(m_answers.begin());
        }
        // The tick is written only when the request carries somewhere to put it.
        if (r.checkBoxState)
            *r.checkBoxState = next.ticked;
        return next.answer;
    });
}

BoxAnswers::~BoxAnswers() {
    platform::SetMessageBoxPresenter(std::move(m_previous));
}

void BoxAnswers::Answer(int answer, bool ticked) {
    m_answers.push_back({answer, ticked});
}

QWidget* WidgetOf(const CWnd& wnd) {
    return platform::qt::WidgetOf(&wnd);
}

QWidget* Control(const CWnd& dialog, int id) {
    QWidget* window = WidgetOf(dialog);
    // findChild searches every descendant, so a control inside a group or a page is found too. The
    // result is null when the dialog has no widget or no control with that id.
    return window ? window->findChild<QWidget*>(QStringLiteral("control_%1").arg(id)) : nullptr;
}

QAbstractButton* Button(const CWnd& dialog, int id) {
    return qobject_cast<QAbstractButton*>(Control(dialog, id));
}

void Click(const CWnd& dialog, int id) {
    // A missing button, or a control that is not a button, is skipped without a failure.
    if (QAbstractButton* button = Button(dialog, id))
        button->click();
}

void Soon(std::function<void()> action) {
    // A zero timeout fires the next time any event loop handles timers, including a modal loop
    // entered after this call.
    QTimer::singleShot(0, qApp, std::move(action));
}

void OnceShown(std::function<QWidget*()> find, std::function<void(QWidget*)> action) {
    // Polls every 10 ms until the widget is visible. The timer is stopped before the action runs,
    // so an action that opens its own modal loop does not fire it again. If the widget never
    // shows, polling goes on as long as qApp lives.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, find = std::move(find), action = std::move(action)] {
        QWidget* widget = find();
        if (!widget || !widget->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        action(widget);
    });
    timer->start(10);
}

bool ShowsTheHomeFolder(const platform::qt::FileChooser& dialog) {
    return dialog.directory() == platform::NativePath(platform::HomeFolder());
}

void AcceptOrFail(platform::qt::FileChooser* dialog) {
    dialog->accept();
    // A dialog that accepted the choice has closed; one still visible refused it, and reject ends
    // its modal loop.
    if (dialog->isVisible()) {
        ADD_FAILURE() << "the dialog refused the choice in " << dialog->directory();
        dialog->reject();
    }
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before any event is handled, so a condition that already holds
    // returns at once. The time can be overshot by up to one 10 ms round of events.
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

Watchdog::Watchdog(int milliseconds) : m_timer(new QTimer(qApp)) {
    auto* timer = static_cast<QTimer*>(m_timer);
    timer->setSingleShot(true);
    // Posting WM_QUIT to every visible dialog ends each modal loop it runs, so a stuck test fails
    // instead of hanging.
    QObject::connect(timer, &QTimer::timeout, [] {
        ADD_FAILURE() << "the windows were still open: ended by the watchdog";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (CWnd* dialog = platform::qt::DialogOfWidget(w); dialog && w->isVisible())
                PostMessageW(dialog->m_hWnd, WM_QUIT, 0, 0);
    });
    timer->start(milliseconds);
}

Watchdog::~Watchdog() {
    // Deleting the timer before it fires stops it, so a test that ends in time gets no failure.
    delete m_timer;
}

CWnd* ShownPage() {
    CWnd* shown = nullptr;
    // Each visible dialog replaces the one found before it, so the result is the last in Qt's list
    // of top-level widgets.
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && platform::qt::DialogOfWidget(w))
            shown = platform::qt::DialogOfWidget(w);
    return shown;
}

namespace {

double RelativeLuminance(const QColor& colour) {
    const auto linear = [](double c) {
        // Channel values run from 0 to 1. Grey at 0.5 linearises to ((0.5 + 0.055) / 1.055)^2.4,
        // about 0.214, so its contrast against white is 1.05 / 0.264, about 3.98.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor GroundOf(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    // Only the part of the area inside the image is counted. With no overlap the map stays empty
    // and an invalid colour is returned.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    // Ties go to the first entry in the map, the lowest QRgb value.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor(most->first);
}

double StrongestContrast(const QImage& image, const QRect& area, const QColor& ground) {
    // 1 is a colour's contrast with itself, so an area with no pixels in the image gives 1.
    double strongest = 1;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            strongest = std::max(strongest, ContrastRatio(image.pixelColor(x, y), ground));
    return strongest;
}

int PixelsChangedBy(const QImage& before, const QImage& after, const QRect& area, double ratio) {
    int n = 0;
    // The area is clipped to both images, so pixels outside either image are not counted.
    const QRect inside = area & before.rect() & after.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            n += ContrastRatio(before.pixelColor(x, y), after.pixelColor(x, y)) >= ratio ? 1 : 0;
    return n;
}

QImage Picture(QWidget* window) {
    // RGB32 drops alpha, so every pixel read is opaque.
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

IconTheme::IconTheme(const QColor& folder, const QColor& file)
    : m_previousName(QIcon::themeName()), m_previousPaths(QIcon::themeSearchPaths()) {
    const QString root = QString::fromStdString(m_dir.path());
    const QString theme = root + QStringLiteral("/ostrevin-test");
    QDir().mkpath(theme + QStringLiteral("/16x16/places"));
    QDir().mkpath(theme + QStringLiteral("/16x16/mimetypes"));
    QFile index(theme + QStringLiteral("/index.theme"));
    EXPECT_TRUE(index.open(QIODevice::WriteOnly));
    // Declares two fixed 16-pixel folders, the only places where the two icons are looked up.
    index.write("[Icon Theme]\nName=ostrevin-test\nDirectories=16x16/places,16x16/mimetypes\n\n"
                "[16x16/places]\nSize=16\nType=Fixed\n\n[16x16/mimetypes]\nSize=16\nType=Fixed\n");
    index.close();
    const auto square = [](const QColor& colour, const QString& path) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path));
    };
    square(folder, theme + QStringLiteral("/16x16/places/folder.png"));
    square(file, theme + QStringLiteral("/16x16/mimetypes/text-x-generic.png"));
    // With the search path only the temporary root, no other theme can provide these icons.
    QIcon::setThemeSearchPaths({root});
    QIcon::setThemeName(QStringLiteral("ostrevin-test"));
}

IconTheme::~IconTheme() {
    QIcon::setThemeName(m_previousName);
    QIcon::setThemeSearchPaths(m_previousPaths);
}

QColor MiddleColour(const QIcon& icon) {
    // The middle pixel is read so that the icon's edges cannot change the result.
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

QRect IndicatorRect(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const auto element = qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonIndicator
                                                                   : QStyle::SE_CheckBoxIndicator;
    // The style gives the mark in the button's own coordinates; adding the button's offset in its
    // window puts it in the coordinates of Picture of that window.
    return button->style()
        ->subElementRect(element, &option, button)
        .translated(button->mapTo(button->window(), QPoint()));
}

int VisibleWindows() {
    int n = 0;
    for (const QWidget* w : QApplication::topLevelWidgets())
        n += w->isVisible() ? 1 : 0;
    return n;
}

} // namespace gui_support
