// The framework's wait cursor: shown over the program's windows while the object lives. For a command
// that runs on the user-interface thread.
#pragma once

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
