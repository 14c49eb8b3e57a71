// The program's entry point: window class, main window, message loop, window procedure and the
// About dialog. Frames are drawn from the loop whenever no message waits.
#include "../loop/GameLoop.h"
#include "resource.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int MaxLoadString = 100;
constexpr int MainWindowWidth = 1024; // outer size: frame, caption and menu included
constexpr int MainWindowHeight = 1024;
// Window creation failed: reported as a failure (not as the 0 of a normal close).
constexpr int ExitWindowCreationFailed = 1;

} // namespace

HINSTANCE appInstance;
HWND mainWindow;
WCHAR windowTitle[MaxLoadString];
WCHAR windowClassName[MaxLoadString];

LRESULT CALLBACK MainWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

ATOM RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(WNDCLASSEXW);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_LARGE));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_MAINMENU);
    windowClass.lpszClassName = windowClassName;
    windowClass.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_SMALL));
    return RegisterClassExW(&windowClass);
}

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
    appInstance = instance;
    mainWindow = CreateWindowExW(0, windowClassName, windowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                                 MainWindowWidth, MainWindowHeight, nullptr, nullptr, instance, nullptr);
    if (!mainWindow)
        return false;
    gameLoop.Initialize(mainWindow); // before the first show: the swap chain takes the client size now
    ShowWindow(mainWindow, showCommand);
    UpdateWindow(mainWindow);
    return true;
}

// Handles every waiting message before each frame; a frame whenever the queue is empty.
int RunMessageLoop(HACCEL accelerators) {
    MSG msg{};
    for (;;) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                break;
            if (!TranslateAcceleratorW(msg.hwnd, accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        } else {
            gameLoop.Tick(mainWindow);
            gameLoop.Render();
        }
    }
    return static_cast<int>(msg.wParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, PWSTR, int nCmdShow) {
    LoadStringW(hInstance, IDS_TITLE, windowTitle, MaxLoadString);
    LoadStringW(hInstance, IDS_CLASS, windowClassName, MaxLoadString);
    RegisterMainWindowClass(hInstance);
    if (!CreateMainWindow(hInstance, nCmdShow))
        return ExitWindowCreationFailed;
    HACCEL accelerators = LoadAcceleratorsW(hInstance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    const char* tracePath = std::getenv("ROVA_TRACE"); // a frame timeline, written at the end
    if (tracePath != nullptr && *tracePath != '\0')
        gameLoop.StartTrace(tracePath);
    const int exitCode = RunMessageLoop(accelerators);
    gameLoop.FinishTrace(); // a failure is one stderr line; the exit code stays
    return exitCode;
}

LRESULT CALLBACK MainWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hWnd, &paint); // nothing to draw: frames come from the message loop
        EndPaint(hWnd, &paint);
        return 0;
    }
    case WM_KEYDOWN:
        gameLoop.OnKeyDown(wParam);
        return 0;
    case WM_CHAR:
        gameLoop.OnChar(static_cast<std::uint16_t>(wParam & 0xFFFF));
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDM_ABOUT:
            DialogBoxParamW(appInstance, MAKEINTRESOURCEW(IDD_ABOUT), hWnd, AboutDialogProc, 0);
            return 0;
        case IDM_EXIT:
            DestroyWindow(hWnd);
            return 0;
        default:
            return DefWindowProcW(hWnd, message, wParam, lParam);
        }
    default:
        return DefWindowProcW(hWnd, message, wParam, lParam);
    }
}

INT_PTR CALLBACK AboutDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, LOWORD(wParam));
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}
