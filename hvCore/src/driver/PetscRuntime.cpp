// The PETSc linked into the program: its start with the one-process MPI defaults and the
// silent error printer, its finish, the Newton monitor and the TAO fitter.
#include "driver/PetscRuntime.h"

#include <petscsys.h>

#include "driver/CoreProgram.h"
#include "foundation/petsc/NLSQpetscClass.h"
#include "foundation/petsc/PetscStartup.h"

int SilentPetscErrorPrintf(const char[], ...) { return 0; }

void StartPetsc(int& argumentCount, char**& arguments) {
  PetscErrorPrintf = SilentPetscErrorPrintf;
  SetOneProcessMpiDefaults();
  PetscInitialize(&argumentCount, &arguments, nullptr, "");
}

void FinishPetsc() { PetscFinalize(); }

const PetscRuntime& LinkedPetsc() {
  static const PetscRuntime runtime = {
      StartPetsc,
      FinishPetsc,
      LeaveIsolatedSingleton,
      [] { PetscOptionsSetValue(nullptr, "-snes_monitor", nullptr); },
      []() -> std::unique_ptr<NLSQBaseClass> { return std::make_unique<NLSQpetscClass>(); },
  };
  return runtime;
}

int RunCoreProgram(int argumentCount, char** arguments, const EngineFactory& makeEngine) {
  return RunCoreProgram(argumentCount, arguments, makeEngine, LinkedPetsc());
}
