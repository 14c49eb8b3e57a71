// The Windows API subset that the program calls, for the Linux build. USER32 is implemented on GTK 3
// (platform/windows), KERNEL32 on POSIX clocks and stderr (platform/kernel).
#pragma once

#include "winbase.h"
#include "windef.h"
#include "winerror.h"
#include "winuser.h"

#ifndef RC_INVOKED
#include "unknwn.h"

// The program's entry point; the Linux start-up code of the windows layer calls it.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, PWSTR pCmdLine, int nCmdShow);
#endif
