#pragma once
// PETSc's local residual and Jacobian callbacks of the resistive bulk model on one- and
// two-dimensional grids (DMDA index i along z, j along x; one unknown per node, the
// potential). They are thin: hand the local solution to the model, update its state once,
// let it evaluate every owned node and copy the results. A model error returns -1; a failing
// PETSc call is passed to PetscError. The model (ResFDClass) is the context.
#include <petscdmda.h>

PetscErrorCode FormFunctionLocalRes1D(DMDALocalInfo* info, void* x, void* f, void* context);
PetscErrorCode FormFunctionLocalRes2D(DMDALocalInfo* info, void* x, void* f, void* context);
PetscErrorCode FormJacobianLocalRes1D(DMDALocalInfo* info, void* x, Mat A, Mat P, void* context);
PetscErrorCode FormJacobianLocalRes2D(DMDALocalInfo* info, void* x, Mat A, Mat P, void* context);
