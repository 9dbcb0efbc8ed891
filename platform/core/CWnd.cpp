#include "CWnd.h"

#include "MessageLoop.h"

#include <mutex>
#include <unordered_map>

namespace platform {

namespace {
thread_local MessageLoop* t_loop = nullptr;
}

void SetCurrentThreadLoop(MessageLoop* loop) { t_loop = loop; }
MessageLoop* CurrentThreadLoop() { return t_loop; }

} // namespace platform

namespace {

struct WindowRecord {
    CWnd* wnd;
    std::thread::id owner;
    platform::MessageLoop* loop;
};

class HandleTable {
public:
    HWND Add(CWnd* wnd) {
        std::lock_guard lock(m_mutex);
        HWND h = reinterpret_cast<HWND>(++m_next);
        m_records[h] = {wnd, std::this_thread::get_id(), platform::CurrentThreadLoop()};
        return h;
    }
    void Remove(HWND h) {
        std::lock_guard lock(m_mutex);
        m_records.erase(h);
    }
    bool Find(HWND h, WindowRecord* out) {
        std::lock_guard lock(m_mutex);
        auto it = m_records.find(h);
        if (it == m_records.end())
            return false;
        *out = it->second;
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
    if (CWnd* wnd = CWnd::FromHandle(m->hWnd))
        m->result = wnd->WindowProc(m->message, m->wParam, m->lParam);
}

void DeliverPosted(void* context) {
    auto* m = static_cast<PendingMessage*>(context);
    Deliver(m);
    delete m;
}

} // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

CWnd::CWnd() = default;

CWnd::~CWnd() { DetachHandle(); }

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

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd)
        return FALSE;
    DetachHandle();
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (RouteMessage(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT SendMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord record{};
    if (!hWnd || !Handles().Find(hWnd, &record))
        return 0;
    if (!record.loop || record.owner == std::this_thread::get_id())
        return record.wnd->WindowProc(message, wParam, lParam);
    PendingMessage pending{hWnd, message, wParam, lParam};
    record.loop->RunAndWait(&Deliver, &pending);
    return pending.result;
}

BOOL PostMessageW(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord record{};
    if (!hWnd || !Handles().Find(hWnd, &record) || !record.loop)
        return FALSE;
    if (message == WM_QUIT) {
        record.loop->Post([](void* loop) { static_cast<platform::MessageLoop*>(loop)->Quit(); }, record.loop);
        return TRUE;
    }
    record.loop->Post(&DeliverPosted, new PendingMessage{hWnd, message, wParam, lParam});
    return TRUE;
}

BOOL IsWindow(HWND hWnd) { return CWnd::FromHandle(hWnd) != nullptr; }
