// Ends the process after a failed set-up step; the message names the object that is missing.
#include "SetupFailure.h"

#include <cstdio>
#include <cstdlib>

void ExitOnSetupFailure(const char* message) {
    std::fprintf(stderr, "rova: %s\n", message);
    std::exit(1);
}
