#pragma once
// PETSc's local residual and Jacobian callbacks of the quasi-neutral bulk model on one- and
// two-dimensional grids (DMDA index i along z, j along x; two unknowns per node, phiN and
// phiP). They are thin: hand the local solution to the model, update its state once, let it
// evaluate every owned node and copy the results. A model error returns -1; a failing PETSc
// call is passed to PetscError. The model (QNFDClass) is the context.
#include <petscdmda.h>

PetscErrorCode FormFunctionLocalQN1D(DMDALocalInfo* info, void* x, void* f, void* context);
PetscErrorCode FormFunctionLocalQN2D(DMDALocalInfo* info, void* x, void* f, void* context);
PetscErrorCode FormJacobianLocalQN1D(DMDALocalInfo* info, void* x, Mat A, Mat P, void* context);
PetscErrorCode FormJacobianLocalQN2D(DMDALocalInfo* info, void* x, Mat A, Mat P, void* context);
