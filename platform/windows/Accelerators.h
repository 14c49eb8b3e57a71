// Accelerator matching: which command, if any, a key or character message gives under a table.
// Pure; TranslateAcceleratorW feeds it the modifier state of the message being handled.
#pragma once

#include "Resources.h"

#include <windows.h>

#include <optional>
#include <span>

namespace rova::user32 {

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

// Virtual-key entries (FVIRTKEY) match WM_KEYDOWN/WM_SYSKEYDOWN by key code and exact Shift, Control
// and Alt. Character entries match WM_CHAR/WM_SYSCHAR by character; their FALT must agree with Alt
// (WM_SYSCHAR), while Shift and Control are already part of the character and are not compared.
std::optional<std::uint16_t> MatchAccelerator(std::span<const Accelerator> table, UINT message, WPARAM wParam,
                                              KeyModifiers modifiers);

} // namespace rova::user32
