// The one way set-up failures end the program: a line on stderr and a non-zero exit code. Used where
// no later step could work without the missing object (device, swap chain, views, vertex shader).
#pragma once

[[noreturn]] void ExitOnSetupFailure(const char* message);
