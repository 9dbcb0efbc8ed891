#include "Kernel.h"

#include "NativePath.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

struct MutexObject {
    int socket = -1; // bound to the name while this process holds it; -1 otherwise
};

} // namespace

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

HANDLE CreateMutexW(void*, BOOL, LPCWSTR name) {
    auto* mutex = new MutexObject;
    if (!name) {
        SetLastError(ERROR_SUCCESS);
        return mutex;
    }
    const std::string key = CString(name).ToUtf8();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract namespace: a leading zero byte, then the name; no file is ever created.
    if (key.size() + 1 > sizeof address.sun_path) {
        delete mutex;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::memcpy(address.sun_path + 1, key.data(), key.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + key.size());

    // Close-on-exec, so that a program started from here (the help viewer) never inherits the name.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        delete mutex;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        mutex->socket = fd;
        SetLastError(ERROR_SUCCESS);
        return mutex;
    }
    const int error = errno;
    ::close(fd);
    if (error == EADDRINUSE) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return mutex;
    }
    delete mutex;
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

BOOL CloseHandle(HANDLE handle) {
    auto* mutex = static_cast<MutexObject*>(handle);
    if (!mutex)
        return FALSE;
    if (mutex->socket >= 0)
        ::close(mutex->socket);
    delete mutex;
    return TRUE;
}

namespace platform {

CString ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer))
        return CString();
    return FromNativePath(std::string(buffer, static_cast<std::size_t>(n)));
}

} // namespace platform
