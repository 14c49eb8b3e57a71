#include "Heap.h"

#include "Log.h"

#include <malloc.h>

void rova::kernel::SetHeapPolicy() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizer's allocator stands in for glibc's heap: there is no policy of glibc's to set.
#else
    // A fixed threshold also stops glibc's dynamic one, which a freed mapping of a few MB would set.
    if (mallopt(M_TRIM_THRESHOLD, static_cast<int>(heapTrimThreshold)) != 1 ||
        mallopt(M_TOP_PAD, static_cast<int>(heapTopPad)) != 1)
        rova::log::Line("could not set the heap's policy; frames may pay for faulting freed memory in again");
#endif
}
