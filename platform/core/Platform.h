// Everything of the platform core in one include.
#pragma once

#include "CFile.h"
#include "CObject.h"
#include "CString.h"
#include "CWinApp.h"
#include "CWnd.h"
#include "Collections.h"
#include "Exceptions.h"
#include "FileSystem.h"
#include "Kernel.h"
#include "MessageBox.h"
#include "NativePath.h"
#include "Paths.h"
#include "Types.h"
