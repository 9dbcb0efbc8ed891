// Kernel objects and facts about the process, by the names the program uses: handles, the calling
// thread's last-error code, the named mutex behind the single-instance guard, the executable's path.
#pragma once

#include "CString.h"

using HANDLE = void*;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

DWORD GetLastError();
void SetLastError(DWORD code);

// A named mutex stands for a machine-wide name: an abstract Unix socket bound to it, which the kernel
// releases when the process ends, however it ends. When another process holds the name, the result is
// still a handle and the last error is ERROR_ALREADY_EXISTS. A null name makes an unnamed mutex, which
// never clashes. Ownership is not modelled: only the name matters.
HANDLE CreateMutexW(void* securityAttributes, BOOL initialOwner, LPCWSTR name);
BOOL CloseHandle(HANDLE handle);

namespace platform {

// The running executable's full path, in native form; empty when it cannot be read.
CString ExecutablePath();

} // namespace platform
