#include "GuiSupport.h"

#include "platform/core/CWnd.h"
#include "platform/qt/QtBridge.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace gui_support {

BoxAnswers::BoxAnswers() {
    m_previous = platform::SetMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
        m_seen.push_back({r.owner, r.text.Str(), r.caption.Str(), r.style, r.checkBoxText.Str()});
        Queued next{(r.style & 0x0F) == MB_YESNO ? IDNO : IDOK, false};
        if (!m_answers.empty()) {
            next = m_answers.front();
            m_answers.erase(m_answers.begin());
        }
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
    return window ? window->findChild<QWidget*>(QStringLiteral("control_%1").arg(id)) : nullptr;
}

QAbstractButton* Button(const CWnd& dialog, int id) {
    return qobject_cast<QAbstractButton*>(Control(dialog, id));
}

void Click(const CWnd& dialog, int id) {
    if (QAbstractButton* button = Button(dialog, id))
        button->click();
}

void Soon(std::function<void()> action) {
    QTimer::singleShot(0, qApp, std::move(action));
}

void OnceShown(std::function<QWidget*()> find, std::function<void(QWidget*)> action) {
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

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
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
    QObject::connect(timer, &QTimer::timeout, [] {
        ADD_FAILURE() << "the windows were still open: ended by the watchdog";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (CWnd* dialog = platform::qt::DialogOfWidget(w); dialog && w->isVisible())
                PostMessageW(dialog->m_hWnd, WM_QUIT, 0, 0);
    });
    timer->start(milliseconds);
}

Watchdog::~Watchdog() {
    delete m_timer;
}

CWnd* ShownPage() {
    CWnd* shown = nullptr;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && platform::qt::DialogOfWidget(w))
            shown = platform::qt::DialogOfWidget(w);
    return shown;
}

int VisibleWindows() {
    int n = 0;
    for (const QWidget* w : QApplication::topLevelWidgets())
        n += w->isVisible() ? 1 : 0;
    return n;
}

} // namespace gui_support
