// The windows layer's connection to the X server through GTK: start-up (called by main before
// wWinMain), the non-blocking event pump behind PeekMessageW, and the reason start-up failed.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace rova::user32 {

// XInitThreads (the Vulkan swap chain presents through the same display), GTK on its X11 backend
// only. A failure is kept, not reported: the first CreateWindowExW reports it, and windows that need
// no display (offscreen) go on working.
void InitializeDisplay(int* argc, char*** argv);
bool DisplayReady();
// "cannot open display ...: reason", when InitializeDisplay failed or never ran.
std::string DisplayFailure();

// Runs what GTK has pending, a bounded number of dispatches, without waiting.
void PumpDisplayEvents();
// Gives a key event back to GTK's handling, past the layer's own key handler.
void RedeliverKeyEvent(GdkEvent* event);
bool RedeliveringKeyEvent();

} // namespace rova::user32
