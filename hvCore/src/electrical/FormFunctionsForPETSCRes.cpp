#include "electrical/FormFunctionsForPETSCRes.h"

#include <limits>

#include "electrical/LocalCallbackSupport.h"
#include "electrical/ResFDClass.h"

namespace {

constexpr char kUnit[] = "FormFunctionsForPETSCRes";

template <typename Step>
bool Guarded(ResFDClass& model, Step step) {
  return GuardedModelStep(model, step, "internal: unknown failure in the resistive model");
}

bool Begin(ResFDClass& model, void* x, bool twoD) {
  if (twoD) model.Solution2D = static_cast<const double* const*>(x);
  else model.Solution1D = static_cast<const double*>(x);
  return Guarded(model, [&] { model.UpdateState(); });
}

bool Node(ResFDClass& model, PetscInt i, PetscInt j, bool jacobian) {
  return Guarded(model, [&] {
    model.Messages.Merge(model.EvaluateNode(static_cast<int32_t>(i), static_cast<int32_t>(j), 0, jacobian));
  });
}

// A pass the model stops (its messages hold why) hands PETSc a NaN residual instead of an error
// code: an error code leaves PETSc's local work vectors checked out and the solver's objects
// with references that are never released; a NaN norm ends the solve as diverged, and the
// drive reports the model's messages.
PetscErrorCode Residual(DMDALocalInfo* info, void* x, void* f, void* context, bool twoD) {
  auto& model = *static_cast<ResFDClass*>(context);
  const PetscInt ys = twoD ? info->ys : 0, ym = twoD ? info->ym : 1;
  bool stopped = !Begin(model, x, twoD);
  for (PetscInt j = ys; j < ys + ym; ++j)
    for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
      if (!stopped && !Node(model, i, j, false)) stopped = true;
      (twoD ? static_cast<double**>(f)[j][i] : static_cast<double*>(f)[i]) =
          stopped ? std::numeric_limits<double>::quiet_NaN() : model.Residual;
    }
  return 0;
}

PetscErrorCode Jacobian(DMDALocalInfo* info, void* x, Mat P, void* context, bool twoD, const char* name) {
  auto& model = *static_cast<ResFDClass*>(context);
  // A stopped pass leaves the rest of the matrix unset and returns no error code (see Residual);
  // the model keeps its error, so the next residual pass is NaN and the solve ends.
  bool stopped = !Begin(model, x, twoD);
  const PetscInt ys = twoD ? info->ys : 0, ym = twoD ? info->ym : 1;
  for (PetscInt j = ys; j < ys + ym && !stopped; ++j)
    for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
      if (!Node(model, i, j, true)) {
        stopped = true;
        break;
      }
      MatStencil row{};
      row.i = i;
      row.j = twoD ? j : 0;
      MatStencil columns[5];
      PetscScalar values[5];
      int n = 0;
      auto add = [&](PetscInt ci, PetscInt cj, double value) {
        columns[n] = MatStencil{};
        columns[n].i = ci;
        columns[n].j = twoD ? cj : 0;
        values[n++] = value;
      };
      // Directions of the model: 0 = -z (i-1), 1 = +z (i+1), 2 = -x (j-1), 3 = +x (j+1).
      if (twoD && j > 0) add(i, j - 1, model.JacobianOffDiagonal[2]);
      if (i > 0) add(i - 1, j, model.JacobianOffDiagonal[0]);
      add(i, j, model.JacobianDiagonal);
      if (i + 1 < info->mx) add(i + 1, j, model.JacobianOffDiagonal[1]);
      if (twoD && j + 1 < info->my) add(i, j + 1, model.JacobianOffDiagonal[3]);
      const PetscErrorCode code = MatSetValuesStencil(P, 1, &row, n, columns, values, INSERT_VALUES);
      if (code != 0) return PetscError(PETSC_COMM_SELF, __LINE__, name, kUnit, code, PETSC_ERROR_REPEAT, " ");
    }
  return FinishJacobian(P, name, kUnit);
}

}  // namespace

PetscErrorCode FormFunctionLocalRes1D(DMDALocalInfo* info, void* x, void* f, void* context) {
  return Residual(info, x, f, context, false);
}

PetscErrorCode FormFunctionLocalRes2D(DMDALocalInfo* info, void* x, void* f, void* context) {
  return Residual(info, x, f, context, true);
}

PetscErrorCode FormJacobianLocalRes1D(DMDALocalInfo* info, void* x, Mat /*A*/, Mat P, void* context) {
  return Jacobian(info, x, P, context, false, "FormJacobianLocalRes1D");
}

PetscErrorCode FormJacobianLocalRes2D(DMDALocalInfo* info, void* x, Mat /*A*/, Mat P, void* context) {
  return Jacobian(info, x, P, context, true, "FormJacobianLocalRes2D");
}
