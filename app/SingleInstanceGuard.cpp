/*
 * Opens the named mutex on construction, keeping the error that tells whether it already existed,
 * and closes it on destruction.
 */
#include "SingleInstanceGuard.h"

CSingleInstanceGuard::CSingleInstanceGuard(LPCWSTR mutexName)
    : m_dwLastError(0), m_hMutex(CreateMutexW(nullptr, FALSE, mutexName)) {
    m_dwLastError = GetLastError();
}

CSingleInstanceGuard::~CSingleInstanceGuard() {
    if (m_hMutex) {
        CloseHandle(m_hMutex);
        m_hMutex = nullptr;
    }
}
