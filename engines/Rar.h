// RAR scan engine: lists the entries of a damaged RAR archive (the 1.5 to 4.x block format) from its
// file headers, passing over packed data without decoding it and resynchronising byte by byte after
// damage.
#pragma once

#include "EngineFrame.h"

class rar : public CWnd {
    DECLARE_DYNAMIC(rar)

public:
    rar();
    ~rar() override;

    // Returns 1 when the walk ran to its end or was stopped; 0 when the archive cannot be opened or is
    // empty, a buffer cannot be allocated, or a failure ended the scan.
    BOOL ScanArchive(CString path);

    HWND m_hWndNotify = nullptr;
    LONGLONG m_nRangeStart = 0;
    LONGLONG m_nRangeEnd = 0;

    DECLARE_MESSAGE_MAP()
};
