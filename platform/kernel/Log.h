// The platform layer's one log: every line it writes on stderr starts with "rova: ", as the program's
// own lines do. First is the once-only check for what may repeat on a hot path (a refused call per
// draw, on any thread): after the first time it is a few atomic loads, with no lock and no string.
// Not a logging framework: no levels, no file, no buffering of our own.
#pragma once

#include <string>

namespace rova::log {

// One line on stderr: "rova: " and the formatted text.
void Line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True the first time it is called with `key`, compared by address (a string literal, a call site's
// static), false afterwards. Lock-free; safe from any thread.
bool First(const void* key);

// True the first time it is called with this text: for texts built at run time, on rare paths (it
// takes a lock and looks the text up).
bool FirstText(const std::string& text);

} // namespace rova::log
