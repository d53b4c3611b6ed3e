#pragma once
// The core runs one process on one core: OpenBLAS's own thread pool only competes with it.
// Every user of BLAS (the fitters, PETSc's vector kernels under the electrical solvers) calls
// this before its first BLAS operation.

// Limits OpenBLAS to the calling thread; the first call sets it, later calls do nothing.
void UseSingleThreadedBlas();
