// How many handles another process holds open. GetProcessHandleCount reports 0 under Wine, so
// this counts the process's entries in the system handle table instead.
#pragma once

#include <windows.h>

// -1 when the table cannot be read.
long openHandleCount(DWORD processId);
