// Key translation: virtual-key codes from GDK key values, the characters of key-downs, key lParams.
#include "Keyboard.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

using namespace rova::user32;

namespace {

TEST(Keyboard, VirtualKeys) {
    struct Case {
        unsigned keyval, baseKeyval, virtualKey;
        const char* what;
    };
    const Case cases[] = {
        {GDK_KEY_F1, GDK_KEY_F1, VK_F1, "F1"},
        {GDK_KEY_F2, GDK_KEY_F2, VK_F2, "F2"},
        {GDK_KEY_F3, GDK_KEY_F3, VK_F3, "F3"},
        {GDK_KEY_F10, GDK_KEY_F10, VK_F10, "F10"},
        {GDK_KEY_F12, GDK_KEY_F12, VK_F12, "F12"},
        {GDK_KEY_Up, GDK_KEY_Up, VK_UP, "Up"},
        {GDK_KEY_Down, GDK_KEY_Down, VK_DOWN, "Down"},
        {GDK_KEY_Left, GDK_KEY_Left, VK_LEFT, "Left"},
        {GDK_KEY_Right, GDK_KEY_Right, VK_RIGHT, "Right"},
        {GDK_KEY_a, GDK_KEY_a, 'A', "a"},
        {GDK_KEY_Z, GDK_KEY_z, 'Z', "Shift+z"},
        {GDK_KEY_exclam, GDK_KEY_1, '1', "Shift+1 is still the 1 key"},
        {GDK_KEY_0, GDK_KEY_0, '0', "0"},
        {GDK_KEY_plus, GDK_KEY_equal, VK_OEM_PLUS, "Shift+= on US"},
        {GDK_KEY_minus, GDK_KEY_minus, VK_OEM_MINUS, "-"},
        {GDK_KEY_question, GDK_KEY_slash, VK_OEM_2, "Shift+/ on US"},
        {GDK_KEY_KP_Add, GDK_KEY_KP_Add, VK_ADD, "keypad +"},
        {GDK_KEY_KP_Subtract, GDK_KEY_KP_Subtract, VK_SUBTRACT, "keypad -"},
        {GDK_KEY_KP_7, GDK_KEY_KP_Home, VK_NUMPAD7, "keypad 7 with Num Lock"},
        {GDK_KEY_KP_Home, GDK_KEY_KP_Home, VK_HOME, "keypad 7 without Num Lock"},
        {GDK_KEY_KP_Enter, GDK_KEY_KP_Enter, VK_RETURN, "keypad Enter"},
        {GDK_KEY_Return, GDK_KEY_Return, VK_RETURN, "Enter"},
        {GDK_KEY_Escape, GDK_KEY_Escape, VK_ESCAPE, "Esc"},
        {GDK_KEY_ISO_Left_Tab, GDK_KEY_Tab, VK_TAB, "Shift+Tab"},
        {GDK_KEY_Alt_L, GDK_KEY_Alt_L, VK_MENU, "Alt"},
        {GDK_KEY_Shift_R, GDK_KEY_Shift_R, VK_SHIFT, "Shift"},
        {GDK_KEY_Control_L, GDK_KEY_Control_L, VK_CONTROL, "Control"},
        {GDK_KEY_Multi_key, GDK_KEY_Multi_key, 0, "a key without a virtual key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromKeyvals(c.keyval, c.baseKeyval), c.virtualKey) << c.what;
}

TEST(Keyboard, CharactersOfKeyDowns) {
    struct Case {
        unsigned keyval;
        bool control;
        unsigned character;
        const char* what;
    };
    const Case cases[] = {
        {GDK_KEY_plus, false, '+', "typed +"},
        {GDK_KEY_KP_Add, false, '+', "keypad + gives the same character"},
        {GDK_KEY_minus, false, '-', "typed -"},
        {GDK_KEY_KP_Subtract, false, '-', "keypad -"},
        {GDK_KEY_question, false, '?', "Shift+/ on US"},
        {GDK_KEY_slash, false, '/', "/"},
        {GDK_KEY_A, false, 'A', "Shift+a"},
        {GDK_KEY_Return, false, '\r', "Enter"},
        {GDK_KEY_Escape, false, 27, "Esc"},
        {GDK_KEY_BackSpace, false, 8, "Backspace"},
        {GDK_KEY_eacute, false, 0xE9, "a Latin-1 letter"},
        {GDK_KEY_F1, false, 0, "F1 yields no character"},
        {GDK_KEY_Up, false, 0, "Up yields no character"},
        {GDK_KEY_a, true, 1, "Ctrl+A"},
        {GDK_KEY_bracketleft, true, 27, "Ctrl+["},
        {GDK_KEY_plus, true, 0, "Ctrl+ + yields none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CharacterFromKey(c.keyval, c.control), c.character) << c.what;
}

TEST(Keyboard, SystemKeysAndLParamBits) {
    EXPECT_TRUE(IsSystemKey(VK_F10, false));
    EXPECT_TRUE(IsSystemKey(VK_F1, true));
    EXPECT_FALSE(IsSystemKey(VK_F1, false));
    EXPECT_EQ(KeyMessageLParam(0x41, false, false, false), LPARAM{0x00410001});
    EXPECT_EQ(KeyMessageLParam(0x41, false, true, false), LPARAM{0x40410001}) << "auto-repeat";
    EXPECT_EQ(KeyMessageLParam(0x141, true, false, false), LPARAM{0x20410001}) << "Alt; scan code masked";
    EXPECT_EQ(KeyMessageLParam(0x41, false, true, true), LPARAM{0xC0410001}) << "key up";
}

} // namespace
