// The hand-off between threads that window messages need.
//
// A thread that runs a message loop registers it here. A message sent to a window from another thread
// runs on the window's thread, inside its loop, while the sender waits; with no loop registered for the
// window's thread the handler runs at once on the sender's thread.
#pragma once

namespace platform {

class MessageLoop {
public:
    virtual ~MessageLoop() = default;
    // Runs task(context) on the loop's thread and returns once it has run.
    virtual void RunAndWait(void (*task)(void*), void* context) = 0;
    // Queues task(context) for the loop's thread and returns at once; the loop deletes nothing.
    virtual void Post(void (*task)(void*), void* context) = 0;
    // Ends the loop's innermost run, as WM_QUIT does.
    virtual void Quit() = 0;
};

void SetCurrentThreadLoop(MessageLoop* loop);
MessageLoop* CurrentThreadLoop();

} // namespace platform
