// Virtual-key codes follow the US layout's names for the punctuation keys (VK_OEM_*), which is what
// Windows reports for them on that layout; on other layouts the key's unshifted character decides.
#include "Keyboard.h"

#include <gdk/gdk.h>

namespace rova::user32 {
namespace {

unsigned KeypadVirtualKey(unsigned keyval) {
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return VK_NUMPAD0 + (keyval - GDK_KEY_KP_0);
    switch (keyval) {
    case GDK_KEY_KP_Add:
        return VK_ADD;
    case GDK_KEY_KP_Subtract:
        return VK_SUBTRACT;
    case GDK_KEY_KP_Multiply:
        return VK_MULTIPLY;
    case GDK_KEY_KP_Divide:
        return VK_DIVIDE;
    case GDK_KEY_KP_Decimal:
        return VK_DECIMAL;
    case GDK_KEY_KP_Separator:
        return VK_SEPARATOR;
    case GDK_KEY_KP_Enter:
        return VK_RETURN;
    case GDK_KEY_KP_Home:
        return VK_HOME;
    case GDK_KEY_KP_End:
        return VK_END;
    case GDK_KEY_KP_Left:
        return VK_LEFT;
    case GDK_KEY_KP_Right:
        return VK_RIGHT;
    case GDK_KEY_KP_Up:
        return VK_UP;
    case GDK_KEY_KP_Down:
        return VK_DOWN;
    case GDK_KEY_KP_Page_Up:
        return VK_PRIOR;
    case GDK_KEY_KP_Page_Down:
        return VK_NEXT;
    case GDK_KEY_KP_Insert:
        return VK_INSERT;
    case GDK_KEY_KP_Delete:
        return VK_DELETE;
    case GDK_KEY_KP_Begin:
        return VK_CLEAR;
    default:
        return 0;
    }
}

unsigned NamedVirtualKey(unsigned keyval) {
    switch (keyval) {
    case GDK_KEY_BackSpace:
        return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        return VK_TAB;
    case GDK_KEY_Return:
        return VK_RETURN;
    case GDK_KEY_Escape:
        return VK_ESCAPE;
    case GDK_KEY_space:
        return VK_SPACE;
    case GDK_KEY_Page_Up:
        return VK_PRIOR;
    case GDK_KEY_Page_Down:
        return VK_NEXT;
    case GDK_KEY_End:
        return VK_END;
    case GDK_KEY_Home:
        return VK_HOME;
    case GDK_KEY_Left:
        return VK_LEFT;
    case GDK_KEY_Up:
        return VK_UP;
    case GDK_KEY_Right:
        return VK_RIGHT;
    case GDK_KEY_Down:
        return VK_DOWN;
    case GDK_KEY_Insert:
        return VK_INSERT;
    case GDK_KEY_Delete:
        return VK_DELETE;
    case GDK_KEY_Pause:
        return VK_PAUSE;
    case GDK_KEY_Print:
        return VK_SNAPSHOT;
    case GDK_KEY_Caps_Lock:
        return VK_CAPITAL;
    case GDK_KEY_Num_Lock:
        return VK_NUMLOCK;
    case GDK_KEY_Scroll_Lock:
        return VK_SCROLL;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
        return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
        return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
        return VK_MENU;
    case GDK_KEY_Super_L:
        return VK_LWIN;
    case GDK_KEY_Super_R:
        return VK_RWIN;
    case GDK_KEY_Menu:
        return VK_APPS;
    case GDK_KEY_semicolon:
        return VK_OEM_1;
    case GDK_KEY_equal:
    case GDK_KEY_plus:
        return VK_OEM_PLUS;
    case GDK_KEY_comma:
        return VK_OEM_COMMA;
    case GDK_KEY_minus:
        return VK_OEM_MINUS;
    case GDK_KEY_period:
        return VK_OEM_PERIOD;
    case GDK_KEY_slash:
        return VK_OEM_2;
    case GDK_KEY_grave:
        return VK_OEM_3;
    case GDK_KEY_bracketleft:
        return VK_OEM_4;
    case GDK_KEY_backslash:
        return VK_OEM_5;
    case GDK_KEY_bracketright:
        return VK_OEM_6;
    case GDK_KEY_apostrophe:
        return VK_OEM_7;
    default:
        return 0;
    }
}

} // namespace

unsigned VirtualKeyFromKeyvals(unsigned keyval, unsigned baseKeyval) {
    if (unsigned keypad = KeypadVirtualKey(keyval))
        return keypad;
    if (baseKeyval >= GDK_KEY_a && baseKeyval <= GDK_KEY_z)
        return 'A' + (baseKeyval - GDK_KEY_a);
    if (baseKeyval >= GDK_KEY_A && baseKeyval <= GDK_KEY_Z)
        return baseKeyval;
    if (baseKeyval >= GDK_KEY_0 && baseKeyval <= GDK_KEY_9)
        return baseKeyval;
    if (baseKeyval >= GDK_KEY_F1 && baseKeyval <= GDK_KEY_F24)
        return VK_F1 + (baseKeyval - GDK_KEY_F1);
    return NamedVirtualKey(baseKeyval);
}

unsigned CharacterFromKey(unsigned keyval, bool control) {
    unsigned c = gdk_keyval_to_unicode(keyval);
    if (!control)
        return c;
    if ((c >= 'a' && c <= 'z') || (c >= '@' && c <= '_'))
        return c & 0x1F;
    return 0;
}

bool IsSystemKey(unsigned virtualKey, bool alt) {
    return alt || virtualKey == VK_F10;
}

LPARAM KeyMessageLParam(unsigned scanCode, bool alt, bool wasDown, bool keyUp) {
    auto bits = static_cast<std::uint32_t>(1 | ((scanCode & 0xFF) << 16));
    if (alt)
        bits |= 1u << 29;
    if (wasDown)
        bits |= 1u << 30;
    if (keyUp)
        bits |= 1u << 31;
    return static_cast<LPARAM>(bits);
}

} // namespace rova::user32
