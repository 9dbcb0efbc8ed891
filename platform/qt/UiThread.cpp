/*
 * Hands work from any thread to the user-interface thread through one queue, drained by a custom
 * event posted to a loop object that lives on that thread for the whole process. A blocking sender
 * waits on a condition variable until its item is marked done; a posted item is deleted after it
 * runs. StartUiThread must run on the thread owning the application first, as a closed loop
 * refuses items. The same object tracks nested modal loops so WM_QUIT unwinds them all.
 */
#include "UiThread.h"

#include "platform/core/MessageLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace platform::qt {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class UiLoop final : public QObject, public MessageLoop {
public:
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }

    void Close() {
        std::lock_guard lock(m_mutex);
        m_open = false;
        // Blocking items live on their senders' stacks, so they are only marked done to release
        // the senders; posted items are owned here and freed.
        for (Item* item : m_queue) {
            if (item->blocking)
                item->done = true;
            else
                delete item;
        }
        m_queue.clear();
        m_doneSignal.notify_all();
    }

    void RunAndWait(void (*task)(void*), void* context) override {
        if (OnUiThread()) {
            task(context);
            return;
        }
        // Lives on this stack; the wait below keeps the frame until the drain or Close marks it
        // done.
        Item item{task, context, true, false};
        std::unique_lock lock(m_mutex);
        // On a closed loop the task is dropped and the caller returns at once without it running.
        if (!Enqueue(&item))
            return;
        m_doneSignal.wait(lock, [&] { return item.done; });
    }

    void Post(void (*task)(void*), void* context) override {
        auto* item = new Item{task, context, false, false};
        std::lock_guard lock(m_mutex);
        if (!Enqueue(item))
            delete item;
    }

    // Runs on the user-interface thread (WM_QUIT arrives as a posted task).
    void Quit() override {
        // With no modal loop running, the next RunModal returns -1 at once instead.
        if (m_modalLoops.empty()) {
            m_quitPending = true;
            return;
        }
        // Ends the innermost loop; RunModal then ends each enclosing one in turn.
        m_quitting = true;
        m_modalLoops.back()->exit(-1);
    }

    int RunModal(QEventLoop& loop) {
        if (m_quitPending) {
            m_quitPending = false;
            return -1;
        }
        m_modalLoops.push_back(&loop);
        const int code = loop.exec(QEventLoop::DialogExec);
        m_modalLoops.pop_back();
        if (!m_quitting)
            return code;
        // Once the outermost loop has ended the quit is spent, so later modal loops run normally.
        if (m_modalLoops.empty())
            m_quitting = false;
        else
            m_modalLoops.back()->exit(-1);
        return -1;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != kDrainEvent)
            return QObject::event(e);
        std::unique_lock lock(m_mutex);
        // An item queued while a task runs is taken by this same loop; the extra event it posts
        // then finds the queue empty.
        m_drainPosted = false;
        while (!m_queue.empty()) {
            Item* item = m_queue.front();
            m_queue.pop_front();
            // The mutex is free while the task runs, so the task may itself post or send to this
            // thread without deadlock.
            lock.unlock();
            item->task(item->context);
            lock.lock();
            if (item->blocking) {
                item->done = true;
                m_doneSignal.notify_all();
            } else {
                delete item;
            }
        }
        return true;
    }

private:
    struct Item {
        void (*task)(void*);
        void* context;
        bool blocking;
        bool done;
    };

    // Called with the mutex held.
    bool Enqueue(Item* item) {
        if (!m_open)
            return false;
        m_queue.push_back(item);
        // One drain event in flight at a time takes every item queued before it runs.
        if (!m_drainPosted) {
            m_drainPosted = true;
            QCoreApplication::postEvent(this, new QEvent(kDrainEvent));
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_doneSignal;
    std::deque<Item*> m_queue;
    bool m_open = false;
    bool m_drainPosted = false;

    // User-interface thread only.
    std::vector<QEventLoop*> m_modalLoops;
    bool m_quitting = false;
    bool m_quitPending = false;
};

// Lives for the whole process: window handles keep a pointer to it.
UiLoop& Loop() {
    // Never deleted, so it outlives every handle still pointing to it at exit.
    static UiLoop* loop = new UiLoop;
    return *loop;
}

} // namespace

void StartUiThread() {
    // Its drain events are then handled on this thread, and OnUiThread compares against it.
    Loop().moveToThread(QThread::currentThread());
    Loop().Open();
    SetCurrentThreadLoop(&Loop());
}

void StopUiThread() {
    Loop().Close();
    SetCurrentThreadLoop(nullptr);
}

bool OnUiThread() {
    return QThread::currentThread() == Loop().thread();
}

void RunOnUiThread(const std::function<void()>& work) {
    // The function outlives the call because RunAndWait returns only after the task ran or was
    // dropped.
    Loop().RunAndWait([](void* w) { (*static_cast<const std::function<void()>*>(w))(); },
                      const_cast<std::function<void()>*>(&work));
}

void RunEventsUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void WakeUiThread() {
    // An empty queued call wakes the event loop's wait, so processEvents returns and the condition
    // is checked again.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

int RunModalLoop(QEventLoop& loop) {
    return Loop().RunModal(loop);
}

} // namespace platform::qt
