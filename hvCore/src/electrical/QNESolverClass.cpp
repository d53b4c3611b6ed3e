#include "electrical/QNESolverClass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <tuple>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/FromFunctionsForPETSCQN.h"
#include "electrical/NearestParabola.h"
#include "electrical/PetscResult.h"

QNESolverClass::~QNESolverClass() { DestroyPetscObjects(); }

namespace {

// How far from the newer of two converged points a start on their secant may lie, in units
// of their distance: the line interpolates between them or extrapolates up to two steps on.
constexpr double kSecantReach = 2.0;

}  // namespace

MessageList QNESolverClass::Init(BulkMeshClass& mesh) {
  BulkDamping = true;
  converged_count_ = 0;
  LocalCallbacks callbacks;
  callbacks.residual1D = FormFunctionLocalQN1D;
  callbacks.jacobian1D = FormJacobianLocalQN1D;
  callbacks.residual2D = FormFunctionLocalQN2D;
  callbacks.jacobian2D = FormJacobianLocalQN2D;
  return InitBulkModel(mesh, QNModel, 2, callbacks);
}

namespace {

// Before each linear solve on a 2-D grid: the relative tolerance of a Newton step from the
// residual b (see ConfigureKrylov).
PetscErrorCode ToleranceOfStep(KSP ksp, Vec b, Vec, void*) {
  PetscReal norm = 0.0;
  PetscCall(VecNorm(b, NORM_2, &norm));
  const PetscReal rtol = norm >= kQNLooseStepResidual ? kQNLooseLinearRelTolerance : kQNLinearRelTolerance;
  return KSPSetTolerances(ksp, rtol, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT);
}

}  // namespace

// On a 2-D grid the solves between two refactorizations run on a factorization kept from an
// earlier Jacobian (ReuseFactorWhileFast), and nearly all of their time goes into its
// triangular solves. GMRES applies it once an iteration where BiCGStab applies it twice, and
// right preconditioning with the unpreconditioned norm stops on the true residual of the
// Newton system. A step solved to 1e-6 of that residual brings Newton to its converged point
// as fast as an exact one: the linear error adds at most 1e-6 of the residual per step to the
// quadratic rate, and the absolute tolerance is met in the same iterations (the fine unit-cell
// curve keeps its 72 residual evaluations, and its Voc and FF move by 4e-11 relative against
// steps solved to 1e-10). Far from the solution the quadratic term itself is of the order of
// the residual squared: from a residual norm of 1e-4 or more (V) a step leaves at least 1e-8,
// above the absolute tolerance, whatever its linear error, and a step solved to 1e-4 of the
// residual keeps the quadratic rate there (inexact Newton with a tolerance no larger than the
// residual). The step that ends a solve starts below it and is solved to 1e-6 as before, so
// the converged points stay those of exact steps. The fine unit-cell curve's starts at short
// circuit and from equilibrium begin at 1e-3 to 1e-2; their steps so solved need fewer
// Krylov iterations (294 -> 271) in the same Newton steps. The flexible variant of GMRES keeps
// the preconditioned basis vectors and builds the step from them; plain GMRES applies the
// factorization once more to form the step from its basis, one triangular solve in eight on
// the fine unit-cell curve (1143 -> 1005). With the same factorization at every iteration the
// two run the same iterations and differ only in the rounding of the step. A 1-D grid keeps
// the build's method: its factorization is cheap, and its curves (the 1-D series-resistance
// and fit examples) read the terminal voltage to 1e-7, where steps solved to 1e-6 leave it
// 7e-8 V off.
// The factorization of a 2-D grid takes the approximate minimum-degree order of the sparse-
// direct package where PETSc has it, instead of the build's nested dissection: it fills less
// on the grids of the unit cells, so that the factorizations and triangular solves of the
// unit-cell curve take 4 % fewer instructions on its fine mesh and 24 % fewer on its default
// one (the whole curve 7 %), with the same points to rounding (2e-12). The other bulk models
// keep nested dissection: on the resistive tandem cell the other order leaves a factorization
// whose solves fail.
PetscErrorCode QNESolverClass::ConfigureKrylov() {
  if (Domain == nullptr || Domain->dimensions != 2) return BulkESolverClass::ConfigureKrylov();
  PetscCall(KSPSetType(Ksp, KSPFGMRES));
  PetscCall(KSPSetPCSide(Ksp, PC_RIGHT));
  PetscCall(KSPSetNormType(Ksp, KSP_NORM_UNPRECONDITIONED));
  PetscCall(KSPSetTolerances(Ksp, kQNLinearRelTolerance, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT));
  PetscCall(KSPSetPreSolve(Ksp, ToleranceOfStep, nullptr));
#if defined(PETSC_HAVE_SUITESPARSE)
  PetscCall(PCFactorSetMatOrderingType(Pc, MATORDERINGAMD));
#endif
  return 0;
}

void QNESolverClass::Rebuild() {
  DestroyPetscObjects();
  if (BulkMesh == nullptr) return;
  DomainClass* domain = BulkMesh->GetDomain();
  if (domain != nullptr) {
    const MessageList equilibrium = domain->bulkState.ComputeEquilibrium();
    if (equilibrium.hasError) {
      BuildMessages = equilibrium;
      return;
    }
  }
  Init(*BulkMesh);
}

MessageList QNESolverClass::SetInitialGuess(double V) {
  if (!Built || Solution == nullptr) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  InternalVoltage = V;
  PetscScalar* x = nullptr;
  HV_PETSC_TRY(VecGetArray(Solution, &x));
  MessageList messages;
  // The owned block is stored with z fastest, then x.
  PetscInt k = 0;
  for (PetscInt j = range_.ys; j < range_.ys + std::max<PetscInt>(range_.ym, 1); ++j)
    for (PetscInt i = range_.xs; i < range_.xs + range_.xm; ++i, ++k) {
      double first = V, second = 0.0;
      messages.Merge(QNModel.GetInitialPotentials(static_cast<int32_t>(i), static_cast<int32_t>(j), 0, V, first,
                                                  second));
      if (messages.hasError) break;
      x[2 * k] = first;
      x[2 * k + 1] = second;
    }
  HV_PETSC_TRY(VecRestoreArray(Solution, &x));
  return messages;
}

double QNESolverClass::GenerationSum() const {
  if (BulkMesh == nullptr) return 0.0;
  double sum = 0.0;
  for (int32_t x = 0; x < BulkMesh->NodeCountX; ++x)
    for (int32_t z = 0; z < BulkMesh->NodeCountZ; ++z) sum += BulkMesh->GetNodeValue3D({z, x, 0});
  return sum;
}

void QNESolverClass::RememberConvergedPoint() {
  const PetscScalar* x = nullptr;
  PetscInt n = 0;
  if (Solution == nullptr || VecGetLocalSize(Solution, &n) != 0 || VecGetArrayRead(Solution, &x) != 0) {
    converged_count_ = 0;
    return;
  }
  const double generation = GenerationSum();
  const bool same = converged_count_ > 0 && converged_[0].Voltage == InternalVoltage &&
                    converged_[0].Generation == generation;
  if (!same) {
    std::rotate(converged_.begin(), converged_.end() - 1, converged_.end());
    converged_count_ = std::min(converged_count_ + 1, static_cast<int>(converged_.size()));
  }
  ConvergedPoint& point = converged_[0];
  point.Unknowns.assign(x, x + n);
  point.Voltage = InternalVoltage;
  point.Generation = generation;
  if (VecRestoreArrayRead(Solution, &x) != 0) converged_count_ = 0;
}

// Along a curve the terminal voltage moves in steps and the potentials follow it smoothly, so
// the secant through the last two points predicts the next one to second order in the step,
// where scaling the last solution by the voltage ratio errs to first order wherever the drops
// across the bulk and the skins do not grow in proportion to the voltage; a Newton solve from
// the secant needs fewer iterations (the fine unit-cell curve 54 -> 46 Newton steps). The
// parabola through three points errs to third order and saves more where a search's steps
// are even or return between earlier points (46 -> 39). A
// retry, a subcell device (see ExtrapolateSolution), a point after a failed solve or under
// other light starts as before, and so does a 1-D grid: its curves (the temperature-
// coefficient, series-resistance and fit examples) read differences of points to 1e-7, and
// the converged points move within the Newton tolerance with the start.
bool QNESolverClass::SecantStart(double V) {
  if (!SecantStarts || converged_count_ < 2 || Retrying || Domain == nullptr || Domain->dimensions != 2 ||
      Domain->subcellSkinsUsed)
    return false;
  const ConvergedPoint &a = converged_[0], &b = converged_[1];
  if (a.Voltage != InternalVoltage || a.Unknowns.size() != b.Unknowns.size()) return false;
  const double generation = GenerationSum();
  if (a.Generation != generation) return false;
  PetscScalar* x = nullptr;
  PetscInt n = 0;
  if (VecGetLocalSize(Solution, &n) != 0 || static_cast<size_t>(n) != a.Unknowns.size()) return false;
  if (VecGetArray(Solution, &x) != 0) return false;
  bool started = QuadraticStart(V, generation, x, n);
  if (started) {
    ++QuadraticStarts;
  } else if (a.Voltage != b.Voltage && b.Generation == generation) {
    const double r = (V - a.Voltage) / (a.Voltage - b.Voltage);
    started = std::abs(r) <= kSecantReach;
    for (PetscInt k = 0; started && k + 1 < n; k += 2) {
      const size_t i = static_cast<size_t>(k);
      x[k] = a.Unknowns[i] + r * (a.Unknowns[i] - b.Unknowns[i]);
      x[k + 1] = std::min(a.Unknowns[i + 1] + r * (a.Unknowns[i + 1] - b.Unknowns[i + 1]), x[k]);
    }
  }
  return VecRestoreArray(Solution, &x) == 0 && started;
}

bool QNESolverClass::QuadraticStart(double V, double generation, PetscScalar* x, PetscInt n) const {
  if (!UseQuadraticStarts) return false;
  // The kept points under this light, newest first; within twice the spread of the three
  // nearest, as the secant's reach.
  std::array<const ConvergedPoint*, std::tuple_size_v<decltype(converged_)>> candidates{};
  size_t count = 0;
  for (int k = 0; k < converged_count_; ++k) {
    const ConvergedPoint& c = converged_[static_cast<size_t>(k)];
    if (c.Generation == generation && c.Unknowns.size() == static_cast<size_t>(n)) candidates[count++] = &c;
  }
  NearestParabola<ConvergedPoint> parabola;
  if (!FindNearestParabola(candidates, count, V, kSecantReach, [](const ConvergedPoint& c) { return c.Voltage; },
                           parabola))
    return false;
  const auto [w0, w1, w2] = parabola.weights;
  const std::vector<double>&u0 = parabola.points[0]->Unknowns, &u1 = parabola.points[1]->Unknowns,
                         &u2 = parabola.points[2]->Unknowns;
  for (PetscInt k = 0; k + 1 < n; k += 2) {
    const size_t i = static_cast<size_t>(k);
    x[k] = w0 * u0[i] + w1 * u1[i] + w2 * u2[i];
    x[k + 1] = std::min(w0 * u0[i + 1] + w1 * u1[i + 1] + w2 * u2[i + 1], x[k]);
  }
  return true;
}

MessageList QNESolverClass::ExtrapolateSolution(double V) {
  if (!Built || Solution == nullptr) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  if (SecantStart(V)) {
    InternalVoltage = V;
    return {};
  }
  // The scaling assumes the bulk's splitting carries the terminal voltage. With a subcell in a
  // skin (a tandem's top cell) the subcell carries much of it, and the scaled bulk lies far
  // from the new point (a downward step of 1.0 -> 0.875 V left no valid state); the last
  // solution itself is the better start there.
  const bool subcells = Domain != nullptr && Domain->subcellSkinsUsed;
  const double d = subcells ? 1.0 : ExtrapolationFactor(V, InternalVoltage, VoltageScale);
  InternalVoltage = V;
  PetscScalar* x = nullptr;
  PetscInt n = 0;
  HV_PETSC_TRY(VecGetLocalSize(Solution, &n));
  HV_PETSC_TRY(VecGetArray(Solution, &x));
  for (PetscInt k = 0; k + 1 < n; k += 2) {
    x[k] = d * x[k];
    x[k + 1] = std::min(d * x[k + 1], x[k]);
  }
  HV_PETSC_TRY(VecRestoreArray(Solution, &x));
  return {};
}

MessageList QNESolverClass::WithLocalSolution(const std::function<MessageList()>& step) {
  if (!Built || Dm == nullptr) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  HV_PETSC_TRY(DMGlobalToLocalBegin(Dm, Solution, INSERT_VALUES, LocalSolution));
  HV_PETSC_TRY(DMGlobalToLocalEnd(Dm, Solution, INSERT_VALUES, LocalSolution));
  void* array = nullptr;
  HV_PETSC_TRY(DMDAVecGetArrayRead(Dm, LocalSolution, &array));
  if (QNModel.Dimensions == 2) QNModel.Solution2D = static_cast<const QNPair* const*>(array);
  else QNModel.Solution1D = static_cast<const QNPair*>(array);
  MessageList messages = step();
  HV_PETSC_TRY(DMDAVecRestoreArrayRead(Dm, LocalSolution, &array));
  QNModel.Solution1D = nullptr;
  QNModel.Solution2D = nullptr;
  return messages;
}

MessageList QNESolverClass::WriteResults(ResultSet& results) {
  return WithLocalSolution([&] { return QNModel.WriteSpatialResults(results); });
}

MessageList QNESolverClass::PostProcess() {
  MessageList messages = WithLocalSolution([&] { return QNModel.PostProcess(); });
  if (!messages.hasError) RememberConvergedPoint();
  return messages;
}
