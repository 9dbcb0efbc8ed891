// What the tests of the windows share. They run offscreen (QT_QPA_PLATFORM=offscreen) in a framework
// session made by the test main, with this process's own temporary folder.
#pragma once

#include "platform/core/MessageBox.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class CWnd;
namespace platform::qt {
class FileChooser;
}

namespace gui_support {

// One message box as the program asked for it.
struct SeenBox {
    const CWnd* owner;
    std::wstring text;
    std::wstring caption;
    UINT style;
    std::wstring checkBoxText;
};

// Answers every message box without a person while it lives: with the answers queued by Answer, in
// order, and after them with the default answer (OK, or No to a question). Remembers every box.
class BoxAnswers {
public:
    BoxAnswers();
    ~BoxAnswers();
    BoxAnswers(const BoxAnswers&) = delete;
    BoxAnswers& operator=(const BoxAnswers&) = delete;

    // The next box gets this answer; with a check box, the box is closed with it ticked or not.
    void Answer(int answer, bool ticked = false);
    const std::vector<SeenBox>& Seen() const { return m_seen; }

private:
    struct Queued {
        int answer;
        bool ticked;
    };
    std::vector<Queued> m_answers;
    std::vector<SeenBox> m_seen;
    platform::MessageBoxPresenter m_previous;
};

// The widget of a dialog window or control.
QWidget* WidgetOf(const CWnd& wnd);
// The control of a dialog by its id, bound to a member or not.
QWidget* Control(const CWnd& dialog, int id);
QAbstractButton* Button(const CWnd& dialog, int id);
// Clicks a button as the user does.
void Click(const CWnd& dialog, int id);

// Runs the action from the event loop as soon as it runs again (inside a modal loop, for example).
void Soon(std::function<void()> action);
// Runs the action from the event loop once find() gives a widget; a box or dialog that a modal loop
// shows is reached this way, from inside its loop.
void OnceShown(std::function<QWidget*()> find, std::function<void(QWidget*)> action);
// The same for the next active modal widget of a class.
template <class Widget> void WhenModalShows(std::function<void(Widget*)> action);
// True when a file dialog or folder browser shows the user's home folder, as each opens.
bool ShowsTheHomeFolder(const platform::qt::FileChooser& dialog);
// Accepts the dialog's choice as its OK button does. A choice the dialog refuses (it then stays open)
// fails the test and cancels the dialog, so that the test goes on instead of waiting for a person.
void AcceptOrFail(platform::qt::FileChooser* dialog);
// Runs events until the condition holds or the time is up; returns the condition.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 5000);
// The top-level windows shown now (dialogs, message boxes, menus).
int VisibleWindows();
// The dialog on screen (the last one shown when there are several), or null.
CWnd* ShownPage();

// The contrast of two colours as accessibility guidelines measure it: the relative luminances, each
// plus 0.05, the lighter over the darker. 1 for one colour, 21 for black and white; text asks for 4.5,
// marks and borders for 3.
double ContrastRatio(const QColor& a, const QColor& b);
// The colour that most pixels of the area have: the ground of whatever is drawn there.
QColor GroundOf(const QImage& image, const QRect& area);
// The highest contrast of a pixel of the area against the colour: the core of a stroke drawn there.
double StrongestContrast(const QImage& image, const QRect& area, const QColor& ground);
// How many pixels of the area reach the ratio between two pictures of the same size: what a change of
// state (a mark set) makes visible.
int PixelsChangedBy(const QImage& before, const QImage& after, const QRect& area, double ratio);
// The pixels of the widget as it is drawn now, in its window's coordinates (a control with its ground).
QImage Picture(QWidget* window);
// Where a radio button or a check box draws its mark, in its window's coordinates.
QRect IndicatorRect(const QAbstractButton* button);

// An icon theme of the test's own that the desktop uses while the object lives: a folder icon and the
// generic file icon, each a square of one colour, and nothing else.
class IconTheme {
public:
    IconTheme(const QColor& folder, const QColor& file);
    ~IconTheme();
    IconTheme(const IconTheme&) = delete;
    IconTheme& operator=(const IconTheme&) = delete;

private:
    testing_support::TempDir m_dir;
    QString m_previousName;
    QStringList m_previousPaths;
};
// The colour in the middle of the icon drawn at 16 x 16.
QColor MiddleColour(const QIcon& icon);

// Ends every modal loop, as a failure, when a test has not ended them itself in time.
class Watchdog {
public:
    explicit Watchdog(int milliseconds = 15000);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    QObject* m_timer;
};

template <class Widget> void WhenModalShows(std::function<void(Widget*)> action) {
    OnceShown([] { return static_cast<QWidget*>(qobject_cast<Widget*>(QApplication::activeModalWidget())); },
              [action](QWidget* w) { action(static_cast<Widget*>(w)); });
}

} // namespace gui_support
