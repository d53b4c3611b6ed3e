// Starts and finishes PETSc the way hvcore does, with the one-process Open MPI settings,
// and nothing else; exit code 0 when both calls succeed, 1 otherwise.
#include <petscsys.h>

#include "foundation/petsc/PetscStartup.h"

int main(int argumentCount, char** arguments) {
  SetOneProcessMpiDefaults();
  if (PetscInitialize(&argumentCount, &arguments, nullptr, "") != 0) return 1;
  return PetscFinalize() == 0 ? 0 : 1;
}
