/*
 * Builds the Qt widgets behind dialog controls and answers the window messages sent to them.
 * QtWindow holds a widget and the CWnd bound to it and handles the messages every window shares.
 * ControlWindow adds the control id and dialog and turns clicks into WM_COMMAND notifications,
 * while the button, text, progress and list classes add their own messages and fall back to the
 * base DefProc. CreateControl picks the widget and wrapper class from a ControlTemplate and
 * applies its visibility and enabled styles. Progress positions set from other threads and rows
 * appended to a list are gathered and shown on kGatherDelay timers, so a worker's flood of changes
 * reaches the screen in batches.
 */
#include "NativeWindows.h"

#include "QtBridge.h"
#include "QtString.h"
#include "UiThread.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <deque>

namespace platform::qt {

// ---- every window ------------------------------------------------------------------------------

QtWindow::QtWindow(QWidget* widget, bool child) : m_widget(widget), m_child(child) {}

QtWindow::~QtWindow() = default;

// Moves the binding only while this window is still bound to from; a call naming another CWnd
// changes nothing.
void QtWindow::Rebind(CWnd* from, CWnd* to) {
    if (m_pWnd == from)
        m_pWnd = to;
}

// With the widget gone the text is empty.
CString QtWindow::Text() const {
    return m_widget ? FromQString(m_widget->windowTitle()) : CString();
}

void QtWindow::SetText(const CString& text) {
    if (m_widget)
        m_widget->setWindowTitle(ToQString(text));
}

// Messages not handled here answer 0, and so does every message once the widget is gone.
LRESULT QtWindow::DefProc(UINT message, WPARAM wParam, LPARAM lParam) {
    QWidget* w = m_widget;
    if (!w)
        return 0;
    switch (message) {
    case WM_SETTEXT:
        // lParam holds the new text as a wide string.
        SetText(CString(reinterpret_cast<LPCWSTR>(lParam)));
        return TRUE;
    case WM_GETTEXTLENGTH:
        return Text().GetLength();
    case WM_GETTEXT: {
        // wParam is the buffer size in characters, terminator included; a size of 0 or no buffer
        // gets nothing.
        if (wParam == 0 || !lParam)
            return 0;
        const CString text = Text();
        // Example: a 10-character title into a 4-character buffer copies 3 characters, terminates
        // them and returns 3.
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(text.GetLength()), wParam - 1);
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        std::wmemcpy(buffer, text.GetString(), n);
        buffer[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case WMP_SHOWWINDOW: {
        // The message answers whether the window was visible before the change.
        const bool wasVisible = !w->isHidden();
        switch (static_cast<int>(wParam)) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_MINIMIZE:
            w->showMinimized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            w->showNormal();
            break;
        default:
            w->show();
            break;
        }
        // Top-level windows also come to the front when shown or restored; child controls, and
        // windows being hidden or minimized, do not.
        if (!m_child && wParam != SW_HIDE && wParam != SW_MINIMIZE)
            w->activateWindow();
        return wasVisible;
    }
    case WMP_GETSTYLE:
        // Built from the widget's state on each call; WA_ForceDisabled is set only on a widget
        // disabled itself, so a control inside a disabled parent does not report WS_DISABLED.
        return static_cast<LRESULT>((m_child ? WS_CHILD : WS_POPUP) | (w->isHidden() ? 0 : WS_VISIBLE) |
                                    (w->testAttribute(Qt::WA_ForceDisabled) ? WS_DISABLED : 0));
    case WMP_ENABLEWINDOW:
        w->setEnabled(wParam != 0);
        return 0;
    case WMP_ISICONIC:
        return w->isMinimized();
    case WMP_REDRAW:
        // RDW_UPDATENOW paints at once; otherwise a paint is only scheduled.
        if (wParam & RDW_UPDATENOW)
            w->repaint();
        else
            w->update();
        return TRUE;
    case WMP_SETTOOLTIP:
        w->setToolTip(ToQString(reinterpret_cast<LPCWSTR>(lParam)));
        return 0;
    case WM_NCHITTEST:
        // Every point counts as client area.
        return HTCLIENT;
    case WMP_SETTIMER: {
        const UINT_PTR id = wParam;
        // One QTimer per id, made on first use; setting an id again restarts its timer with the
        // new interval, lParam milliseconds.
        auto& timer = m_timers[id];
        if (!timer) {
            timer.reset(new QTimer);
            QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
                // m_pWnd is read when the timer fires, so a timer of an unbound window sends
                // nothing.
                if (m_pWnd)
                    m_pWnd->SendMessage(WM_TIMER, id);
            });
        }
        timer->start(static_cast<int>(lParam));
        return static_cast<LRESULT>(id);
    }
    case WMP_KILLTIMER:
        // erase counts the entries removed, so an id with no timer gives FALSE.
        return m_timers.erase(wParam) ? TRUE : FALSE;
    default:
        return 0;
    }
}

namespace {

// Sends the control's command to its dialog.
void NotifyDialog(HWND dialog, int id, WORD code, HWND control) {
    // The id goes in the low word and the notification code in the high word of wParam; lParam
    // carries the control's handle.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                 reinterpret_cast<LPARAM>(control));
}

// The base of every control: knows its id and its dialog, and routes a click through the control's
// own window first, so that a class like the menu button can take it.
class ControlWindow : public QtWindow {
public:
    ControlWindow(QWidget* widget, int id, HWND dialog)
        : QtWindow(widget, true), m_id(id), m_dialog(dialog) {}

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A click that reaches this handler goes to the dialog as BN_CLICKED, with the handle of
        // the bound CWnd or null.
        if (message == WMP_CLICKED) {
            NotifyDialog(m_dialog, m_id, BN_CLICKED, m_pWnd ? m_pWnd->m_hWnd : nullptr);
            return 0;
        }
        return QtWindow::DefProc(message, wParam, lParam);
    }

    // Queues the message for this control's own thread; nothing arrives once the control is gone.
    void PostToSelf(UINT message) const {
        // Posting rather than sending lets a worker thread go on without waiting for this
        // control's thread.
        if (m_pWnd && m_pWnd->m_hWnd)
            PostMessageW(m_pWnd->m_hWnd, message, 0, 0);
    }

    // Connected to the widget's click signal.
    void Clicked() {
        // Sending WMP_CLICKED to the control's own handle lets its handlers see the click before
        // DefProc notifies the dialog; an unbound control notifies the dialog itself with no
        // handle.
        if (m_pWnd && m_pWnd->m_hWnd)
            SendMessageW(m_pWnd->m_hWnd, WMP_CLICKED, 0, 0);
        else
            NotifyDialog(m_dialog, m_id, BN_CLICKED, nullptr);
    }

    // Owns the signal connections: they end with this object, before the widget goes.
    QObject m_connections;

protected:
    // The control id put into each WM_COMMAND this control sends.
    int m_id;
    // The dialog that receives this control's notifications.
    HWND m_dialog;
};

// ---- buttons -----------------------------------------------------------------------------------

// Shows the second image of a pair while the mouse is over the button or it is pressed.
class ImagePairSwitch : public QObject {
public:
    // Parented to the button, so it goes with it; the object name lets WMP_SETIMAGES find and
    // replace it.
    ImagePairSwitch(QAbstractButton* button, QIcon normal, QIcon active)
        : QObject(button), m_normal(std::move(normal)), m_active(std::move(active)) {
        setObjectName(QStringLiteral("imagePair"));
        button->setIcon(m_normal);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter is installed only on a button, so the cast holds.
        auto* button = static_cast<QAbstractButton*>(watched);
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::MouseButtonPress:
            // With no second image the button keeps its normal one.
            if (!m_active.isNull())
                button->setIcon(m_active);
            break;
        case QEvent::Leave:
            // Only leaving the button brings the normal image back; releasing the mouse inside
            // keeps the active one.
            button->setIcon(m_normal);
            break;
        default:
            break;
        }
        // Returning false lets the button handle every event as usual.
        return false;
    }

private:
    QIcon m_normal;
    QIcon m_active;
};

// An automatic radio button: a click always leaves it checked.
class AutoRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // Clicking a checked button leaves it checked instead of unchecking it.
    void nextCheckState() override { setChecked(true); }
};

// A control whose window text is one property of its widget.
template <class W, QString (W::*Get)() const, void (W::*Set)(const QString&)>
class TextWindow : public ControlWindow {
public:
    using ControlWindow::ControlWindow;

protected:
    // Null once the widget has been deleted.
    W* Typed() const { return static_cast<W*>(m_widget.data()); }
    // Window text reads and writes the one property named by Get and Set, such as a label's text
    // or a group box's title.
    CString Text() const override { return Typed() ? FromQString((Typed()->*Get)()) : CString(); }
    void SetText(const CString& text) override {
        if (Typed())
            (Typed()->*Set)(ToQString(text));
    }
};

using LabelWindow = TextWindow<QLabel, &QLabel::text, &QLabel::setText>;
using GroupWindow = TextWindow<QGroupBox, &QGroupBox::title, &QGroupBox::setTitle>;
using EditWindow = TextWindow<QLineEdit, &QLineEdit::text, &QLineEdit::setText>;

class ButtonWindow : public TextWindow<QAbstractButton, &QAbstractButton::text, &QAbstractButton::setText> {
public:
    ButtonWindow(QAbstractButton* button, int id, HWND dialog) : TextWindow(button, id, dialog) {
        // clicked calls Clicked, which sends the click through the control's own window before the
        // dialog hears of it.
        QObject::connect(button, &QAbstractButton::clicked, &m_connections, [this] { Clicked(); });
    }

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        auto* button = static_cast<QAbstractButton*>(m_widget.data());
        if (!button)
            return 0;
        switch (message) {
        case BM_GETCHECK:
            // Only checked or unchecked is reported; no third state.
            return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK: {
            // Signals are blocked while the program sets the check, so the change emits none of
            // its own.
            const QSignalBlocker quiet(button);
            button->setChecked(static_cast<int>(wParam) == BST_CHECKED);
            return 0;
        }
        case BM_CLICK:
            // click emits clicked, so the dialog gets BN_CLICKED just as for a user's click.
            button->click();
            return 0;
        case WMP_SETIMAGES: {
            const ResourceModule* resources = AfxGetResourceModule();
            // Without a resource module the images stay as they are.
            if (!resources)
                return 0;
            // The previous switch, if any, goes first so only one filter sets the icon; deleting
            // null does nothing.
            delete button->findChild<QObject*>(QStringLiteral("imagePair"), Qt::FindDirectChildrenOnly);
            // wParam names the normal icon and lParam the active one; lParam 0 means there is no
            // active icon.
            new ImagePairSwitch(button, resources->Icon(static_cast<UINT>(wParam)),
                                lParam ? resources->Icon(static_cast<UINT>(lParam)) : QIcon());
            button->setIconSize(QSize(16, 16));
            return 0;
        }
        case WMP_SETFLAT:
            // Tool buttons rise when hovered and push buttons drop their frame; other buttons
            // ignore the message.
            if (auto* tool = qobject_cast<QToolButton*>(button))
                tool->setAutoRaise(wParam != 0);
            else if (auto* push = qobject_cast<QPushButton*>(button))
                push->setFlat(wParam != 0);
            return 0;
        default:
            return TextWindow::DefProc(message, wParam, lParam);
        }
    }
};

// ---- progress bars -----------------------------------------------------------------------------

// How long the user-interface thread lets a flood of changes from another thread gather before it shows
// them: about as often as a screen refreshes, and far less often than a worker reports.
constexpr int kGatherDelay = 30; // milliseconds

// A position set from another thread is kept and shown with the next repaint, which is asked for once and
// made kGatherDelay later with whatever position is the last one then: a worker that reports its
// progress millions of times never waits for the user-interface thread, nor keeps it painting. The
// position read back is always the last one set.
class ProgressWindow : public ControlWindow {
public:
    // Range and position start from the bar's own values, with the position never below the
    // minimum.
    ProgressWindow(QProgressBar* bar, int id, HWND dialog)
        : ControlWindow(bar, id, dialog), m_low(bar->minimum()), m_high(bar->maximum()),
          m_position(std::max(bar->value(), bar->minimum())) {}

    // Only a position set inside a page's own sending-thread handler (a scan's flood of progress) is
    // gathered; a position a worker sets otherwise is shown before the worker goes on.
    bool HandlesOnSendingThread(UINT message) const override {
        return message == PBM_SETPOS && InSendingThreadHandler();
    }

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Away from the user-interface thread the widget is never touched; the position is only
        // stored.
        if (message == PBM_SETPOS && !OnUiThread())
            return SetPosition(static_cast<int>(wParam));
        auto* bar = static_cast<QProgressBar*>(m_widget.data());
        if (!bar)
            return 0;
        switch (message) {
        case PBM_SETRANGE32: {
            const int low = static_cast<int>(wParam);
            const int high = std::max(low, static_cast<int>(lParam));
            // The pending position is applied before the range changes, so setRange judges the
            // latest position.
            Repaint();
            bar->setRange(low, high); // a position outside the new range goes back to its start
            m_low = low;
            m_high = high;
            // Example: at 80 in range 0..100, a new range 0..50 resets the bar, whose value drops
            // below 0, so the stored position becomes 0.
            m_position = std::max(bar->value(), low);
            return 0;
        }
        case PBM_SETPOS: {
            // On the user-interface thread the new position shows at once.
            const int previous = SetPosition(static_cast<int>(wParam));
            Repaint();
            return previous;
        }
        case PBM_GETPOS:
            // Read from the atomic, so it is the last position set even when it is not painted
            // yet.
            return m_position;
        case WMP_APPLYPENDING:
            // The repaint runs kGatherDelay after the first request; positions set meanwhile post
            // nothing more, since m_repaintAsked stays true until Repaint clears it.
            QTimer::singleShot(kGatherDelay, &m_connections, [this] { Repaint(); });
            return 0;
        default:
            return ControlWindow::DefProc(message, wParam, lParam);
        }
    }

private:
    // Any thread: stores the position; away from the user-interface thread, asks for a repaint unless
    // one is asked for already. Returns the previous position.
    int SetPosition(int position) {
        // Clamped to the current range: with range 0..100, setting 150 stores 100 and returns the
        // position before it.
        const int previous = m_position.exchange(std::clamp(position, m_low.load(), m_high.load()));
        // exchange sets the flag and tests its earlier value in one step, so threads racing here
        // post one request between them.
        if (!OnUiThread() && !m_repaintAsked.exchange(true))
            PostToSelf(WMP_APPLYPENDING);
        return previous;
    }
    void Repaint() {
        // The flag is cleared before the position is read, so a position set during the paint asks
        // for another paint instead of being left unshown.
        m_repaintAsked = false;
        if (auto* bar = static_cast<QProgressBar*>(m_widget.data()))
            bar->setValue(m_position);
    }

    // Bounds kept beside the widget, so any thread can clamp without touching it.
    std::atomic<int> m_low;
    std::atomic<int> m_high;
    // The last position set from any thread.
    std::atomic<int> m_position;
    // True from a posted repaint request until Repaint runs.
    std::atomic<bool> m_repaintAsked{false};
};

// ---- list views --------------------------------------------------------------------------------

// The rows of a report list. Appended rows are in the list at once (counted, readable, selectable
// by index) but the view hears of them in batches, at most every kGatherDelay: a view lays out all
// its rows when told of new ones, so telling it row by row makes appending thousands of rows slow.
//
// The texts of all rows lie one after another in one store, and a row keeps where each of its texts
// lies, so that a row costs no allocation of its own. A text set again is stored anew; the old
// characters stay unused until the list is emptied.
class ListModel : public QAbstractTableModel {
public:
    // A column's heading and the sub-item whose text it shows.
    struct Column {
        QString heading;
        int subItem;
    };
    // Where one text lies in m_store: its first unit and its count of units.
    struct TextRef {
        std::size_t at = 0;
        std::size_t length = 0;
    };
    static constexpr std::size_t kKeptTexts = 4; // texts a row keeps in itself; more lie beside it
    // Sub-items 0 to 3 lie in texts, sub-item 4 and up in moreTexts at sub - 4; an entry never set
    // reads as an empty text.
    struct Row {
        std::array<TextRef, kKeptTexts> texts{};
        std::vector<TextRef> moreTexts;
        int image = -1;
        LPARAM data = 0;
    };

    // Only announced rows count for the view.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_announced; }
    int columnCount(const QModelIndex& parent = {}) const override {
        // At least one column, so the rows of a list with no columns still show.
        return parent.isValid() ? 0 : std::max(1, static_cast<int>(m_columns.size()));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // Data is given only for rows the view has been told of.
        if (!index.isValid() || index.row() >= m_announced)
            return {};
        const Row& row = m_rows[static_cast<std::size_t>(index.row())];
        const int sub = SubItemOf(index.column());
        switch (role) {
        case Qt::DisplayRole:
            return Text(row, sub);
        case Qt::ToolTipRole:
            return m_infoTips ? Text(row, sub) : QVariant();
        case Qt::DecorationRole:
            // The image appears on sub-item 0 only, for a valid index into the attached image
            // list.
            if (sub == 0 && m_images && row.image >= 0 &&
                static_cast<std::size_t>(row.image) < m_images->images.size())
                return m_images->images[static_cast<std::size_t>(row.image)];
            return {};
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole &&
            section < static_cast<int>(m_columns.size()))
            return m_columns[static_cast<std::size_t>(section)].heading;
        return {};
    }

    int Count() const { return static_cast<int>(m_rows.size()); }

    int InsertColumn(int at, Column column) {
        at = std::clamp(at, 0, static_cast<int>(m_columns.size()));
        // With no column yet the view shows one placeholder column, which the first column replaces.
        if (m_columns.empty()) {
            m_columns.push_back(std::move(column));
            // Only the heading changes, since columnCount already answered 1.
            emit headerDataChanged(Qt::Horizontal, 0, 0);
            return 0;
        }
        beginInsertColumns({}, at, at);
        m_columns.insert(m_columns.begin() + at, std::move(column));
        endInsertColumns();
        return at;
    }
    int InsertRow(int at, const wchar_t* text, int image, LPARAM data) {
        Row row;
        row.texts[0] = Store(text);
        row.image = image;
        row.data = data;
        at = std::clamp(at, 0, Count());
        // Appending is only queued; an insert before the end first announces pending rows so the
        // position agrees with the view.
        if (at == Count()) {
            m_rows.push_back(std::move(row));
            AnnounceSoon();
            return at;
        }
        Announce();
        beginInsertRows({}, at, at);
        m_rows.insert(m_rows.begin() + at, std::move(row));
        // Counting the inserted row keeps m_announced equal to Count.
        ++m_announced;
        endInsertRows();
        return at;
    }
    bool SetText(int row, int sub, const wchar_t* text) {
        if (row < 0 || row >= Count() || sub < 0)
            return false;
        Row& r = m_rows[static_cast<std::size_t>(row)];
        const auto s = static_cast<std::size_t>(sub);
        if (s < kKeptTexts) {
            r.texts[s] = Store(text);
        } else {
            // Example: sub-item 5 grows moreTexts to 2 entries and stores its text at index 1.
            if (r.moreTexts.size() <= s - kKeptTexts)
                r.moreTexts.resize(s - kKeptTexts + 1);
            r.moreTexts[s - kKeptTexts] = Store(text);
        }
        const int column = ColumnOf(sub);
        // Only a shown column of an announced row needs repainting.
        if (column >= 0 && row < m_announced)
            emit dataChanged(index(row, column), index(row, column));
        return true;
    }
    QString Text(int row, int sub) const { return Text(m_rows[static_cast<std::size_t>(row)], sub); }
    bool RemoveRow(int row) {
        if (row < 0 || row >= Count())
            return false;
        // Pending rows are announced first, so any row can be removed with the view's count
        // matching.
        Announce();
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        --m_announced;
        endRemoveRows();
        return true;
    }
    void Clear() {
        beginResetModel();
        m_rows.clear();
        // Emptying the store also drops the characters of replaced texts.
        m_store.clear();
        m_announced = 0;
        endResetModel();
    }
    // Tells the view of every row appended since it last heard.
    void Announce() {
        if (m_announced >= Count())
            return;
        // Example: 2 rows announced and 5 in the list: the view hears of rows 2 to 4.
        beginInsertRows({}, m_announced, Count() - 1);
        m_announced = Count();
        endInsertRows();
    }

    HIMAGELIST m_images = nullptr;
    bool m_infoTips = false;

private:
    void AnnounceSoon() {
        // While a timer is pending, further appends join its batch.
        if (m_announceQueued)
            return;
        m_announceQueued = true;
        QTimer::singleShot(kGatherDelay, this, [this] {
            m_announceQueued = false;
            Announce();
        });
    }
    QString Text(const Row& row, int sub) const {
        if (sub < 0)
            return {};
        const auto s = static_cast<std::size_t>(sub);
        // A sub-item the row never stored yields an empty reference, and so an empty text.
        const TextRef ref = s < kKeptTexts                          ? row.texts[s]
                            : s - kKeptTexts < row.moreTexts.size() ? row.moreTexts[s - kKeptTexts]
                                                                    : TextRef{};
        return QString(reinterpret_cast<const QChar*>(m_store.data() + ref.at),
                       static_cast<qsizetype>(ref.length));
    }
    // Puts a text at the end of the store, as UTF-16.
    TextRef Store(const wchar_t* text) {
        TextRef ref{m_store.size(), 0};
        for (const wchar_t* p = text; p && *p; ++p) {
            const auto c = static_cast<std::uint32_t>(*p);
            // Code points above U+FFFF become a surrogate pair: U+10437 becomes 0xD801 0xDC37.
            if (c >= 0x10000 && c <= 0x10FFFF) {
                m_store.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
                m_store.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            } else {
                // Surrogates and values past U+10FFFF become U+FFFD.
                m_store.push_back(c > 0x10FFFF || (c >= 0xD800 && c < 0xE000) ? u'\uFFFD'
                                                                              : static_cast<char16_t>(c));
            }
        }
        ref.length = m_store.size() - ref.at;
        return ref;
    }
    int SubItemOf(int column) const {
        // A column past the defined ones shows the sub-item of its own number.
        return column < static_cast<int>(m_columns.size())
                   ? m_columns[static_cast<std::size_t>(column)].subItem
                   : column;
    }
    int ColumnOf(int sub) const {
        for (std::size_t c = 0; c < m_columns.size(); ++c)
            if (m_columns[c].subItem == sub)
                return static_cast<int>(c);
        // With no columns, sub-item 0 is in the placeholder column 0; otherwise -1 means no column
        // shows it.
        return m_columns.empty() && sub == 0 ? 0 : -1;
    }

    std::vector<Column> m_columns;
    std::deque<Row> m_rows;        // grows without moving the rows it has
    std::vector<char16_t> m_store; // the texts of the rows
    // Rows the view knows of; equals Count after each Announce.
    int m_announced = 0;
    // True while an announce timer is pending.
    bool m_announceQueued = false;
};

// Draws the cell borders of a list with grid lines.
class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Follows LVS_EX_GRIDLINES.
    bool m_grid = false;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!m_grid)
            return;
        // save and restore keep the pen change to this cell.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        // Each cell draws its bottom and right edges only, so neighbouring cells form the grid
        // without doubled lines.
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

class ListWindow : public ControlWindow {
public:
    ListWindow(QTreeView* view, int id, HWND dialog, bool singleSelection)
        : ControlWindow(view, id, dialog), m_model(new ListModel), m_delegate(new GridDelegate(view)) {
        // The model is parented to the view and deleted with it.
        m_model->setParent(view);
        view->setModel(m_model);
        view->setItemDelegate(m_delegate);
        // The tree view serves as a flat list: no root decoration, no expanding.
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        // Uniform heights let the view skip measuring rows one by one.
        view->setUniformRowHeights(true);
        view->setAllColumnsShowFocus(true);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(singleSelection ? QAbstractItemView::SingleSelection
                                               : QAbstractItemView::ExtendedSelection);
        // Sections keep the widths LVCF_WIDTH gives them, and the user cannot reorder them.
        view->header()->setStretchLastSection(false);
        view->header()->setSectionsMovable(false);
    }

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        auto* view = static_cast<QTreeView*>(m_widget.data());
        // Every message answers 0 once the view is gone.
        if (!view)
            return 0;
        switch (message) {
        case LVM_INSERTCOLUMNW: {
            const auto* c = reinterpret_cast<const LVCOLUMNW*>(lParam);
            // Without LVCF_SUBITEM the sub-item is the requested position.
            const int at =
                m_model->InsertColumn(static_cast<int>(wParam),
                                      {(c->mask & LVCF_TEXT) ? ToQString(c->pszText) : QString(),
                                       (c->mask & LVCF_SUBITEM) ? c->iSubItem : static_cast<int>(wParam)});
            // Sized at the position actually used after clamping.
            if (c->mask & LVCF_WIDTH)
                view->header()->resizeSection(at, c->cx);
            return at;
        }
        case LVM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            const int at = m_model->InsertRow(item->iItem, (item->mask & LVIF_TEXT) ? item->pszText : nullptr,
                                              (item->mask & LVIF_IMAGE) ? item->iImage : -1,
                                              (item->mask & LVIF_PARAM) ? item->lParam : 0);
            if ((item->mask & LVIF_STATE) && (item->stateMask & LVIS_SELECTED))
                Select(at, (item->state & LVIS_SELECTED) != 0);
            return at;
        }
        case LVM_SETITEMTEXTW: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            return m_model->SetText(static_cast<int>(wParam), item->iSubItem, item->pszText);
        }
        case LVM_GETITEMTEXTW: {
            auto* item = reinterpret_cast<LVITEMW*>(lParam);
            const int row = static_cast<int>(wParam);
            // No buffer or no room: nothing is copied.
            if (!item->pszText || item->cchTextMax <= 0)
                return 0;
            // Read as the view shows it, through Text, then widened.
            const std::wstring text = row >= 0 && row < m_model->Count()
                                          ? m_model->Text(row, item->iSubItem).toStdWString()
                                          : std::wstring();
            // Example: cchTextMax 3 and text abc write ab and return 2.
            const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
            std::wmemcpy(item->pszText, text.data(), n);
            item->pszText[n] = L'\0';
            return static_cast<LRESULT>(n);
        }
        case LVM_GETITEMCOUNT:
            // Counts pending rows too.
            return m_model->Count();
        case LVM_DELETEITEM:
            return m_model->RemoveRow(static_cast<int>(wParam));
        case LVM_DELETEALLITEMS:
            m_model->Clear();
            return TRUE;
        case LVM_ENSUREVISIBLE:
            // Scrolling is deferred and batched by EnsureVisibleSoon.
            EnsureVisibleSoon(static_cast<int>(wParam));
            return TRUE;
        case LVM_GETNEXTITEM: {
            const int start = static_cast<int>(wParam);
            // Starts after wParam, so -1 searches from row 0.
            for (int row = std::max(0, start + 1); row < m_model->Count(); ++row)
                if (!(lParam & LVNI_SELECTED) || IsSelected(row))
                    return row;
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            // Pending rows are announced before the selection is counted.
            m_model->Announce();
            return view->selectionModel()->selectedRows().size();
        case LVM_SETITEMSTATE: {
            const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
            if (!(item->stateMask & LVIS_SELECTED))
                return TRUE;
            const int row = static_cast<int>(wParam);
            const bool on = (item->state & LVIS_SELECTED) != 0;
            m_model->Announce();
            // Row -1 applies to every row, announced first.
            if (row == -1) {
                if (on)
                    view->selectAll();
                else
                    view->clearSelection();
            } else {
                Select(row, on);
            }
            return TRUE;
        }
        case LVM_GETITEMSTATE:
            // lParam is the mask of states asked about; only selection is answered.
            return (lParam & LVIS_SELECTED) && IsSelected(static_cast<int>(wParam)) ? LVIS_SELECTED : 0;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            // A zero mask means every bit.
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
            const DWORD previous = m_exStyle;
            // Example: style 0x1, mask 0x1 and lParam 0 turn that bit off, and 0x1 is returned.
            m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
            m_delegate->m_grid = (m_exStyle & LVS_EX_GRIDLINES) != 0;
            m_model->m_infoTips = (m_exStyle & LVS_EX_INFOTIP) != 0;
            view->viewport()->update();
            return previous;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return m_exStyle;
        case LVM_SETIMAGELIST: {
            const HIMAGELIST previous = m_model->m_images;
            // Only the small image list is used, and the view's icon size follows it.
            if (static_cast<int>(wParam) == LVSIL_SMALL) {
                m_model->m_images = reinterpret_cast<HIMAGELIST>(lParam);
                if (m_model->m_images)
                    view->setIconSize(m_model->m_images->size);
                view->viewport()->update();
            }
            return reinterpret_cast<LRESULT>(previous);
        }
        default:
            return ControlWindow::DefProc(message, wParam, lParam);
        }
    }

private:
    // Rows the view has not heard of yet are not selected.
    bool IsSelected(int row) const {
        auto* view = static_cast<QTreeView*>(m_widget.data());
        // rowCount, not Count: a pending row is never selected.
        return row >= 0 && row < m_model->rowCount() &&
               view->selectionModel()->isRowSelected(row, QModelIndex());
    }
    void Select(int row, bool on) {
        auto* view = static_cast<QTreeView*>(m_widget.data());
        // Announcing first lets a just appended row be selected.
        m_model->Announce();
        if (row < 0 || row >= m_model->rowCount())
            return;
        view->selectionModel()->select(m_model->index(row, 0),
                                       (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                           QItemSelectionModel::Rows);
    }
    // Scrolling follows the last row asked for with the next batch of rows, so that appending thousands
    // of rows costs one scroll per batch, not one per row.
    void EnsureVisibleSoon(int row) {
        // The last requested row wins.
        m_pendingRow = row;
        if (m_scrollQueued)
            return;
        m_scrollQueued = true;
        // Bound to m_connections, so it does not fire after this object goes.
        QTimer::singleShot(kGatherDelay, &m_connections, [this] {
            m_scrollQueued = false;
            auto* view = static_cast<QTreeView*>(m_widget.data());
            m_model->Announce();
            if (view && m_pendingRow >= 0 && m_pendingRow < m_model->rowCount())
                view->scrollTo(m_model->index(m_pendingRow, 0), QAbstractItemView::EnsureVisible);
        });
    }

    ListModel* m_model;
    GridDelegate* m_delegate;
    DWORD m_exStyle = 0;
    int m_pendingRow = -1;
    bool m_scrollQueued = false;
};

} // namespace

// ---- building controls from a template ---------------------------------------------------------------

std::unique_ptr<QtWindow> CreateControl(const ControlTemplate& c, QWidget* surface, HWND dialog) {
    // Each widget is created as a child of surface.
    const QString text = ToQString(c.text);
    std::unique_ptr<QtWindow> window;
    switch (c.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, surface);
        // DefPushButton also becomes the dialog's default button.
        button->setDefault(c.kind == ControlKind::DefPushButton);
        window = std::make_unique<ButtonWindow>(button, c.id, dialog);
        break;
    }
    case ControlKind::OwnerDrawButton: {
        // Owner-drawn buttons become flat tool buttons that take no focus, sized for the 16-pixel
        // icons WMP_SETIMAGES sets.
        auto* button = new QToolButton(surface);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setIconSize(QSize(16, 16));
        window = std::make_unique<ButtonWindow>(button, c.id, dialog);
        break;
    }
    case ControlKind::AutoRadioButton: {
        auto* radio = new AutoRadioButton(text, surface);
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
        // Plain text, so the template text is never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        window = std::make_unique<LabelWindow>(label, c.id, dialog);
        break;
    }
    case ControlKind::Bitmap: {
        auto* label = new QLabel(surface);
        // A bitmap is scaled to the label's size.
        label->setScaledContents(true);
        window = std::make_unique<LabelWindow>(label, c.id, dialog);
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(text, surface);
        // ES_NUMBER allows only digits, an empty field included.
        if (c.style & ES_NUMBER)
            edit->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        // A frame is drawn only with WS_BORDER.
        edit->setFrame((c.style & WS_BORDER) != 0);
        window = std::make_unique<EditWindow>(edit, c.id, dialog);
        break;
    }
    case ControlKind::ListView: {
        auto* view = new QTreeView(surface);
        // LVS_SINGLESEL gives single selection, otherwise extended selection.
        window = std::make_unique<ListWindow>(view, c.id, dialog, (c.style & LVS_SINGLESEL) != 0);
        break;
    }
    case ControlKind::Progress: {
        auto* bar = new QProgressBar(surface);
        // Range 0..100 and no percentage text until PBM_SETRANGE32 changes the range.
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        window = std::make_unique<ProgressWindow>(bar, c.id, dialog);
        break;
    }
    }
    QWidget* widget = window->Widget();
    // The object name comes from the id: id 1001 gives control_1001.
    widget->setObjectName(QStringLiteral("control_%1").arg(c.id));
    // Controls without WS_VISIBLE start hidden.
    if (!(c.style & WS_VISIBLE))
        widget->hide();
    if (c.style & WS_DISABLED)
        widget->setEnabled(false);
    return window;
}

} // namespace platform::qt
