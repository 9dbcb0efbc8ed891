#include "Dialog.h"

#include "ControlFromTemplate.h"
#include "QtBridge.h"
#include "QtString.h"
#include "Resources.h"
#include "UiThread.h"

#include "platform/core/CWinApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace platform::qt {

namespace {

// The top-level widget of a dialog window.
class DialogSurface : public QWidget {
public:
    // Only a full caption gives a framed window; m_border asks for a drawn line only on a
    // frameless window with WS_BORDER.
    DialogSurface(HWND dialog, CDialog* owner, DWORD style)
        : QWidget(nullptr, HasTitleBar(style) ? Qt::Window : Qt::Window | Qt::FramelessWindowHint),
          m_hDialog(dialog), m_pDialog(owner), m_border((style & WS_BORDER) && !HasTitleBar(style)) {}

    // WS_CAPTION is two bits, and both must be set.
    static bool HasTitleBar(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

    HWND m_hDialog;
    CDialog* m_pDialog;

protected:
    void paintEvent(QPaintEvent* event) override {
        QWidget::paintEvent(event);
        if (!m_border)
            return;
        QPainter painter(this);
        // Shrinking the rectangle by one keeps the right and bottom edges of the pen inside the
        // widget.
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        const QPoint global = event->globalPosition().toPoint();
        // The dialog's WM_NCHITTEST decides where a drag may start; only HTCAPTION starts one.
        if (SendMessageW(m_hDialog, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y())) != HTCAPTION)
            return QWidget::mousePressEvent(event);
        event->accept();
        // The window manager moves the window where it can; otherwise the window follows the mouse.
        if (!windowHandle() || !windowHandle()->startSystemMove()) {
            m_dragging = true;
            // Keeps the press point's offset from the top-left corner, so the window follows
            // without jumping: a press at (500, 300) on a window at (400, 250) keeps (100, 50).
            m_dragOffset = global - pos();
        }
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging)
            return QWidget::mouseMoveEvent(event);
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        m_dragging = false;
        QWidget::mouseReleaseEvent(event);
    }

    // What the dialog manager does with the keys that reach the dialog.
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Escape:
            Command(IDCANCEL);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Command(DefaultCommand());
            return;
        default:
            QWidget::keyPressEvent(event);
        }
    }

    void closeEvent(QCloseEvent* event) override {
        // Qt is kept from closing the window; the dialog's WM_CLOSE, which DialogWindow turns into
        // IDCANCEL, decides instead.
        event->ignore();
        SendMessageW(m_hDialog, WM_CLOSE, 0, 0);
    }

private:
    void Command(int id) {
        // lParam 0: the command carries no control handle.
        SendMessageW(m_hDialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    }

    // The focused push button's id, else the default push button's, else IDOK.
    int DefaultCommand() const {
        const QPushButton* chosen = qobject_cast<const QPushButton*>(focusWidget());
        if (!chosen) {
            // With several default buttons, the last one found wins.
            for (const QPushButton* button : findChildren<QPushButton*>())
                if (button->isDefault())
                    chosen = button;
        }
        bool ok = false;
        // "control_1001" gives "1001"; a button without such a name fails toInt, and the command
        // falls back to IDOK.
        const int id = chosen ? chosen->objectName().section(QLatin1Char('_'), 1).toInt(&ok) : 0;
        return ok ? id : IDOK;
    }

    bool m_border;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

// The dialog's own window: its title and icon, and WM_CLOSE as the IDCANCEL command.
class DialogWindow : public QtWindow {
public:
    explicit DialogWindow(DialogSurface* surface) : QtWindow(surface, false) {}

    LRESULT DefProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_CLOSE:
            // The QPointer is null once the surface is gone, and the command is then skipped.
            if (auto* surface = static_cast<DialogSurface*>(m_widget.data()))
                SendMessageW(surface->m_hDialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return 0;
        case WM_SETICON:
            // lParam carries the HICON; a zero one is ignored.
            if (m_widget && lParam)
                m_widget->setWindowIcon(reinterpret_cast<HICON>(lParam)->icon);
            return 0;
        default:
            return QtWindow::DefProc(message, wParam, lParam);
        }
    }
};

// Stands for a control while no member does.
class DialogItem : public CWnd {
public:
    // Links the control's window and this object both ways, gives it the dialog as parent and the
    // id, and then takes a handle.
    DialogItem(QtWindow* native, CWnd* dialog, int id) {
        m_pNative = native;
        native->m_pWnd = this;
        m_pParentWnd = dialog;
        m_nDlgCtrlID = id;
        AttachHandle();
    }
};

// Horizontal and vertical dialog base units of a font, in pixels.
QSize BaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The advance of the 52 letters divided by 26, then halved with rounding, gives the average
    // width. At 7 px per letter: 364 / 26 = 14, and (14 + 1) / 2 = 7. The height is the font's
    // line height.
    return QSize((width / 26 + 1) / 2, metrics.height());
}

QRect ToPixels(int x, int y, int cx, int cy, const QSize& base) {
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height, rounded. With base (7, 16), x = 10 gives (70 + 2) / 4 = 18 and y = 10 gives (160 +
    // 4) / 8 = 20.
    const auto h = [&](int v) { return (v * base.width() + 2) / 4; };
    const auto v = [&](int u) { return (u * base.height() + 4) / 8; };
    return QRect(h(x), v(y), h(cx), v(cy));
}

QFont DialogFont(const DialogTemplate& t) {
    QFont font = QApplication::font();
    const QString family = ToQString(t.fontName);
    // An empty or unknown family keeps the application's font.
    if (!family.isEmpty() && QFontDatabase::hasFamily(family))
        font.setFamily(family);
    if (t.pointSize > 0)
        font.setPointSize(t.pointSize);
    return font;
}

WPARAM VirtualKey(const QKeyEvent* key) {
    const int k = key->key();
    switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    default:
        // Qt's codes for digits and capital letters equal their ASCII values, which the virtual
        // keys share; any other key gives 0.
        return (k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)
                   ? static_cast<WPARAM>(k)
                   : 0;
    }
}

} // namespace

QWidget* WidgetOf(const CWnd* wnd) {
    auto* native = wnd ? dynamic_cast<QtWindow*>(wnd->m_pNative) : nullptr;
    return native ? native->Widget() : nullptr;
}

CWnd* DialogOfWidget(const QWidget* widget) {
    // After DestroyWindow clears m_pDialog, the surface leads to no dialog.
    auto* surface = widget ? dynamic_cast<const DialogSurface*>(widget->window()) : nullptr;
    return surface ? surface->m_pDialog : nullptr;
}

CWnd* DefaultOwner(const CWnd* self) {
    // The active dialog owns when it is not this one; otherwise the main window, if it has a
    // handle and is not this one.
    if (QWidget* active = QApplication::activeWindow())
        if (CWnd* dialog = DialogOfWidget(active); dialog && dialog != self)
            return dialog;
    CWinApp* app = AfxGetApp();
    CWnd* main = app ? app->m_pMainWnd : nullptr;
    return main && main != self && main->m_hWnd ? main : nullptr;
}

// The control of the dialog that the widget is (or lies in); null when it lies in none.
CWnd* ControlOfWidget(const CWnd& dialog, const QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        bool isControl = false;
        // Walks up from the widget; the first "control_<n>" name found gives the id.
        const int id = widget->objectName().section(QLatin1Char('_'), 1).toInt(&isControl);
        if (isControl && widget->objectName().startsWith(QLatin1String("control_")))
            return dialog.GetDlgItem(id);
    }
    return nullptr;
}

// A key press on its way to a widget of a dialog passes the dialog's PreTranslateMessage first, as a
// message to the control that has the focus (to the dialog when none has it); true when it must go no
// further (handled, or its key code was changed).
bool PreTranslateKeyPress(QObject* receiver, QKeyEvent* key) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    CWnd* dialog = widget ? DialogOfWidget(widget) : nullptr;
    if (!dialog)
        return false;
    const CWnd* control = ControlOfWidget(*dialog, widget);
    // Keys with no virtual code are sent with wParam 0.
    MSG msg{control ? control->m_hWnd : dialog->m_hWnd, WM_KEYDOWN, VirtualKey(key), 0, 0, {0, 0}};
    const WPARAM original = msg.wParam;
    if (dialog->PreTranslateMessage(&msg))
        return true;
    // A key code changed by PreTranslateMessage also stops the original key press.
    return msg.wParam != original;
}

} // namespace platform::qt

using namespace platform::qt;

struct CDialog::Window {
    struct Item {
        int id;
        std::unique_ptr<QtWindow> native;
        std::unique_ptr<CWnd> standIn;
    };
    QPointer<DialogSurface> surface;
    std::unique_ptr<QtWindow> native;
    std::vector<Item> items;
    // Dialogs created with this one as owner; they are destroyed along with it.
    std::vector<CDialog*> owned;
    QEventLoop* modalLoop = nullptr;
    bool shownOnCreate = false;
    bool ended = false;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // Binds only once; later exchanges leave a bound control alone.
    if (!rControl.m_hWnd)
        rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate) {
    m_pParentWnd = pParentWnd;
}

CDialog::~CDialog() {
    // The qualified call runs this class's teardown without virtual dispatch from the destructor.
    CDialog::DestroyWindow();
}

BOOL CDialog::CreateFromTemplate(CWnd* owner) {
    const ResourceModule* resources = AfxGetResourceModule();
    const DialogTemplate* t = resources ? resources->FindDialog(m_nIDTemplate) : nullptr;
    // Fails with no template, when already created, or off the user-interface thread.
    if (!t || m_window || !OnUiThread())
        return FALSE;
    m_pParentWnd = owner;
    // The handle comes first, because the surface and every control keep m_hWnd as the dialog they
    // report to.
    AttachHandle();

    auto window = std::make_unique<Window>();
    auto* surface = new DialogSurface(m_hWnd, this, t->style);
    window->surface = surface;
    const QFont font = DialogFont(*t);
    surface->setFont(font);
    const QSize base = BaseUnits(font);
    // For example, 200 × 100 dialog units with base (7, 16) give (1400 + 2) / 4 = 350 by (1600 +
    // 4) / 8 = 200 pixels.
    surface->setFixedSize(ToPixels(0, 0, t->cx, t->cy, base).size());
    window->native = std::make_unique<DialogWindow>(surface);
    window->native->m_pWnd = this;
    m_pNative = window->native.get();

    for (const ControlTemplate& c : t->controls) {
        std::unique_ptr<QtWindow> native = CreateControl(c, surface, m_hWnd);
        QWidget* widget = native->Widget();
        widget->setGeometry(ToPixels(c.x, c.y, c.cx, c.cy, base));
        // Bitmap controls get their image loaded at the control's pixel size.
        if (c.kind == ControlKind::Bitmap && c.image)
            static_cast<QLabel*>(widget)->setPixmap(resources->Bitmap(c.image, widget->size()));
        auto standIn = std::make_unique<DialogItem>(native.get(), this, c.id);
        window->items.push_back({c.id, std::move(native), std::move(standIn)});
    }

    // Over the owner's window, or in the middle of the screen.
    const QWidget* ownerWidget = WidgetOf(owner);
    QRect area = ownerWidget ? ownerWidget->frameGeometry() : QRect();
    // With no owner widget, or an empty frame, the primary screen's free area is used.
    if (area.isEmpty() && QApplication::primaryScreen())
        area = QApplication::primaryScreen()->availableGeometry();
    surface->move(area.center() - QPoint(surface->width() / 2, surface->height() / 2));

    // Registering with an owner dialog makes its DestroyWindow take this one along.
    if (auto* ownerDialog = dynamic_cast<CDialog*>(owner); ownerDialog && ownerDialog->m_window)
        ownerDialog->m_window->owned.push_back(this);
    window->shownOnCreate = (t->style & WS_VISIBLE) != 0;
    m_window = std::move(window);
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    m_nIDTemplate = nIDTemplate;
    if (!CreateFromTemplate(pParentWnd))
        return FALSE;
    OnInitDialog();
    // OnInitDialog may have ended or destroyed the dialog; it is then not shown.
    if (m_window && m_window->shownOnCreate && !m_window->ended)
        ShowWindow(SW_SHOW);
    return m_window != nullptr;
}

INT_PTR CDialog::DoModal() {
    CWnd* const given = m_pParentWnd;
    // The chosen owner is used for this run only; m_pParentWnd gets back the caller's value at the
    // end.
    CWnd* owner = given ? given : DefaultOwner(this);
    // The result stays -1 if creation fails or nothing ends the dialog.
    m_nModalResult = -1;
    if (!CreateFromTemplate(owner))
        return -1;
    OnInitDialog();
    if (m_window && !m_window->ended) {
        // Every modal dialog but the main window blocks the others; the main window's loop is the
        // program's own, and the modeless pages it owns must stay usable.
        const CWinApp* app = AfxGetApp();
        // Modality is set before showing, so it takes effect when the window appears.
        if (!app || app->m_pMainWnd != this)
            m_window->surface->setWindowModality(Qt::ApplicationModal);
        ShowWindow(SW_SHOW);
        QEventLoop loop;
        m_window->modalLoop = &loop;
        // A loop left with -1 while the dialog is still alive and not ended gives -1.
        if (RunModalLoop(loop) == -1 && m_window && !m_window->ended)
            m_nModalResult = -1;
        // The loop is local, so its pointer is cleared before the loop goes out of scope.
        if (m_window)
            m_window->modalLoop = nullptr;
    }
    // A modal dialog is always destroyed before DoModal returns.
    DestroyWindow();
    m_pParentWnd = given;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    // The result is stored even without a window, so DoModal still returns it.
    m_nModalResult = nResult;
    if (!m_window)
        return;
    m_window->ended = true;
    // Only hidden here; DoModal, or whoever created the dialog, destroys it.
    if (m_window->surface)
        m_window->surface->hide();
    if (m_window->modalLoop)
        m_window->modalLoop->exit(nResult);
}

BOOL CDialog::DestroyWindow() {
    if (!m_window)
        return FALSE;
    // Detaching first leaves m_window null during teardown, so nested calls to DestroyWindow or
    // EndDialog find nothing.
    std::unique_ptr<Window> window = std::move(m_window);
    // A copy, because each owned dialog erases itself from this list as it goes.
    for (CDialog* owned : std::vector<CDialog*>(window->owned))
        owned->DestroyWindow();
    if (auto* owner = dynamic_cast<CDialog*>(m_pParentWnd); owner && owner->m_window)
        std::erase(owner->m_window->owned, this);
    if (window->modalLoop)
        window->modalLoop->exit(-1);

    for (Window::Item& item : window->items)
        if (item.native->m_pWnd)
            item.native->m_pWnd->DestroyWindow();
    window->items.clear();
    m_pNative = nullptr;
    window->native.reset();
    if (DialogSurface* surface = window->surface) {
        // Cleared so that late events and DialogOfWidget no longer reach this dialog.
        surface->m_pDialog = nullptr;
        surface->m_hDialog = nullptr;
        surface->hide();
        surface->deleteLater(); // it may be inside its own event handler right now
    }
    CWnd::DestroyWindow();
    return TRUE;
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (QWidget* widget = WidgetOf(control))
        widget->setFocus(Qt::TabFocusReason); // as the keyboard moves it: the focus shows
}

CWnd* CDialog::GetDlgItem(int id) const {
    if (!m_window)
        return nullptr;
    for (const Window::Item& item : m_window->items)
        if (item.id == id)
            return item.native->m_pWnd;
    return nullptr;
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange exchange(this, bSaveAndValidate);
    // The base DoDataExchange does nothing, and the result is always TRUE.
    DoDataExchange(&exchange);
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    // FALSE sends values from members to controls.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}
