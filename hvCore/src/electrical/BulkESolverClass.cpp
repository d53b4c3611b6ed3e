#include "electrical/BulkESolverClass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/BulkFDClass.h"
#include "electrical/PetscResult.h"
#include "foundation/BlasThreads.h"

namespace {

// A factorization kept from an earlier Newton step or operating point serves while the Krylov
// solve it preconditions converges within this many iterations; a slower or failed solve has
// the next Jacobian factorized afresh.
constexpr PetscInt kReusedFactorIterations = 12;
constexpr PetscReal kLinearRelTolerance = 1e-10;

// After each linear solve: keep the factorization for the next Jacobians while it still does
// its job (lag -1: reuse), else factorize every Jacobian again (lag 1). SNES hands the choice
// to the preconditioner when it forms the next Jacobian.
PetscErrorCode ReuseFactorWhileFast(KSP ksp, Vec, Vec, void* context) {
  PetscInt iterations = 0;
  KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
  PetscCall(KSPGetIterationNumber(ksp, &iterations));
  PetscCall(KSPGetConvergedReason(ksp, &reason));
  const bool fast = reason > 0 && iterations <= kReusedFactorIterations;
  PetscCall(SNESSetLagPreconditioner(static_cast<SNES>(context), fast ? -1 : 1));
  return 0;
}

// The 2-norm of a residual (V) at round-off: about 1.2e-16 V per unknown, adding up as the
// square root of their count, taken ten times. An absolute tolerance below it is never met,
// and the solve would iterate on to the step tolerance; on the equivalent-circuit cell it is
// 1.5e-14 V at 17,000 nodes.
double RoundOffResidual(Vec solution, double voltageScale) {
  PetscInt n = 0;
  if (solution == nullptr || VecGetSize(solution, &n) != 0) return 0.0;
  return 10 * PETSC_MACHINE_EPSILON * std::max(voltageScale, 0.1) * std::sqrt(static_cast<double>(n));
}

const std::array<const char*, 6> kSideNames = {"rear", "front", "west", "east", "south", "north"};

std::string SideName(int32_t side) {
  return side >= 0 && side < 6 ? kSideNames[static_cast<size_t>(side)] : std::to_string(side);
}

// Writes (or overwrites) one named entry.
void Book(std::map<std::string, NamedLossEntry>& map, const FeatureClass& feature, const char* suffix,
          double value, const char* description) {
  map[feature.Name + suffix] = NamedLossEntry{value, SideName(feature.geometry.Side), description};
}

}  // namespace

// A step damped by d reduces the residual norm by the factor 1 - d where Newton's linear model
// holds. Once a damped step has achieved nearly that (within a tenth of the damping), the
// iterate lies in the region of the model, and full steps end the solve quadratically instead
// of at the linear rate 1 - d; the backtracking line search still shortens a full step that
// fails to reduce the residual. The convergence decision itself is PETSc's default.
PetscErrorCode BulkESolverClass::TrustFullSteps(SNES snes, PetscInt iteration, PetscReal xnorm, PetscReal stepNorm,
                                                PetscReal norm, SNESConvergedReason* reason, void* context) {
  PetscCall(SNESConvergedDefault(snes, iteration, xnorm, stepNorm, norm, reason, nullptr));
  auto* solver = static_cast<BulkESolverClass*>(context);
  if (iteration > 0 && solver->adaptiveDamping_ && norm <= (1.0 - 0.9 * solver->Damping) * solver->lastNorm_) {
    SNESLineSearch lineSearch = nullptr;
    PetscCall(SNESGetLineSearch(snes, &lineSearch));
    PetscCall(SNESLineSearchSetDamping(lineSearch, 1.0));
    solver->adaptiveDamping_ = false;
  }
  solver->lastNorm_ = norm;
  return 0;
}

// Near the solution Newton's residual falls quadratically, r_k+1 = C r_k^2, and C is about
// r_k / r_k-1^2; the linear solve adds its tolerance's share of r_k. A residual so predicted
// below a tenth of the absolute tolerance ends the solve at the next pass, which then forms
// no node rows for a Jacobian. A wrong guess costs one fresh evaluation of the nodes when
// the Jacobian is asked for; the residuals and the solution are those of every other pass.
void BulkESolverClass::ExpectLastPass(PetscInt iteration, PetscReal norm, SNESConvergedReason reason) {
  auto* model = dynamic_cast<BulkFDClass*>(Model);
  if (model == nullptr) return;
  bool last = false;
  if (reason == SNES_CONVERGED_ITERATING && iteration > 0 && lastNorm_ > 0.0 && norm < lastNorm_) {
    const double ratio = norm / lastNorm_;
    PetscReal rtol = 0.0;
    if (Ksp != nullptr) KSPGetTolerances(Ksp, &rtol, nullptr, nullptr, nullptr);
    const double predicted = norm * ratio * ratio + rtol * norm;
    last = predicted < 0.1 * AbsTolerance;
  }
  model->LastPassExpected = last;
}

BulkESolverClass::~BulkESolverClass() { BulkESolverClass::DestroyPetscObjects(); }

// Destroys whatever exists, so that a SNES destroyed on its own (DestroySnes) leaves no DMDA
// or vectors behind.
void BulkESolverClass::DestroyPetscObjects() {
  if (Dm != nullptr) DMDestroy(&Dm);
  if (LocalSolution != nullptr) VecDestroy(&LocalSolution);
  if (Solution != nullptr) VecDestroy(&Solution);
  DestroySnes();
  Dm = nullptr;
  LocalSolution = nullptr;
  Solution = nullptr;
}

MessageList BulkESolverClass::Setup() {
  Communicator = PETSC_COMM_SELF;
  Mesh = BulkMesh;
  MessageList messages = CreateSnes();
  if (messages.hasError) return messages;
  HV_PETSC_TRY(SNESSetType(Snes, SNESNEWTONLS));
  HV_PETSC_TRY(SNESGetLineSearch(Snes, &LineSearch));
  HV_PETSC_TRY(SNESLineSearchSetType(LineSearch, Domain->detailedSkinsUsed ? SNESLINESEARCHL2 : SNESLINESEARCHBT));
  // BiCGStab on an incomplete factorization needs ever more iterations as the mesh is refined
  // (about 25 at 1,000 nodes, 140 at 20,000). A complete LU factorization in nested-dissection
  // order has O(N log N) fill on a 2-D grid, and kept over several Newton steps and operating
  // points (ReuseFactorWhileFast), each step costs a few triangular solves.
  UseSingleThreadedBlas();
  HV_PETSC_TRY(KSPGetPC(Ksp, &Pc));
  HV_PETSC_TRY(PCSetType(Pc, PCLU));
  HV_PETSC_TRY(PCFactorSetMatOrderingType(Pc, MATORDERINGND));
  HV_PETSC_TRY(PCFactorSetShiftType(Pc, MAT_SHIFT_NONZERO));
  HV_PETSC_TRY(KSPSetPostSolve(Ksp, ReuseFactorWhileFast, Snes));
  HV_PETSC_TRY(SNESSetConvergenceTest(Snes, TrustFullSteps, this, nullptr));
  // Steps on a kept factorization are solved to near the exactness of a fresh one, so Newton
  // keeps its quadratic end game and the converged results do not depend on the reuse.
  HV_PETSC_TRY(KSPSetTolerances(Ksp, kLinearRelTolerance, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT));
  HV_PETSC_TRY(ConfigureKrylov());
  return messages;
}

PetscErrorCode BulkESolverClass::ConfigureKrylov() { return KSPSetType(Ksp, KSPBCGS); }

MessageList BulkESolverClass::AttachDM() {
  HV_PETSC_TRY(SNESSetDM(Snes, Dm));
  HV_PETSC_TRY(DMCreateGlobalVector(Dm, &Solution));
  HV_PETSC_TRY(DMCreateLocalVector(Dm, &LocalSolution));
  return {};
}

MessageList BulkESolverClass::BuildPetscObjects(PetscInt dof, const LocalCallbacks& callbacks, FDClass* context,
                                                OwnedRange& range) {
  if (Built) DestroyPetscObjects();
  BuildMessages.Clear();
  auto fail = [this](MessageList messages) {
    DestroyPetscObjects();
    BuildMessages = messages;
    return messages;
  };
  DomainClass* domain = BulkMesh != nullptr ? BulkMesh->GetDomain() : nullptr;
  if (domain == nullptr || context == nullptr)
    return fail(MessageListWithError("internal: bulk electrical solver built without a mesh, domain or model"));
  const int32_t dimensions = domain->dimensions;
  if (dimensions != 1 && dimensions != 2) return fail(MessageListWithError(kDimensionsRefused));
  const bool oneD = dimensions == 1;
  if ((oneD ? callbacks.residual1D : callbacks.residual2D) == nullptr ||
      (oneD ? callbacks.jacobian1D : callbacks.jacobian2D) == nullptr)
    return fail(MessageListWithError("internal: bulk electrical model without callbacks for its dimensions"));

  MessageList messages = Setup();
  if (messages.hasError) return fail(messages);
  const MessageList petscError = MessageListWithError(ElectricalTexts::kPetscError);
  const PetscInt M = BulkMesh->ZAxis.NodeCount;
  PetscErrorCode code =
      oneD ? DMDACreate1d(Communicator, DM_BOUNDARY_NONE, M, dof, 1, nullptr, &Dm)
           : DMDACreate2d(Communicator, DM_BOUNDARY_NONE, DM_BOUNDARY_NONE, DMDA_STENCIL_STAR, M,
                          BulkMesh->XAxis.NodeCount, PETSC_DECIDE, PETSC_DECIDE, dof, 1, nullptr, nullptr, &Dm);
  if (code != 0) {
    Dm = nullptr;
    return fail(petscError);
  }
  // Options may refine the distribution; a failure here leaves PETSc's defaults.
  DMSetFromOptions(Dm);
  DMSetUp(Dm);
  // With several unknowns a node, the Jacobian of a 2-D grid is stored in node blocks: one
  // column index for each dof x dof block instead of each entry, and the factorization and its
  // triangular solves run block kernels (most of a point's time goes into those solves). A
  // block factorization shifts the diagonal of a singular block instead of a zero pivot.
  if (dof > 1 && !oneD && (DMSetMatType(Dm, MATBAIJ) != 0 || PCFactorSetShiftType(Pc, MAT_SHIFT_INBLOCKS) != 0))
    return fail(petscError);
  if (DMDASNESSetFunctionLocal(Dm, INSERT_VALUES, oneD ? callbacks.residual1D : callbacks.residual2D, context) != 0 ||
      DMDASNESSetJacobianLocal(Dm, oneD ? callbacks.jacobian1D : callbacks.jacobian2D, context) != 0 ||
      DMSetApplicationContext(Dm, context) != 0)
    return fail(petscError);
  if (AttachDM().hasError) return fail(petscError);
  DMDALocalInfo info;
  if (DMDAGetLocalInfo(Dm, &info) != 0) return fail(petscError);
  range = OwnedRange{info.xs, info.ys, info.zs, info.xm, info.ym, info.zm};
  return messages;
}

MessageList BulkESolverClass::ConfigureSnes(bool full, bool continuation, bool stepLimits, bool normalLimits) {
  if (!Built || Snes == nullptr || Domain == nullptr)
    return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  const int32_t type = Domain->deviceType;
  // A solve ends at the absolute tolerance or once its step falls below 1e-13 of the solution.
  // A tolerance relative to the start's residual ended a solve from a far start (a fresh point
  // from equilibrium) while its current was still off by parts in 1e5, so that points differed
  // with their paths and the figures formed from differences of currents magnified it.
  RelTolerance = 0.0;
  StepTolerance = 1e-13;
  AbsTolerance = type == DeviceTypeCode::EquivalentCircuit ? std::max(1e-14, RoundOffResidual(Solution, VoltageScale))
                 : PreciseSolves                        ? kResistiveAbsTolerance
                                                        : 3e-9;
  const double a0 = AbsTolerance;
  if (full) {
    HV_PETSC_TRY(SNESSetMaxLinearSolveFailures(Snes, 3));
    HV_PETSC_TRY(SNESSetMaxNonlinearStepFailures(Snes, 3));
    HV_PETSC_TRY(SNESSetType(Snes, SNESNEWTONLS));
    HV_PETSC_TRY(SNESGetKSP(Snes, &Ksp));
    HV_PETSC_TRY(ConfigureKrylov());
    // A start from fresh values, or a retry, factorizes its first Jacobian.
    if (!Started || Retrying) HV_PETSC_TRY(SNESSetLagPreconditioner(Snes, 1));
    HV_PETSC_TRY(SNESGetLineSearch(Snes, &LineSearch));
    const bool resistive = type == DeviceTypeCode::Resistive || type == DeviceTypeCode::ResistiveWithoutBulk;
    if (Domain->detailedSkinsUsed) {
      HV_PETSC_TRY(SNESLineSearchSetType(LineSearch, SNESLINESEARCHL2));
    } else if (resistive || (type == DeviceTypeCode::QuasiNeutral && Domain->subcellSkinsUsed)) {
      HV_PETSC_TRY(SNESLineSearchSetType(LineSearch, SNESLINESEARCHL2));
      AbsTolerance = kResistiveAbsTolerance;
    } else {
      HV_PETSC_TRY(SNESLineSearchSetType(LineSearch, SNESLINESEARCHBT));
    }
    Damping = FullNewtonStep ? 1.0 : Retrying ? 0.3 : BulkDamping ? 0.55 : 1.0;
    // Only the damping of a first attempt gives way to full steps; a retry keeps its own.
    adaptiveDamping_ = Damping < 1.0 && !Retrying;
    MaxIterations = Started ? 150 : 200;
    HV_PETSC_TRY(SNESSetTolerances(Snes, AbsTolerance, RelTolerance, StepTolerance, MaxIterations,
                                   MaxFunctionEvaluations));
    HV_PETSC_TRY(SNESLineSearchSetDamping(LineSearch, Damping));
  } else if (!continuation) {
    adaptiveDamping_ = false;
    HV_PETSC_TRY(SNESLineSearchSetDamping(LineSearch, 1.0));
  } else if (Model != nullptr && Model->Continuation) {
    if (stepLimits)
      HV_PETSC_TRY(SNESSetTolerances(Snes, a0, 1e-12, 1e-13, Model->StepIterationLimit, MaxFunctionEvaluations));
    if (normalLimits)
      HV_PETSC_TRY(SNESSetTolerances(Snes, AbsTolerance, RelTolerance, StepTolerance, MaxIterations,
                                     MaxFunctionEvaluations));
  }
  return {};
}

double BulkESolverClass::ComputeLossBreakdown() {
  DomainClass* domain = Domain != nullptr ? Domain : BulkMesh != nullptr ? BulkMesh->GetDomain() : nullptr;
  if (domain == nullptr) return 0.0;
  auto& currents = LossRecord.NamedCurrentLosses;
  auto& powers = LossRecord.NamedPowerLosses;
  double T = 0.0;
  for (const SkinFeatureClass& skin : domain->skinFeatures) {
    if (skin.NonContactRecombinationCurrent > 0)
      Book(currents, skin, ": non-contact recombination", skin.NonContactRecombinationCurrent,
           "recombination in non-contacted part");
    if (skin.ContactRecombinationCurrent > 0)
      Book(currents, skin, ": contact recombination", skin.ContactRecombinationCurrent,
           "recombination in contacted part");
    if (skin.NonContactRecombinationPower > 0) {
      Book(powers, skin, ": non-contact recombination", skin.NonContactRecombinationPower,
           "recombination in non-contacted part");
      T += skin.NonContactRecombinationPower;
    }
    if (skin.ContactRecombinationPower > 0) {
      Book(powers, skin, ": contact recombination", skin.ContactRecombinationPower, "recombination in contacted part");
      T += skin.ContactRecombinationPower;
    }
    if (skin.AccumulatedLoss > 0) {
      Book(powers, skin, ": sheet resistance", skin.AccumulatedLoss, "lateral loss due to sheet resistance");
      T += skin.AccumulatedLoss;
      LossRecord.TotalResistiveLoss += skin.AccumulatedLoss;
    }
    if (skin.OppositePolarityLoss > 0) {
      Book(powers, skin, ": opposite polarity connection", skin.OppositePolarityLoss,
           "loss due to an electrical connection with a neighboring skin with opposite polarity");
      T += skin.OppositePolarityLoss;
      LossRecord.TotalResistiveLoss += skin.OppositePolarityLoss;
    }
    if (skin.hasSubcell) {
      // != 0 holds for NaN, so a broken subcell value is written and then fails the balance.
      if (skin.SubcellGeneratedPower != 0)
        Book(powers, skin, ": subcell generation", skin.SubcellGeneratedPower,
             "generated power in subcell, which is the average of generated current times subcell voltage");
      if (skin.SubcellGeneratedCurrent != 0)
        Book(currents, skin, ": subcell generation", skin.SubcellGeneratedCurrent,
             "generated current density in subcell");
      if (skin.SubcellPowerLoss != 0)
        Book(powers, skin, ": subcell power loss", skin.SubcellPowerLoss,
             "power loss in subcell, i.e. average of vertical current density times subcell voltage minus "
             "generated power");
      if (skin.SubcellCurrentLoss != 0)
        Book(currents, skin, ": subcell current loss", skin.SubcellCurrentLoss,
             "current loss in subcell, i.e. difference between generation current density and vertical current "
             "density");
      if (skin.SubcellJunctionLoss != 0)
        Book(powers, skin, ": subcell junction loss", skin.SubcellJunctionLoss,
             "power loss in tunnel / recombination junction");
      LossRecord.GeneratedPower += skin.SubcellGeneratedPower;
      T += skin.SubcellPowerLoss + skin.SubcellJunctionLoss;
    }
    if (skin.VerticalResistanceLoss != 0) {
      Book(powers, skin, ": vertical resistance", skin.VerticalResistanceLoss,
           "loss due to vertical resistance between bulk and skin");
      T += skin.VerticalResistanceLoss;
      LossRecord.TotalResistiveLoss += skin.VerticalResistanceLoss;
    }
    if (skin.J02EdgeCurrent > 0)
      Book(currents, skin, ": J02 edge recombination", skin.J02EdgeCurrent, "J02 edge recombination");
    if (skin.J02EdgePower > 0) {
      Book(powers, skin, ": J02 edge recombination", skin.J02EdgePower, "J02 edge recombination");
      T += skin.J02EdgePower;
    }
  }
  auto lumped = [&](const FeatureClass& feature, const char* suffix, const char* description) {
    if (!(feature.AccumulatedLoss > 0)) return;
    Book(powers, feature, suffix, feature.AccumulatedLoss, description);
    T += feature.AccumulatedLoss;
    LossRecord.TotalResistiveLoss += feature.AccumulatedLoss;
  };
  for (const auto& contact : domain->contactFeatures) lumped(contact, ": contact resistance", "contact resistance");
  for (const auto& metal : domain->metalFeatures)
    lumped(metal, ": current transport", "lateral current transport in metal");
  for (const auto& pad : domain->padFeatures) lumped(pad, ": contact resistance", "contact resistance");
  return T;
}
