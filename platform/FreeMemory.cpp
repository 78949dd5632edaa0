#include "platform/FreeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void boundFreeMemoryKept()
{
#if defined(__GLIBC__)
    // Either setting also ends glibc's rising of both thresholds.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(MmapThresholdBytes));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(TrimThresholdBytes));
#endif
}

void returnFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace platform
