#include "lib/core/NHeap.h"

// Defines __GLIBC__ where the C library is glibc.
#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace NJIX::NHeap {

void ReturnFreed()
{
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}
