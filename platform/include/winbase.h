// KERNEL32 as far as the program uses it: the performance counter, debugger output, module handle.
#pragma once

#include "windef.h"

#ifndef RC_INVOKED
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
#endif
