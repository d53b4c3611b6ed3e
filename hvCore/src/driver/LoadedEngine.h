#pragma once
// hvcore's engine and PETSc, both from the engine library beside the program, which is loaded
// at the first use of either: when a run starts PETSc after its setup (or before it, when
// PETSc options may be given). A library that cannot be loaded makes the run's first step
// on the engine fail with the reason.
#include <memory>

#include "driver/PetscRuntime.h"
#include "driver/hvSingleSimBaseClass.h"

// An engine that makes the library's engine at its first initialisation and hands every
// step to it.
std::unique_ptr<hvSingleSimBaseClass> MakeLoadedEngine();

// The library's PETSc; before the library could be loaded its functions do nothing.
const PetscRuntime& LoadedPetsc();
