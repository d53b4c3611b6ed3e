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

const QNPair& PointAt(void* x, PetscInt i, PetscInt j, bool twoD) {
  return twoD ? static_cast<const QNPair* const*>(x)[j][i] : static_cast<const QNPair*>(x)[i];
}

// The owned nodes in pass order: j, then i.
size_t OwnedIndex(const DMDALocalInfo* info, PetscInt i, PetscInt j, bool twoD) {
  const PetscInt row = twoD ? j - info->ys : 0;
  return static_cast<size_t>(row * info->xm + (i - info->xs));
}

// A pass the model stops (its messages hold why) hands PETSc a NaN residual instead of an error
// code: an error code leaves PETSc's local work vectors checked out and the solver's objects
// with references that are never released; a NaN norm ends the solve as diverged, and the
// drive reports the model's messages.
PetscErrorCode Residual(DMDALocalInfo* info, void* x, void* f, void* context, bool twoD) {
  auto& model = *static_cast<QNFDClass*>(context);
  const PetscInt ys = twoD ? info->ys : 0, ym = twoD ? info->ym : 1;
  const size_t nodes = static_cast<size_t>(info->xm * ym);
  model.KeptRowsValid = false;
  model.KeptRows.resize(nodes);
  model.KeptPoint.resize(nodes);
  bool stopped = !Begin(model, x, twoD);
  for (PetscInt j = ys; j < ys + ym; ++j)
    for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
      QNPair& out = twoD ? static_cast<QNPair**>(f)[j][i] : static_cast<QNPair*>(f)[i];
      if (!stopped && !Node(model, i, j, true)) stopped = true;
      out.PhiN = stopped ? std::numeric_limits<double>::quiet_NaN() : model.ResidualN;
      out.PhiP = stopped ? std::numeric_limits<double>::quiet_NaN() : model.ResidualP;
      if (stopped) continue;
      const size_t k = OwnedIndex(info, i, j, twoD);
      model.KeptPoint[k] = PointAt(x, i, j, twoD);
      model.KeptRows[k] = model.NodeRows();
    }
  model.KeptRowsValid = !stopped;
  model.KeptSolve = model.SnesSolveCount;
  return 0;
}

// True when the last residual pass of this solve was at x and kept every node's rows.
bool RowsKeptAt(const QNFDClass& model, const DMDALocalInfo* info, void* x, bool twoD) {
  const PetscInt ys = twoD ? info->ys : 0, ym = twoD ? info->ym : 1;
  if (!model.KeptRowsValid || model.KeptSolve != model.SnesSolveCount ||
      model.KeptPoint.size() != static_cast<size_t>(info->xm * ym))
    return false;
  for (PetscInt j = ys; j < ys + ym; ++j)
    for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
      const QNPair& a = PointAt(x, i, j, twoD);
      const QNPair& b = model.KeptPoint[OwnedIndex(info, i, j, twoD)];
      if (a.PhiN != b.PhiN || a.PhiP != b.PhiP) return false;
    }
  return true;
}

PetscErrorCode Jacobian(DMDALocalInfo* info, void* x, Mat P, void* context, bool twoD, const char* name) {
  auto& model = *static_cast<QNFDClass*>(context);
  // A stopped pass leaves the rest of the matrix unset and returns no error code (see Residual);
  // the model keeps its error, so the next residual pass is NaN and the solve ends.
  const bool kept = RowsKeptAt(model, info, x, twoD);
  bool stopped = !kept && !Begin(model, x, twoD);
  const PetscInt ys = twoD ? info->ys : 0, ym = twoD ? info->ym : 1;
  for (PetscInt j = ys; j < ys + ym && !stopped; ++j)
    for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
      QNFDClass::NodeJacobianRows evaluated;
      if (!kept) {
        if (!Node(model, i, j, true)) {
          stopped = true;
          break;
        }
        evaluated = model.NodeRows();
      }
      const QNFDClass::NodeJacobianRows& r = kept ? model.KeptRows[OwnedIndex(info, i, j, twoD)] : evaluated;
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
      // One block row: the node's 2 x 2 blocks against itself and its listed neighbours,
      // row-major over (carrier row, listed node, component).
      MatStencil row{};
      row.i = i;
      row.j = twoD ? j : 0;
      MatStencil columns[5];
      PetscScalar values[2 * 5 * 2];
      for (int k = 0; k < count; ++k) {
        const Column& col = listed[k];
        columns[k] = MatStencil{};
        columns[k].i = col.i;
        columns[k].j = twoD ? col.j : 0;
        const bool self = col.direction < 0;
        const size_t d = static_cast<size_t>(self ? 0 : col.direction);
        PetscScalar* electron = values + 2 * k;
        PetscScalar* hole = values + 2 * count + 2 * k;
        electron[0] = self ? r.nN : r.nNDir[d];
        electron[1] = self ? r.nP : r.nPDir[d];
        hole[0] = self ? r.pN : r.pNDir[d];
        hole[1] = self ? r.pP : r.pPDir[d];
      }
      const PetscErrorCode code = MatSetValuesBlockedStencil(P, 1, &row, count, columns, values, INSERT_VALUES);
      if (code != 0) return PetscError(PETSC_COMM_SELF, __LINE__, name, kUnit, code, PETSC_ERROR_REPEAT, " ");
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
