#include "electrical/FromFunctionsForPETSCQN.h"

#include <limits>

#include "electrical/LocalCallbackSupport.h"
#include "electrical/QNFDClass.h"

namespace {

constexpr char kUnit[] = "FromFunctionsForPETSCQN";

template <typename Step>
bool Guarded(QNFDClass& model, Step step) {
  return GuardedModelStep(model, step, "internal: unknown failure in the quasi-neutral model");
}

void SetView(QNFDClass& model, void* x, bool twoD) {
  if (twoD) model.Solution2D = static_cast<const QNPair* const*>(x);
  else model.Solution1D = static_cast<const QNPair*>(x);
}

bool Begin(QNFDClass& model, void* x, bool twoD) {
  SetView(model, x, twoD);
  return Guarded(model, [&] { model.UpdateState(); });
}

bool Node(QNFDClass& model, PetscInt i, PetscInt j, bool jacobian) {
  if (Guarded(model, [&] {
        model.Messages.Merge(model.EvaluateNode(static_cast<int32_t>(i), static_cast<int32_t>(j), 0, jacobian));
      }))
    return true;
  // The partial sums of a stopped pass (a NaN among them, perhaps) must not outlive it.
  Guarded(model, [&] { model.UpdateState(); });
  return false;
}

// A pass the model stops (its messages hold why) hands PETSc a NaN residual instead of an error
// code: an error code leaves PETSc's local work vectors checked out and the solver's objects
// with references that are never released; a NaN norm ends the solve as diverged, and the
// drive reports the model's messages.
PetscErrorCode Residual(DMDALocalInfo* info, void* x, void* f, void* context, bool twoD) {
  auto& model = *static_cast<QNFDClass*>(context);
  const PetscInt ys = twoD ? info->ys : 0, ym = twoD ? info->ym : 1;
  bool stopped = !Begin(model, x, twoD);
  for (PetscInt j = ys; j < ys + ym; ++j)
    for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
      QNPair& out = twoD ? static_cast<QNPair**>(f)[j][i] : static_cast<QNPair*>(f)[i];
      if (!stopped && !Node(model, i, j, false)) stopped = true;
      out.PhiN = stopped ? std::numeric_limits<double>::quiet_NaN() : model.ResidualN;
      out.PhiP = stopped ? std::numeric_limits<double>::quiet_NaN() : model.ResidualP;
    }
  return 0;
}

PetscErrorCode Jacobian(DMDALocalInfo* info, void* x, Mat P, void* context, bool twoD, const char* name) {
  auto& model = *static_cast<QNFDClass*>(context);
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
      // Listed nodes: (j-1), (i-1), the node, (i+1), (j+1); -1 marks the node itself.
      struct Column {
        PetscInt i, j;
        int direction;
      };
      Column listed[5];
      int count = 0;
      if (twoD && j > 0) listed[count++] = {i, j - 1, 2};
      if (i > 0) listed[count++] = {i - 1, j, 0};
      listed[count++] = {i, j, -1};
      if (i + 1 < info->mx) listed[count++] = {i + 1, j, 1};
      if (twoD && j + 1 < info->my) listed[count++] = {i, j + 1, 3};
      MatStencil columns[10];
      PetscScalar values[10];
      for (int c = 0; c < 2; ++c) {
        MatStencil row{};
        row.i = i;
        row.j = twoD ? j : 0;
        row.c = c;
        int n = 0;
        for (int k = 0; k < count; ++k) {
          const Column& col = listed[k];
          const size_t d = static_cast<size_t>(col.direction < 0 ? 0 : col.direction);
          for (int component = 0; component < 2; ++component) {
            columns[n] = MatStencil{};
            columns[n].i = col.i;
            columns[n].j = twoD ? col.j : 0;
            columns[n].c = component;
            double value = 0.0;
            if (col.direction < 0) {
              value = c == 0 ? (component == 0 ? model.dResidualN_dPhiN : model.dResidualN_dPhiP)
                             : (component == 0 ? model.dResidualP_dPhiN : model.dResidualP_dPhiP);
            } else {
              value = c == 0 ? (component == 0 ? model.dResidualN_dPhiNDir[d] : model.dResidualN_dPhiPDir[d])
                             : (component == 0 ? model.dResidualP_dPhiNDir[d] : model.dResidualP_dPhiPDir[d]);
            }
            values[n++] = value;
          }
        }
        const PetscErrorCode code = MatSetValuesStencil(P, 1, &row, n, columns, values, INSERT_VALUES);
        if (code != 0) return PetscError(PETSC_COMM_SELF, __LINE__, name, kUnit, code, PETSC_ERROR_REPEAT, " ");
      }
    }
  return FinishJacobian(P, name, kUnit);
}

}  // namespace

PetscErrorCode FormFunctionLocalQN1D(DMDALocalInfo* info, void* x, void* f, void* context) {
  return Residual(info, x, f, context, false);
}

PetscErrorCode FormFunctionLocalQN2D(DMDALocalInfo* info, void* x, void* f, void* context) {
  return Residual(info, x, f, context, true);
}

PetscErrorCode FormJacobianLocalQN1D(DMDALocalInfo* info, void* x, Mat /*A*/, Mat P, void* context) {
  return Jacobian(info, x, P, context, false, "FormJacobianLocalQN1D");
}

PetscErrorCode FormJacobianLocalQN2D(DMDALocalInfo* info, void* x, Mat /*A*/, Mat P, void* context) {
  return Jacobian(info, x, P, context, true, "FormJacobianLocalQN2D");
}
