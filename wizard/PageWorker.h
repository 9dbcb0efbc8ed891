// The worker thread of a page (a scan, a folder search, an adding of files, a save).
//
// A confirmed Stop clears the busy flag at once, but the worker may still be inside a long step (a
// folder decode, a folder enumeration, a notice). The page's refusals therefore hold while the worker
// lives, not only while the flag is set; a new worker never starts while the old one runs; and the
// page waits for its worker, keeping the windows answering, before the page goes away.
#pragma once

#include "platform/core/Types.h"

#include <atomic>
#include <thread>

class CPageWorker {
public:
    CPageWorker() = default;
    ~CPageWorker();
    CPageWorker(const CPageWorker&) = delete;
    CPageWorker& operator=(const CPageWorker&) = delete;

    // Starts proc(param) on a thread of its own; false, and nothing started, while the previous
    // worker still runs or when no thread can be made.
    bool Start(UINT (*proc)(void*), void* param);
    bool IsRunning() const { return m_running.load(); }
    // Waits for the worker to end, handling the messages it sends to the windows meanwhile. Called on
    // the user-interface thread.
    void Wait();

private:
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
