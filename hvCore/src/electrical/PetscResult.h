#pragma once
// The one translation of a failing PETSc call outside the callbacks into the solvers' error
// text: HV_PETSC_TRY(call) returns "Petsc error" from the enclosing operation.
#include <petscsys.h>

#include "electrical/ESolverClass.h"
#include "foundation/MessageList.h"

#define HV_PETSC_TRY(call)                                          \
  do {                                                              \
    if ((call) != 0) return MessageListWithError(ElectricalTexts::kPetscError); \
  } while (false)
