// The machine-wide name that marks a running instance of the program. The guard takes it before the
// application object is built and keeps it for the whole life of the process; the kernel lets go of
// it when the process ends, also by a crash.
#pragma once

#include "platform/core/Platform.h"

constexpr wchar_t kInstanceMutexName[] = L"Global\\{WENDMOOR}";

class CSingleInstanceGuard {
public:
    // A null name gives a guard that never meets another instance (for tests of the start).
    explicit CSingleInstanceGuard(LPCWSTR mutexName = kInstanceMutexName);
    ~CSingleInstanceGuard();
    CSingleInstanceGuard(const CSingleInstanceGuard&) = delete;
    CSingleInstanceGuard& operator=(const CSingleInstanceGuard&) = delete;

    DWORD m_dwLastError; // ERROR_ALREADY_EXISTS when another instance held the name
    HANDLE m_hMutex;     // null when the creation failed and after it has been closed
};

// Defined with the application object, before it, so that it is built first and destroyed last.
extern CSingleInstanceGuard g_SingleInstanceGuard;
