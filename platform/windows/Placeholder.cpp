// Placeholder USER32 until the GTK implementation lands: offscreen windows only.
#include "NativeWindow.h"
#include "Testing.h"

#include <map>
#include <memory>
#include <string>

namespace {
struct OffscreenWindow {
    unsigned width, height;
    std::wstring title;
};
std::map<HWND, std::unique_ptr<OffscreenWindow>> windows;
OffscreenWindow* Find(HWND hwnd) {
    auto it = windows.find(hwnd);
    return it == windows.end() ? nullptr : it->second.get();
}
} // namespace

HWND rova::user32::CreateOffscreenWindow(unsigned w, unsigned h) {
    auto window = std::make_unique<OffscreenWindow>(OffscreenWindow{w, h, L""});
    HWND hwnd = reinterpret_cast<HWND>(window.get());
    windows[hwnd] = std::move(window);
    return hwnd;
}
bool rova::user32::GetNativeWindow(HWND hwnd, NativeWindow* native) {
    OffscreenWindow* w = Find(hwnd);
    if (!w || !native)
        return false;
    *native = NativeWindow{nullptr, 0, w->width, w->height};
    return true;
}
const wchar_t* rova::user32::GetOffscreenWindowTitle(HWND hwnd) {
    OffscreenWindow* w = Find(hwnd);
    return w ? w->title.c_str() : nullptr;
}
BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR text) {
    OffscreenWindow* w = Find(hWnd);
    if (!w)
        return FALSE;
    w->title = text ? text : L"";
    return TRUE;
}
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT rect) {
    OffscreenWindow* w = Find(hWnd);
    if (!w || !rect)
        return FALSE;
    *rect = RECT{0, 0, static_cast<LONG>(w->width), static_cast<LONG>(w->height)};
    return TRUE;
}
namespace {
rova::user32::MessageBoxHook messageBoxHook = nullptr;
}
void rova::user32::SetMessageBoxHook(MessageBoxHook hook) { messageBoxHook = hook; }
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return messageBoxHook ? messageBoxHook(owner, text, caption, type) : IDOK;
}
