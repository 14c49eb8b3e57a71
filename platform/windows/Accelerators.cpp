// Accelerator matching; the first matching entry of the table wins, as in the table's order.
#include "Accelerators.h"

namespace rova::user32 {

std::optional<std::uint16_t> MatchAccelerator(std::span<const Accelerator> table, UINT message, WPARAM wParam,
                                              KeyModifiers modifiers) {
    bool keyMessage = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    bool charMessage = message == WM_CHAR || message == WM_SYSCHAR;
    if (!keyMessage && !charMessage)
        return std::nullopt;
    bool alt = modifiers.alt || message == WM_SYSCHAR; // F10 is a system key without Alt
    for (const Accelerator& entry : table) {
        bool virtualKey = entry.flags & FVIRTKEY;
        if (virtualKey != keyMessage || entry.key != wParam)
            continue;
        if (bool(entry.flags & FALT) != alt)
            continue;
        if (virtualKey && (bool(entry.flags & FSHIFT) != modifiers.shift ||
                           bool(entry.flags & FCONTROL) != modifiers.control))
            continue;
        return entry.command;
    }
    return std::nullopt;
}

} // namespace rova::user32
