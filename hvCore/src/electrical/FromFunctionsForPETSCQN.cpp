#include "electrical/FromFunctionsForPETSCQN.h"

#include <algorithm>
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
  const bool keep = !model.LastPassExpected;
  model.KeptRowsValid = false;
  model.KeptRows.resize(nodes);
  model.KeptPoint.resize(nodes);
  bool stopped = !Begin(model, x, twoD);
  for (PetscInt j = ys; j < ys + ym; ++j)
    for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
      QNPair& out = twoD ? static_cast<QNPair**>(f)[j][i] : static_cast<QNPair*>(f)[i];
      if (!stopped && !Node(model, i, j, keep)) stopped = true;
      out.PhiN = stopped ? std::numeric_limits<double>::quiet_NaN() : model.ResidualN;
      out.PhiP = stopped ? std::numeric_limits<double>::quiet_NaN() : model.ResidualP;
      if (stopped || !keep) continue;
      const size_t k = OwnedIndex(info, i, j, twoD);
      model.KeptPoint[k] = PointAt(x, i, j, twoD);
      model.KeptRows[k] = model.NodeRows();
    }
  model.KeptRowsValid = !stopped && keep;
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

// The nodes a node's block row couples: (j-1), (i-1), the node, (i+1), (j+1); direction -1
// marks the node itself.
struct Column {
  PetscInt i, j;
  int direction;
};

int ListedColumns(const DMDALocalInfo* info, PetscInt i, PetscInt j, bool twoD, Column (&listed)[5]) {
  int count = 0;
  if (twoD && j > 0) listed[count++] = {i, j - 1, 2};
  if (i > 0) listed[count++] = {i - 1, j, 0};
  listed[count++] = {i, j, -1};
  if (i + 1 < info->mx) listed[count++] = {i + 1, j, 1};
  if (twoD && j + 1 < info->my) listed[count++] = {i, j + 1, 3};
  return count;
}

// Whether the Jacobian can be written straight into P's value array: a sequential block
// matrix of 2 x 2 blocks over the whole 2-D grid. The positions of every node's blocks in that
// array are found once for each matrix and pattern (its object id and nonzero state) and kept
// in the model; a pattern without one of the listed blocks leaves the general assembly.
bool DirectBlocks(QNFDClass& model, const DMDALocalInfo* info, Mat P, bool twoD) {
  if (!twoD || info->dof != 2 || info->xm != info->mx || info->ym != info->my) return false;
  PetscBool blocked = PETSC_FALSE;
  PetscInt bs = 0;
  PetscObjectId id = 0;
  PetscObjectState state = 0;
  if (PetscObjectTypeCompare(reinterpret_cast<PetscObject>(P), MATSEQBAIJ, &blocked) != 0 || !blocked ||
      MatGetBlockSize(P, &bs) != 0 || bs != 2 || PetscObjectGetId(reinterpret_cast<PetscObject>(P), &id) != 0 ||
      MatGetNonzeroState(P, &state) != 0)
    return false;
  if (model.BlockPositionsMatrix == id && model.BlockPositionsState == state) return true;
  model.BlockPositionsMatrix = -1;
  PetscInt rows = 0;
  const PetscInt *ia = nullptr, *ja = nullptr;
  PetscBool done = PETSC_FALSE;
  if (MatGetRowIJ(P, 0, PETSC_FALSE, PETSC_TRUE, &rows, &ia, &ja, &done) != 0) return false;
  bool complete = done && rows == info->mx * info->my;
  if (complete) {
    model.BlockPositions.assign(5 * static_cast<size_t>(rows), -1);
    for (PetscInt j = 0; j < info->my && complete; ++j)
      for (PetscInt i = 0; i < info->mx && complete; ++i) {
        Column listed[5];
        const int count = ListedColumns(info, i, j, twoD, listed);
        const PetscInt row = j * info->mx + i;
        for (int k = 0; k < count && complete; ++k) {
          const PetscInt column = listed[k].j * info->mx + listed[k].i;
          const PetscInt* found = std::find(ja + ia[row], ja + ia[row + 1], column);
          complete = found != ja + ia[row + 1];
          if (complete) model.BlockPositions[5 * static_cast<size_t>(row) + static_cast<size_t>(k)] = 4 * (found - ja);
        }
      }
  }
  if (MatRestoreRowIJ(P, 0, PETSC_FALSE, PETSC_TRUE, &rows, &ia, &ja, &done) != 0 || !complete) return false;
  model.BlockPositionsMatrix = id;
  model.BlockPositionsState = state;
  return true;
}

PetscErrorCode Jacobian(DMDALocalInfo* info, void* x, Mat P, void* context, bool twoD, const char* name) {
  auto& model = *static_cast<QNFDClass*>(context);
  // A stopped pass leaves the rest of the matrix unset and returns no error code (see Residual);
  // the model keeps its error, so the next residual pass is NaN and the solve ends.
  const bool kept = RowsKeptAt(model, info, x, twoD);
  bool stopped = !kept && !Begin(model, x, twoD);
  const bool direct = DirectBlocks(model, info, P, twoD);
  PetscScalar* array = nullptr;
  if (direct) {
    const PetscErrorCode code = MatSeqBAIJGetArray(P, &array);
    if (code != 0) return PetscError(PETSC_COMM_SELF, __LINE__, name, kUnit, code, PETSC_ERROR_REPEAT, " ");
  }
  const PetscInt ys = twoD ? info->ys : 0, ym = twoD ? info->ym : 1;
  PetscErrorCode code = 0;
  for (PetscInt j = ys; j < ys + ym && !stopped && code == 0; ++j)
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
      Column listed[5];
      const int count = ListedColumns(info, i, j, twoD, listed);
      // The node's 2 x 2 blocks against itself and its listed neighbours: rows electron, hole;
      // columns phiN, phiP.
      PetscScalar blocks[5][2][2];
      for (int k = 0; k < count; ++k) {
        const bool self = listed[k].direction < 0;
        const size_t d = static_cast<size_t>(self ? 0 : listed[k].direction);
        blocks[k][0][0] = self ? r.nN : r.nNDir[d];
        blocks[k][0][1] = self ? r.nP : r.nPDir[d];
        blocks[k][1][0] = self ? r.pN : r.pNDir[d];
        blocks[k][1][1] = self ? r.pP : r.pPDir[d];
      }
      if (direct) {
        // The block matrix stores each block by columns.
        const PetscInt* positions = model.BlockPositions.data() + 5 * (j * info->mx + i);
        for (int k = 0; k < count; ++k) {
          PetscScalar* block = array + positions[k];
          block[0] = blocks[k][0][0];
          block[1] = blocks[k][1][0];
          block[2] = blocks[k][0][1];
          block[3] = blocks[k][1][1];
        }
        continue;
      }
      // One block row, row-major over (carrier row, listed node, component).
      MatStencil row{};
      row.i = i;
      row.j = twoD ? j : 0;
      MatStencil columns[5];
      PetscScalar values[2 * 5 * 2];
      for (int k = 0; k < count; ++k) {
        columns[k] = MatStencil{};
        columns[k].i = listed[k].i;
        columns[k].j = twoD ? listed[k].j : 0;
        for (int c = 0; c < 2; ++c) {
          values[2 * k + c] = blocks[k][0][c];
          values[2 * count + 2 * k + c] = blocks[k][1][c];
        }
      }
      code = MatSetValuesBlockedStencil(P, 1, &row, count, columns, values, INSERT_VALUES);
      if (code != 0) break;
    }
  // The assembly in FinishJacobian also advances the matrix's state for values written into
  // its array, so a preconditioner due for a new factorization sees the change.
  if (direct) {
    const PetscErrorCode restored = MatSeqBAIJRestoreArray(P, &array);
    if (code == 0) code = restored;
  }
  if (code != 0) return PetscError(PETSC_COMM_SELF, __LINE__, name, kUnit, code, PETSC_ERROR_REPEAT, " ");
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
