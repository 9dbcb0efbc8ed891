#include "PageWorker.h"

#include "platform/qt/UiThread.h"

#include <system_error>

CPageWorker::~CPageWorker() {
    Wait();
}

bool CPageWorker::Start(UINT (*proc)(void*), void* param) {
    if (m_running.load())
        return false;
    if (m_thread.joinable())
        m_thread.join(); // the previous worker has ended; its thread is gone in a moment
    m_running = true;
    try {
        m_thread = std::thread([this, proc, param] {
            proc(param);
            m_running = false;
            platform::qt::WakeUiThread(); // a Wait sleeping among the events looks again
        });
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void CPageWorker::Wait() {
    platform::qt::RunEventsUntil([this] { return !m_running.load(); });
    if (m_thread.joinable())
        m_thread.join();
}
