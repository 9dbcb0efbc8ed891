/*
 * Ties window handles to CWnd objects and delivers messages to them across threads. A process-wide
 * table maps each handle to its object, the thread that attached it and that thread's message
 * loop. Every change to the table moves a global generation number on; the per-thread lookup cache
 * and the routes of CMessageRoute compare it to tell whether what they hold is still current.
 * SendMessageW calls the window procedure directly on the owning thread, or when the window agrees
 * to handle the message on the sender's thread; otherwise it runs the call on the owner's loop and
 * waits. PostMessageW queues a heap copy that is freed after delivery.
 */
#include "CWnd.h"

#include "MessageLoop.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {
// Set per thread through SetCurrentThreadLoop, and captured by HandleTable::Add. A window attached
// before its thread sets a loop has no loop: every send to it runs directly on the sender, and
// every post to it fails.
thread_local MessageLoop* t_loop = nullptr;
}

void SetCurrentThreadLoop(MessageLoop* loop) {
    t_loop = loop;
}
MessageLoop* CurrentThreadLoop() {
    return t_loop;
}

} // namespace platform

namespace {

struct WindowRecord {
    CWnd* wnd;
    std::thread::id owner;
    platform::MessageLoop* loop;
};

// Every change of the table moves its generation on. It lives outside the table, constant-initialised,
// so that reading it costs one load. Never 0, the generation of an empty slot.
std::atomic<std::uint64_t> g_handleGeneration{1};

// A thread keeps the few records it asked for last, each with the generation it was read at, and uses
// one again while the generation has not moved: a worker sending millions of messages to its page takes
// no lock for them.
class HandleTable {
public:
    // Handles come from a counter starting at 1, so they are never null and are not reused while
    // the counter grows.
    HWND Add(CWnd* wnd) {
        std::lock_guard lock(m_mutex);
        HWND h = reinterpret_cast<HWND>(++m_next);
        m_records[h] = {wnd, std::this_thread::get_id(), platform::CurrentThreadLoop()};
        // The bump makes every thread's cached records and every CMessageRoute out of date, so
        // they are looked up again.
        g_handleGeneration.fetch_add(1, std::memory_order_release);
        return h;
    }
    void Remove(HWND h) {
        std::lock_guard lock(m_mutex);
        m_records.erase(h);
        g_handleGeneration.fetch_add(1, std::memory_order_release);
    }
    void Reassign(HWND h, CWnd* wnd) {
        std::lock_guard lock(m_mutex);
        if (auto it = m_records.find(h); it != m_records.end())
            it->second.wnd = wnd;
        // Bumps the generation even when h is not in the table.
        g_handleGeneration.fetch_add(1, std::memory_order_release);
    }
    bool Find(HWND h, WindowRecord* out) {
        struct Kept {
            HWND h = nullptr;
            std::uint64_t generation = 0;
            WindowRecord record{};
        };
        thread_local Kept kept[16];
        // Slots are chosen by handle modulo 16. For example, handles 2 and 18 share slot 2 and
        // push each other out.
        Kept& slot = kept[reinterpret_cast<std::uintptr_t>(h) % 16];
        const std::uint64_t generation = g_handleGeneration.load(std::memory_order_acquire);
        // An empty slot holds generation 0, which the counter never has, so it never matches. The
        // h test also keeps a null handle from ever hitting.
        if (slot.h == h && slot.generation == generation && h) {
            *out = slot.record;
            return true;
        }
        std::lock_guard lock(m_mutex);
        auto it = m_records.find(h);
        if (it == m_records.end())
            return false;
        *out = it->second;
        // The slot is stamped with the generation read before the lock. If the table changed in
        // between, the slot is already out of date and will be looked up again.
        slot = {h, generation, it->second};
        return true;
    }

private:
    std::mutex m_mutex;
    std::uintptr_t m_next = 0;
    std::unordered_map<HWND, WindowRecord> m_records;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

struct PendingMessage {
    HWND hWnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
};

// Runs on the window's thread; the window may have gone while the message waited.
void Deliver(void* context) {
    auto* m = static_cast<PendingMessage*>(context);
    // Looks the handle up again, because the window may have gone; in that case the result stays
    // 0.
    if (CWnd* wnd = CWnd::FromHandle(m->hWnd))
        m->result = wnd->WindowProc(m->message, m->wParam, m->lParam);
}

void DeliverPosted(void* context) {
    auto* m = static_cast<PendingMessage*>(context);
    Deliver(m);
    // The posted copy belongs to the queue and is freed here, after delivery.
    delete m;
}

} // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

CWnd::CWnd() = default;

CWnd::~CWnd() {
    // Unbinds the native side first so that it no longer points at this object, then frees the
    // handle.
    if (m_pNative)
        m_pNative->Rebind(this, nullptr);
    DetachHandle();
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    WindowRecord record{};
    return Handles().Find(hWnd, &record) ? record.wnd : nullptr;
}

void CWnd::AttachHandle() {
    if (!m_hWnd)
        m_hWnd = Handles().Add(this);
}

void CWnd::DetachHandle() {
    if (m_hWnd)
        Handles().Remove(m_hWnd);
    m_hWnd = nullptr;
}

BOOL CWnd::CreateMessageWindow() {
    AttachHandle();
    return TRUE;
}

// Moves the handle, parent, control ID and native side from other to this, and clears them in
// other. Reassign makes the handle resolve to this object, and Rebind tells the native side its
// new owner.
void CWnd::TakeOver(CWnd& other) {
    if (&other == this)
        return;
    DetachHandle();
    m_hWnd = other.m_hWnd;
    other.m_hWnd = nullptr;
    if (m_hWnd)
        Handles().Reassign(m_hWnd, this);
    m_pParentWnd = other.m_pParentWnd;
    m_nDlgCtrlID = other.m_nDlgCtrlID;
    m_pNative = other.m_pNative;
    other.m_pNative = nullptr;
    if (m_pNative)
        m_pNative->Rebind(&other, this);
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    CWnd* item = parent ? parent->GetDlgItem(static_cast<int>(id)) : nullptr;
    // A missing item gives FALSE; an item that is already this object gives TRUE.
    if (!item || item == this)
        return item == this;
    // Only the dialog's own stand-in (a plain CWnd) gives the control away.
    if (m_hWnd || item->GetRuntimeClass() != RUNTIME_CLASS(CWnd))
        return FALSE;
    TakeOver(*item);
    PreSubclassWindow();
    return TRUE;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::DestroyWindow() {
    // A window without a handle gives FALSE and its native side is left untouched.
    if (!m_hWnd)
        return FALSE;
    if (m_pNative)
        m_pNative->Rebind(this, nullptr);
    m_pNative = nullptr;
    DetachHandle();
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (RouteMessage(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return m_pNative ? m_pNative->DefProc(message, wParam, lParam) : 0;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

BOOL CWnd::HandlesOnSendingThread(UINT message) const {
    return m_pNative && m_pNative->HandlesOnSendingThread(message);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return PostMessageW(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int) const {
    return nullptr;
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
    const CWnd* item = GetDlgItem(id);
    return item ? item->SendMessage(message, wParam, lParam) : 0;
}

BOOL CWnd::ShowWindow(int nCmdShow) {
    return static_cast<BOOL>(SendMessage(WMP_SHOWWINDOW, static_cast<WPARAM>(nCmdShow)));
}

BOOL CWnd::IsWindowVisible() const {
    // Walks up the parents. Any hidden window on the way gives FALSE, and the first visible
    // non-child gives TRUE. A child whose chain ends without a non-child gives FALSE.
    for (const CWnd* w = this; w; w = w->m_pParentWnd) {
        const DWORD style = w->GetStyle();
        if (!(style & WS_VISIBLE))
            return FALSE;
        if (!(style & WS_CHILD))
            return TRUE;
    }
    return FALSE;
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(SendMessage(WMP_GETSTYLE));
}

BOOL CWnd::EnableWindow(BOOL enable) {
    // Returns whether the window was disabled before this call, read before the change is sent.
    const BOOL wasDisabled = !IsWindowEnabled();
    SendMessage(WMP_ENABLEWINDOW, enable ? 1 : 0);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const {
    // A window without a handle counts as disabled, and no message is sent.
    return m_hWnd && (SendMessage(WMP_GETSTYLE) & WS_DISABLED) == 0;
}

BOOL CWnd::IsIconic() const {
    return static_cast<BOOL>(SendMessage(WMP_ISICONIC));
}

void CWnd::SetWindowText(LPCWSTR text) {
    SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L""));
}

int CWnd::GetWindowTextLength() const {
    return static_cast<int>(SendMessage(WM_GETTEXTLENGTH));
}

void CWnd::GetWindowText(CString& text) const {
    // One extra character leaves room for the terminator. The buffer is then cut to the count the
    // window returned.
    std::wstring buffer(static_cast<std::size_t>(GetWindowTextLength()) + 1, L'\0');
    const LRESULT n = SendMessage(WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(static_cast<std::size_t>(n > 0 ? n : 0));
    text = CString(std::move(buffer));
}

BOOL CWnd::RedrawWindow(const void*, const void*, UINT flags) {
    return static_cast<BOOL>(SendMessage(WMP_REDRAW, flags));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, void* timerProc) {
    // A callback procedure is refused with 0; only message-based timers are set.
    if (timerProc)
        return 0;
    return static_cast<UINT_PTR>(SendMessage(WMP_SETTIMER, id, static_cast<LPARAM>(elapse)));
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return static_cast<BOOL>(SendMessage(WMP_KILLTIMER, id));
}

LRESULT CWnd::OnNcHitTest(CPoint point) {
    return DefWindowProc(WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
}

namespace {
// How many handlers that their windows run on the sending thread are running on this thread.
thread_local int t_sendingThreadHandlers = 0;
} // namespace

bool InSendingThreadHandler() { return t_sendingThreadHandlers > 0; }

LRESULT SendMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord record{};
    if (!hWnd || !Handles().Find(hWnd, &record))
        return 0;
    // Direct call when the window has no loop or the caller is its owner. This also makes a send
    // from a window's own handler re-enter at once instead of waiting on its own loop.
    if (!record.loop || record.owner == std::this_thread::get_id())
        return record.wnd->WindowProc(message, wParam, lParam);
    if (record.wnd->HandlesOnSendingThread(message)) {
        // The counter is what InSendingThreadHandler reports while the handler runs on the sending
        // thread.
        ++t_sendingThreadHandlers;
        const LRESULT result = record.wnd->WindowProc(message, wParam, lParam);
        --t_sendingThreadHandlers;
        return result;
    }
    PendingMessage pending{hWnd, message, wParam, lParam};
    // Blocks until the owning loop has run Deliver, so pending can live on this stack.
    record.loop->RunAndWait(&Deliver, &pending);
    return pending.result;
}

LRESULT CMessageRoute::Send(WPARAM wParam, LPARAM lParam) {
    // A route with no handler, or one made under an older generation, is rebuilt. This covers
    // windows that were created, removed or reassigned since.
    if (!m_handler || m_generation != g_handleGeneration.load(std::memory_order_acquire))
        return SendAndLookUp(wParam, lParam);
    if (m_onWindowThread)
        return m_handler(m_wnd, wParam, lParam);
    // The window decides on each send whether it takes this message on the sending thread.
    if (!m_wnd->HandlesOnSendingThread(m_message))
        return SendMessageW(m_hWnd, m_message, wParam, lParam);
    ++t_sendingThreadHandlers;
    const LRESULT result = m_handler(m_wnd, wParam, lParam);
    --t_sendingThreadHandlers;
    return result;
}

LRESULT CMessageRoute::SendAndLookUp(WPARAM wParam, LPARAM lParam) {
    // The generation is read first: a window that comes or goes during the look-up dates it at once.
    const std::uint64_t generation = g_handleGeneration.load(std::memory_order_acquire);
    WindowRecord record{};
    m_handler = nullptr;
    // WM_COMMAND is never cached and always goes through SendMessageW. A message with no map entry
    // leaves m_handler null, so every send takes this look-up path.
    if (m_hWnd && m_message != WM_COMMAND && Handles().Find(m_hWnd, &record)) {
        const AFX_MSGMAP_ENTRY* entry = record.wnd->FindMessageEntry(m_message, 0, 0);
        m_wnd = record.wnd;
        m_handler = entry ? entry->pfnHandler : nullptr;
        m_onWindowThread = !record.loop || record.owner == std::this_thread::get_id();
        m_generation = generation;
    }
    return SendMessageW(m_hWnd, m_message, wParam, lParam);
}

BOOL PostMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord record{};
    // Posting needs a message loop; a window without one gives FALSE.
    if (!hWnd || !Handles().Find(hWnd, &record) || !record.loop)
        return FALSE;
    if (message == WM_QUIT) {
        // WM_QUIT stops the owning loop itself instead of reaching the window.
        record.loop->Post([](void* loop) { static_cast<platform::MessageLoop*>(loop)->Quit(); }, record.loop);
        return TRUE;
    }
    record.loop->Post(&DeliverPosted, new PendingMessage{hWnd, message, wParam, lParam});
    return TRUE;
}

BOOL IsWindow(HWND hWnd) {
    return CWnd::FromHandle(hWnd) != nullptr;
}
