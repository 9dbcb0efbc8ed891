// The framework's exception classes. They are thrown by value and caught by the catch-alls around
// every engine call and worker step.
#pragma once

#include <exception>

class CException : public std::exception {
public:
    const char* what() const noexcept override { return "framework exception"; }
};

class CMemoryException : public CException {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

class CFileException : public CException {
public:
    enum Cause { none, genericException, fileNotFound, badPath, accessDenied, invalidFile, badSeek, hardIO, endOfFile, diskFull };

    CFileException() = default;
    explicit CFileException(Cause cause, int osError = 0) : m_cause(cause), m_lOsError(osError) {}
    const char* what() const noexcept override { return "file exception"; }

    Cause m_cause = none;
    int m_lOsError = 0;
};
