#pragma once
// The main of a benchmark program whose cases use PETSc: PETSc started once for the process
// as hvcore starts it, the benchmarks run, then what the cases built is released before PETSc
// finishes (PETSc objects must not outlive it).
#include <benchmark/benchmark.h>
#include <petscsys.h>

#include <functional>

#include "foundation/petsc/PetscStartup.h"

inline int RunBenchmarksUnderPetsc(int argc, char** argv, const std::function<void()>& releaseCases) {
  SetOneProcessMpiDefaults();
  if (PetscInitializeNoArguments() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  releaseCases();
  PetscFinalize();
  return 0;
}
