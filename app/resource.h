// Resource identifiers of the program, shared by the resource script and the code.
#pragma once

#define IDS_TITLE 103
#define IDS_CLASS 109
#define IDR_MAINMENU 109
#define IDR_ACCELERATORS 109
#define IDD_ABOUT 103
#define IDI_LARGE 107
#define IDI_SMALL 108
#define IDM_ABOUT 104
#define IDM_EXIT 105

// Controls without an id of their own (the SDK's resource headers define it, not every windows.h).
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
