// The out-of-line half of ForgetValue for compilers without GNU inline assembly.
#include "ComputeBarrier.h"

#if !defined(__GNUC__) && !defined(__clang__)
__declspec(noinline) void ForgetValueAt(void*) {}
#endif
