// Layer-side test hooks of the windows layer. The program never includes this header.
#pragma once

#include <windows.h>

namespace rova::user32 {

// While a hook is set, MessageBoxW calls it instead of showing a dialog and returns its result.
using MessageBoxHook = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, unsigned type);
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace rova::user32
