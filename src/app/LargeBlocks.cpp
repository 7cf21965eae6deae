/*
 * Sets glibc's mmap threshold to 1 << 20, 1,048,576 bytes, which also stops its automatic
 * adjustment.
 */
#include "app/LargeBlocks.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tamsel {

void returnLargeBlocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace tamsel
