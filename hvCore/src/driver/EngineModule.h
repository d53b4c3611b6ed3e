#pragma once
// The entry of hvcore's engine library: the simulation engine with the electrical solvers and
// PETSc, which hvcore loads from beside itself only when a run needs PETSc.
#include "driver/PetscRuntime.h"
#include "driver/hvSingleSimBaseClass.h"

struct EngineModule {
  PetscRuntime petsc;
  hvSingleSimBaseClass* (*makeEngine)();  // a new engine, owned by the caller
};

inline constexpr char kEngineModuleFile[] = "libhvcore_engine.so";
inline constexpr char kEngineModuleEntry[] = "HvcoreEngineModule";
// Beside the engine library: the libraries it needs, one a line, in the order to load them.
inline constexpr char kEngineLibraryOrderFile[] = "libhvcore_engine.order";

extern "C" const EngineModule* HvcoreEngineModule();
