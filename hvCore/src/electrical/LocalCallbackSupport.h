#pragma once
// What the local PETSc callbacks of the bulk models share: an evaluation step that lets no
// exception cross into PETSc, and the final assembly of a Jacobian.
#include <petscmat.h>

#include <exception>
#include <string>

// Runs an evaluation step of the model; an exception becomes an internal error of the model.
// True while the model has no error.
template <typename Model, typename Step>
bool GuardedModelStep(Model& model, Step step, const char* unknownFailure) {
  try {
    step();
  } catch (const std::exception& e) {
    model.Messages.AddError(std::string("internal: ") + e.what());
  } catch (...) {
    model.Messages.AddError(unknownFailure);
  }
  return !model.Messages.hasError;
}

// Assembles the preconditioner matrix and freezes its pattern, so a later pass that would add
// an entry outside it is an error.
inline PetscErrorCode FinishJacobian(Mat P, const char* name, const char* unit) {
  PetscErrorCode code = MatAssemblyBegin(P, MAT_FINAL_ASSEMBLY);
  if (code == 0) code = MatAssemblyEnd(P, MAT_FINAL_ASSEMBLY);
  if (code == 0) code = MatSetOption(P, MAT_NEW_NONZERO_LOCATION_ERR, PETSC_TRUE);
  if (code != 0) return PetscError(PETSC_COMM_SELF, __LINE__, name, unit, code, PETSC_ERROR_REPEAT, " ");
  return 0;
}
