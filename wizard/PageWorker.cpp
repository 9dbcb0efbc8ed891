#include "PageWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <system_error>

CPageWorker::~CPageWorker() { Wait(); }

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
            // Wakes a Wait that sleeps in the event loop.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void CPageWorker::Wait() {
    while (m_running.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (m_thread.joinable())
        m_thread.join();
}
