#include "foundation/BlasThreads.h"

#include <cblas.h>

#include <mutex>

void UseSingleThreadedBlas() {
  // PETSc's dot products and norms of a few 10^4 entries cross OpenBLAS's threading threshold;
  // on a busy machine the woken threads then cost more than the product itself.
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}
