// Keyboard translation of the windows layer: GDK key values to virtual-key codes, the character a
// key-down yields, and the lParam bits of key messages. No keyboard state is kept here.
#pragma once

#include <windows.h>

namespace rova::user32 {

// keyval is the event's key value (Shift and Num Lock applied), baseKeyval the same physical key at
// level 0 (no modifier), which names the key the way a virtual-key code does. 0: no virtual key.
unsigned VirtualKeyFromKeyvals(unsigned keyval, unsigned baseKeyval);

// The character of a key-down as WM_CHAR carries it, 0 when the key yields none. With Control held,
// letters and @[\]^_ give the control characters 1 to 31 and other keys give none.
unsigned CharacterFromKey(unsigned keyval, bool control);

// Alt held, or F10: the key goes as WM_SYSKEYDOWN/WM_SYSKEYUP.
bool IsSystemKey(unsigned virtualKey, bool alt);

// Repeat count 1, scan code (here the X key code) in bits 16-23, Alt in bit 29, the previous key
// state in bit 30 and the transition (key up) in bit 31.
LPARAM KeyMessageLParam(unsigned scanCode, bool alt, bool wasDown, bool keyUp);

} // namespace rova::user32
