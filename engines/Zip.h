// ZIP scan engine: lists the entries of a damaged ZIP archive from its local headers alone.
#pragma once

#include "EngineFrame.h"

class Zip : public CWnd {
    DECLARE_DYNAMIC(Zip)

public:
    Zip();
    ~Zip() override;

    // Returns 1 when the header pass ran to its end or was stopped with at least one header recorded;
    // 0 when the archive cannot be opened or is empty, no local header was found, or a failure ended it.
    BOOL ScanArchive(const CString& path);

    CFile m_file;
    CArray<LONGLONG> m_arrHeaderOffsets;
    HWND m_hWndNotify = nullptr;
    LONGLONG m_nRangeStart = 0;
    LONGLONG m_nRangeEnd = 0;

    DECLARE_MESSAGE_MAP()

private:
    BOOL Scan(const CString& path);
    void ChunkPass(LONGLONG start, LONGLONG end, LONGLONG length, LONGLONG wholeChunks, unsigned char* buffer);
    void RemainderPass(LONGLONG end, LONGLONG length);
    void HeaderPass(LONGLONG length);
    bool StepTo(LONGLONG from, LONGLONG to, LONGLONG length, LONGLONG* stoppedAt);
};
