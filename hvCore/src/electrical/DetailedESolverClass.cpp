#include "electrical/DetailedESolverClass.h"

#include <petscdmcomposite.h>
#include <petscdmda.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/NearestParabola.h"
#include "electrical/PetscResult.h"
#include "foundation/LoggerClass.h"
#include "materials/SemiconductorStateClass.h"

namespace {

constexpr const char* kFieldNames[DetailedESolverClass::BlockCount][2] = {
    {"QFPel", "QFPhol"}, {"psi", nullptr}, {"Pan", "Pcat"}, {"trap", nullptr}};

PetscErrorCode FormFunctionPETSCWrap(SNES snes, Vec x, Vec f, void* context) {
  auto* solver = static_cast<DetailedESolverClass*>(context);
  PetscInt iteration = -1;
  if (SNESGetIterationNumber(snes, &iteration) != 0) iteration = -1;
  try {
    return solver->FormTrialFunction(iteration, x, f);
  } catch (...) {
    solver->DetailedModel.Messages.AddError("internal: exception in the detailed residual evaluation");
    return -1;
  }
}

PetscErrorCode FormJacobianPETSCWrap(SNES /*snes*/, Vec x, Mat A, Mat /*P*/, void* context) {
  auto* solver = static_cast<DetailedESolverClass*>(context);
  try {
    return solver->FormJacobianPETSC(x, A);
  } catch (...) {
    solver->DetailedModel.Messages.AddError("internal: exception in the detailed Jacobian evaluation");
    return -1;
  }
}

// PETSc's test, and two ends at the floor below which Newton steps only move the last digits:
// a norm within ten times the rounding bound of the residual (the Poisson rows round at about
// q NA w^2/eps0 times the machine epsilon, far above an absolute 1e-13 V in wide nodes), or an
// accepted step below 1e-10 V per unknown (times the damping) once the norm has fallen by
// eight orders from the start (a trust region that shrinks also makes the steps small, far
// from any solution). A steady start already at the floor ends the solve before any step.
PetscErrorCode ConvergedAtRounding(SNES snes, PetscInt it, PetscReal xnorm, PetscReal snorm, PetscReal fnorm,
                                   SNESConvergedReason* reason, void* context) {
  auto* solver = static_cast<DetailedESolverClass*>(context);
  if (it == 0) solver->InitialNorm = fnorm;
  PetscCall(SNESConvergedDefault(snes, it, xnorm, snorm, fnorm, reason, nullptr));
  if (*reason == SNES_CONVERGED_ITERATING) {
    if (it == 0) {
      // A steady start at the floor is the solution; no step is forced from it either.
      if (solver->StartIsFinal(fnorm)) *reason = SNES_CONVERGED_FNORM_ABS;
    } else {
      PetscInt size = 0;
      PetscCall(VecGetSize(solver->Solution, &size));
      if (solver->WithinRounding(fnorm) && solver->IonRowsAtRounding(snes)) {
        *reason = SNES_CONVERGED_FNORM_ABS;
      } else if (solver->StartAttemptStalled(it, fnorm)) {
        *reason = SNES_DIVERGED_LOCAL_MIN;
      } else if (solver->Waypoint && fnorm <= DetailedESolverClass::WaypointTolerance * solver->InitialNorm) {
        *reason = SNES_CONVERGED_FNORM_RELATIVE;
      } else if (snorm > 0.0 && snorm < 1e-10 * solver->Damping * std::sqrt(static_cast<double>(size)) &&
                 fnorm <= 1e-8 * solver->InitialNorm) {
        *reason = SNES_CONVERGED_SNORM_RELATIVE;
      }
    }
  }
  if (*reason == SNES_CONVERGED_ITERATING) PetscCall(solver->ChooseJacobian(snes, it, fnorm));
  return 0;
}

// The faint light of the ramp from a dark point, as a fraction of the full generation.
constexpr double kFaintLightScale = 1e-8;

// Every node and face the model reads: a state with its material per node, a record per face.
bool MeshIsComplete(const DetailedMeshClass& mesh) {
  const size_t nodes = mesh.NodeStates.size();
  if (nodes == 0 || mesh.FaceRecords.size() != nodes + 1 || mesh.ZAxis.Widths.size() < nodes) return false;
  for (const SemiconductorStateClass* state : mesh.NodeStates)
    if (state == nullptr || !state->Material) return false;
  for (const AnalyticBandBendingRecord* face : mesh.FaceRecords)
    if (face == nullptr) return false;
  return true;
}

// The reference potential of an end with the terminal code.
double ReferencePotential(int32_t code, double V) {
  if (code == 0) return -V / 2.0;
  if (code == 1) return V / 2.0;
  return 0.0;
}

// Copies the matrix's values by a plain loop of vector moves. The compiler would make the loop
// a memcpy call, which moves tens of kilobytes by a string move: about as fast, but counted
// as one instruction per byte by instruction-level profilers, which then hide the rest.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void CopyValues(const PetscScalar* from, size_t count, PetscScalar* to) {
  for (size_t k = 0; k < count; ++k) to[k] = from[k];
}

// Place of entry [row][c][variable] in a node Jacobian block.
constexpr int32_t BlockEntry(int32_t row, int32_t c, int32_t variable) { return (row * 3 + c) * 6 + variable; }
// An interior node's rows in column order, with the carrier block before the potential block:
// a carrier row takes u_n and u_p of the three nodes, then psi of the three; the potential row
// the node's own u_n and u_p, then psi of the three.
constexpr std::array<int32_t, 9> PlainCarrierRow(int32_t row) {
  using F = DetailedFDClass;
  return {BlockEntry(row, 0, F::VarUn), BlockEntry(row, 0, F::VarUp), BlockEntry(row, 1, F::VarUn),
          BlockEntry(row, 1, F::VarUp), BlockEntry(row, 2, F::VarUn), BlockEntry(row, 2, F::VarUp),
          BlockEntry(row, 0, F::VarPsi), BlockEntry(row, 1, F::VarPsi), BlockEntry(row, 2, F::VarPsi)};
}
constexpr std::array<int32_t, 9> kPlainElectronRow = PlainCarrierRow(DetailedFDClass::RowN);
constexpr std::array<int32_t, 9> kPlainHoleRow = PlainCarrierRow(DetailedFDClass::RowP);
constexpr std::array<int32_t, 5> kPlainPotentialRow = {
    BlockEntry(DetailedFDClass::RowPsi, 1, DetailedFDClass::VarUn),
    BlockEntry(DetailedFDClass::RowPsi, 1, DetailedFDClass::VarUp),
    BlockEntry(DetailedFDClass::RowPsi, 0, DetailedFDClass::VarPsi),
    BlockEntry(DetailedFDClass::RowPsi, 1, DetailedFDClass::VarPsi),
    BlockEntry(DetailedFDClass::RowPsi, 2, DetailedFDClass::VarPsi)};

}  // namespace

DetailedESolverClass::DetailedESolverClass() { Model = &DetailedModel; }

DetailedESolverClass::~DetailedESolverClass() {
  DetailedESolverClass::DestroyPetscObjects();
  if (KeptPotential != nullptr) VecDestroy(&KeptPotential);
}

void DetailedESolverClass::DestroyPetscObjects() {
  if (Jacobian != nullptr) MatDestroy(&Jacobian);
  // The matrix is gone: its arrays may go too.
  jacobianRowStart_.clear();
  jacobianColumns_.clear();
  jacobianValues_.clear();
  BandedLU.Clear();
  for (Vec& local : LocalVectors)
    if (local != nullptr) VecDestroy(&local);
  if (ResidualVector != nullptr) VecDestroy(&ResidualVector);
  if (Solution != nullptr) VecDestroy(&Solution);
  if (StartSolution != nullptr) VecDestroy(&StartSolution);
  for (DM& da : Das)
    if (da != nullptr) DMDestroy(&da);
  if (Dm != nullptr) DMDestroy(&Dm);
  DestroySnes();
  Jacobian = nullptr;
  ResidualVector = Solution = LocalSolution = StartSolution = nullptr;
  LocalVectors.fill(nullptr);
  Das.fill(nullptr);
  BlockPresent.fill(false);
  Dm = nullptr;
  PatternFixed = false;
  blocksAreLocal_ = false;
  jacobianEntries_.clear();
  nodeEntries_.clear();
  plainRowStarts_.clear();
  pendingValues_.clear();
  StatePointValid = false;
  for (ConvergedPoint& point : Converged) point.valid = false;
  Built = false;
  Started = false;
}

MessageList DetailedESolverClass::Init(DetailedMeshClass& mesh) {
  DestroyPetscObjects();
  BuildMessages.Clear();
  auto fail = [this](MessageList messages) {
    DestroyPetscObjects();
    BuildMessages = messages;
    return messages;
  };
  if (!mesh.IsComplete() || !MeshIsComplete(mesh)) return fail(MessageListWithError(DetailedTexts::kIncompleteMesh));
  if (mesh.GetDomain() == nullptr) return fail(MessageListWithError("internal: the detailed mesh has no domain"));
  DetailedMesh = &mesh;
  Mesh = &mesh;
  Communicator = PETSC_COMM_SELF;
  Model = &DetailedModel;
  MessageList messages = CreateSnes();
  if (messages.hasError) return fail(messages);
  messages.Merge(DetailedModel.Init(mesh));
  if (messages.hasError) return fail(messages);

  DetailedFDClass& m = DetailedModel;
  const PetscInt N = m.N;
  BlockPresent[BlockCarriers] = !m.EquilibriumMode;
  BlockPresent[BlockPotential] = true;
  BlockPresent[BlockIons] = m.MobileIons && m.Transient;
  BlockPresent[BlockTraps] = m.Traps && !m.EquilibriumMode;
  const MessageList petscError = MessageListWithError(ElectricalTexts::kPetscError);
  if (DMCompositeCreate(Communicator, &Dm) != 0) {
    Dm = nullptr;
    return fail(petscError);
  }
  PetscInt offset = 0;
  for (int32_t b = 0; b < BlockCount; ++b) {
    const auto k = static_cast<size_t>(b);
    if (!BlockPresent[k]) continue;
    DM& da = Das[k];
    if (DMDACreate1d(Communicator, DM_BOUNDARY_NONE, N, BlockDof[k], 1, nullptr, &da) != 0) {
      da = nullptr;
      return fail(petscError);
    }
    // Options may refine the distribution; a failure here leaves PETSc's defaults.
    DMSetFromOptions(da);
    if (DMSetUp(da) != 0) return fail(petscError);
    for (PetscInt c = 0; c < BlockDof[k]; ++c)
      if (DMDASetFieldName(da, c, kFieldNames[k][c]) != 0) return fail(petscError);
    if (DMCompositeAddDM(Dm, da) != 0 || DMCreateLocalVector(da, &LocalVectors[k]) != 0) return fail(petscError);
    BlockOffset[k] = offset;
    offset += N * BlockDof[k];
  }
  if (DMSetUp(Dm) != 0 || DMCreateGlobalVector(Dm, &Solution) != 0 || VecDuplicate(Solution, &ResidualVector) != 0)
    return fail(petscError);
  PetscInt size = 0;
  if (VecGetSize(Solution, &size) != 0 || size != offset)
    return fail(MessageListWithError("internal: the composite vector of the detailed solver has an unexpected size"));
  blocksAreLocal_ = true;
  for (size_t k = 0; k < BlockCount; ++k) {
    PetscInt localSize = 0;
    if (BlockPresent[k] && (VecGetSize(LocalVectors[k], &localSize) != 0 || localSize != N * BlockDof[k]))
      blocksAreLocal_ = false;
  }
  valuesInPlace_ = PetscOptionsAreEmpty();
  if (SetJacobianPattern() != 0 || SNESSetDM(Snes, Dm) != 0 ||
      SNESSetFunction(Snes, ResidualVector, FormFunctionPETSCWrap, this) != 0 ||
      SNESSetJacobian(Snes, Jacobian, Jacobian, FormJacobianPETSCWrap, this) != 0 ||
      SNESSetConvergenceTest(Snes, ConvergedAtRounding, this, nullptr) != 0)
    return fail(petscError);
  Built = true;
  return messages;
}

void DetailedESolverClass::Rebuild() {
  if (DetailedModel.Transient) DetailedModel.RebuildForced = true;
  DestroyPetscObjects();
  if (DetailedMesh == nullptr) {
    BuildMessages = MessageListWithError(ElectricalTexts::kNotBuilt);
    return;
  }
  Init(*DetailedMesh);
}

void DetailedESolverClass::SetIonsFixed(bool flag) {
  DetailedFDClass& m = DetailedModel;
  if (!m.IonCharge) return;
  m.IonsFixed = flag;
  m.MobileIons = !flag;
  if (DetailedMesh == nullptr) return;
  for (SemiconductorStateClass* state : DetailedMesh->NodeStates)
    if (state != nullptr) state->IonsFixed = flag;
  if (!flag && m.Transient && Built && !BlockPresent[BlockIons]) {
    const MessageList added = AddIonBlock();
    if (added.hasError) {
      DestroyPetscObjects();
      BuildMessages = added;
    }
  }
}

MessageList DetailedESolverClass::AddIonBlock() {
  DetailedFDClass& m = DetailedModel;
  KeptSolution kept;
  MessageList messages = KeepSolution(kept);
  if (messages.hasError) return messages;
  // Each node's ion potentials give back the densities it holds: N0an exp((phi_an + psi)/Vt)
  // = Nan and N0cat exp(-(phi_cat + psi)/Vt) = Ncat.
  std::vector<double>& ions = kept.blocks[BlockIons];
  ions.assign(static_cast<size_t>(2 * m.N), 0.0);
  for (int32_t i = 0; i < m.N; ++i) {
    const SemiconductorStateClass& state = m.State(i);
    const StateValues& v = state.Values;
    double anion = m.FixedAnionPotential, cation = m.FixedCationPotential;
    if (state.HasIons && state.AnionsMobile && v.Nan > 0.0 && state.N0an > 0.0)
      anion = state.Vt * std::log(v.Nan / state.N0an) - v.Psi;
    if (state.HasIons && state.CationsMobile && v.Ncat > 0.0 && state.N0cat > 0.0)
      cation = -state.Vt * std::log(v.Ncat / state.N0cat) - v.Psi;
    ions[static_cast<size_t>(2 * i)] = anion;
    ions[static_cast<size_t>(2 * i + 1)] = cation;
  }
  const bool started = Started;
  messages.Merge(Init(*DetailedMesh));
  if (messages.hasError) return messages;
  messages.Merge(RestoreSolution(kept));
  Started = started;
  return messages;
}

PetscErrorCode DetailedESolverClass::Borrow(Vec x, bool readOnly) {
  DetailedFDClass& m = DetailedModel;
  if (readOnly && blocksAreLocal_) {
    PetscErrorCode code = VecGetArrayRead(x, &readArray_);
    if (code != 0) return code;
    readVector_ = x;
    const auto block = [this](int32_t b) {
      return BlockPresent[static_cast<size_t>(b)] ? readArray_ + BlockOffset[static_cast<size_t>(b)] : nullptr;
    };
    m.Carriers = block(BlockCarriers);
    m.Potential = block(BlockPotential);
    m.TrapValues = block(BlockTraps);
    m.IonValues = block(BlockIons);
    return 0;
  }
  arrays_.fill(nullptr);
  writtenInPlace_ = blocksAreLocal_ && x == Solution;
  if (writtenInPlace_) {
    // To write the solution as well, the blocks are its own array at their offsets: Release
    // gives it back, and Gather has nothing to copy.
    PetscErrorCode code = VecGetArray(x, &writeArray_);
    if (code != 0) return code;
    writeVector_ = x;
    for (size_t k = 0; k < BlockCount; ++k)
      if (BlockPresent[k]) arrays_[k] = writeArray_ + BlockOffset[k];
  } else {
    Vec locals[BlockCount];
    PetscInt count = 0;
    for (size_t k = 0; k < BlockCount; ++k)
      if (BlockPresent[k]) locals[count++] = LocalVectors[k];
    PetscErrorCode code = DMCompositeScatterArray(Dm, x, locals);
    if (code != 0) return code;
    for (size_t k = 0; k < BlockCount; ++k)
      if (BlockPresent[k] && (code = VecGetArray(LocalVectors[k], &arrays_[k])) != 0) return code;
  }
  m.Carriers = arrays_[BlockCarriers];
  m.Potential = arrays_[BlockPotential];
  m.TrapValues = arrays_[BlockTraps];
  m.IonValues = arrays_[BlockIons];
  return 0;
}

PetscErrorCode DetailedESolverClass::Release() {
  DetailedFDClass& m = DetailedModel;
  m.Carriers = m.Potential = m.TrapValues = m.IonValues = nullptr;
  PetscErrorCode result = 0;
  if (readVector_ != nullptr) {
    result = VecRestoreArrayRead(readVector_, &readArray_);
    readVector_ = nullptr;
    readArray_ = nullptr;
  }
  if (writeVector_ != nullptr) {
    const PetscErrorCode code = VecRestoreArray(writeVector_, &writeArray_);
    if (code != 0) result = code;
    writeVector_ = nullptr;
    writeArray_ = nullptr;
    arrays_.fill(nullptr);
  }
  for (size_t k = 0; k < BlockCount; ++k) {
    if (arrays_[k] == nullptr) continue;
    const PetscErrorCode code = VecRestoreArray(LocalVectors[k], &arrays_[k]);
    if (code != 0) result = code;
    arrays_[k] = nullptr;
  }
  return result;
}

PetscErrorCode DetailedESolverClass::Gather() {
  // The last borrow wrote into Solution's own array.
  if (writtenInPlace_) return 0;
  Vec locals[BlockCount];
  PetscInt count = 0;
  for (size_t k = 0; k < BlockCount; ++k)
    if (BlockPresent[k]) locals[count++] = LocalVectors[k];
  return DMCompositeGatherArray(Dm, INSERT_VALUES, Solution, locals);
}

PetscErrorCode DetailedESolverClass::FormFunctionPETSC(Vec x, Vec f) {
  DetailedFDClass& m = DetailedModel;
  ++ResidualEvaluations;
  if (Borrow(x, true) != 0 || m.Messages.hasError) {
    Release();
    return -1;
  }
  // The derivatives come along, so that the Jacobian PETSc asks for next at the same point
  // needs no second pass over the states; they are about a third of the pass. A trial point
  // after which no Jacobian is expected takes the residuals alone.
  m.WantDerivatives = !residualOnly_;
  StatePointValid = statesHaveDerivatives_ = false;
  if (residualOnly_) m.KeepShiftStarts();
  m.UpdateState();
  if (m.Messages.hasError) {
    Release();
    return -1;
  }
  PetscScalar* out = nullptr;
  double rounding = 0.0, ionRounding = 0.0;
  if (VecGetArray(f, &out) != 0) {
    Release();
    return -1;
  }
  for (int32_t i = 0; i < m.N; ++i) {
    if (m.WantDerivatives && PatternFixed)
      EvaluateNodeJacobian(i, PendingValues());
    else
      m.EvaluateNodeRows(i);
    const DetailedFDClass::NodeResult& r = m.Result;
    rounding += r.RoundingSquare;
    ionRounding += r.IonRoundingSquare;
    const auto put = [&](int32_t block, int32_t c, int32_t row) {
      const PetscInt k = GlobalIndex(block, i, c);
      out[k] = r.Residual[static_cast<size_t>(row)];
    };
    put(BlockPotential, 0, DetailedFDClass::RowPsi);
    if (BlockPresent[BlockCarriers]) {
      put(BlockCarriers, 0, DetailedFDClass::RowN);
      put(BlockCarriers, 1, DetailedFDClass::RowP);
    }
    if (BlockPresent[BlockTraps]) put(BlockTraps, 0, DetailedFDClass::RowTrap);
    if (BlockPresent[BlockIons]) {
      put(BlockIons, 0, DetailedFDClass::RowAn);
      put(BlockIons, 1, DetailedFDClass::RowCat);
    }
  }
  ResidualRounding = std::sqrt(rounding);
  IonResidualRounding = std::sqrt(ionRounding);
  const PetscErrorCode restored = VecRestoreArray(f, &out);
  const PetscErrorCode released = Release();
  if (restored != 0 || released != 0 || m.Messages.hasError) return -1;
  StatePointValid = KeepStatePoint(x) == 0;
  statesHaveDerivatives_ = m.WantDerivatives;
  return 0;
}

PetscErrorCode DetailedESolverClass::FormTrialFunction(PetscInt iteration, Vec x, Vec f) {
  residualOnly_ = iteration > 0 && iteration == residualOnlyIteration_;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{residualOnly_};
  return FormFunctionPETSC(x, f);
}

PetscErrorCode DetailedESolverClass::KeepStatePoint(Vec x) {
  PetscInt size = 0;
  const PetscScalar* values = nullptr;
  PetscCall(VecGetLocalSize(x, &size));
  PetscCall(VecGetArrayRead(x, &values));
  StatePoint.assign(values, values + size);
  PetscCall(VecRestoreArrayRead(x, &values));
  return 0;
}

bool DetailedESolverClass::StatesAreAt(Vec x) const {
  if (!StatePointValid) return false;
  PetscInt size = 0;
  const PetscScalar* values = nullptr;
  if (VecGetLocalSize(x, &size) != 0 || static_cast<size_t>(size) != StatePoint.size()) return false;
  if (VecGetArrayRead(x, &values) != 0) return false;
  // Bit for bit: the same point, compared without a branch per value.
  const bool same = std::memcmp(StatePoint.data(), values, StatePoint.size() * sizeof(PetscScalar)) == 0;
  VecRestoreArrayRead(x, &values);
  return same;
}

PetscErrorCode DetailedESolverClass::FormJacobianPETSC(Vec x, Mat J) {
  PetscFunctionBeginUser;
  DetailedFDClass& m = DetailedModel;
  ++JacobianEvaluations;
  if (!PatternFixed || J != Jacobian) PetscFunctionReturn(PETSC_ERR_PLIB);
  if (Borrow(x, true) != 0 || m.Messages.hasError) {
    Release();
    PetscFunctionReturn(-1);
  }
  m.WantDerivatives = true;
  // The last residual evaluation, when it was at this point, left the states with every
  // derivative and the matrix's values; otherwise the states are brought here, and no longer
  // belong to that evaluation's point.
  const bool evaluated = statesHaveDerivatives_ && StatesAreAt(x);
  if (!evaluated) {
    // At a trial point evaluated without derivatives the states are evaluated again from the
    // band-shift starts of that evaluation, as a first evaluation with derivatives would have.
    if (!statesHaveDerivatives_ && StatesAreAt(x)) m.RestoreShiftStarts();
    StatePointValid = false;
    m.UpdateState();
  }
  if (m.Messages.hasError) {
    Release();
    PetscFunctionReturn(-1);
  }
  PetscScalar* entries = nullptr;
  PetscCall(MatSeqAIJGetArray(J, &entries));
  if (evaluated) {
    // Values written in place are the matrix's already.
    if (entries != PendingValues()) CopyValues(pendingValues_.data(), pendingValues_.size(), entries);
  } else {
    for (int32_t i = 0; i < m.N; ++i) EvaluateNodeJacobian(i, entries);
  }
  PetscCall(MatSeqAIJRestoreArray(J, &entries));
  PetscCall(Release());
  PetscCall(MatAssemblyBegin(J, MAT_FINAL_ASSEMBLY));
  PetscCall(MatAssemblyEnd(J, MAT_FINAL_ASSEMBLY));
  PetscFunctionReturn(0);
}

const std::array<PetscInt, 2>* DetailedESolverClass::PlainRowStarts(int32_t i) const {
  if (plainRowStarts_.empty() || i <= 0 || static_cast<size_t>(i) + 1 >= plainRowStarts_.size()) return nullptr;
  return &plainRowStarts_[static_cast<size_t>(i)];
}

void DetailedESolverClass::EvaluateNodeJacobian(int32_t i, PetscScalar* values) {
  DetailedFDClass& m = DetailedModel;
  const std::array<PetscInt, 2>* starts = PlainRowStarts(i);
  if (starts != nullptr && m.PlainRowsInPlace()) {
    m.EvaluatePlainNodeInto(i, values + (*starts)[0], values + (*starts)[1]);
    return;
  }
  m.EvaluateNodeRows(i);
  ScatterNodeJacobian(i, &m.Result.Jacobian[0][0][0], values);
}

void DetailedESolverClass::ScatterNodeJacobian(int32_t i, const double* block, PetscScalar* values) const {
  if (const std::array<PetscInt, 2>* starts = PlainRowStarts(i); starts != nullptr) {
    PetscScalar* const carriers = values + (*starts)[0];
    PetscScalar* const potential = values + (*starts)[1];
    for (size_t k = 0; k < kPlainElectronRow.size(); ++k) carriers[k] = block[kPlainElectronRow[k]];
    for (size_t k = 0; k < kPlainHoleRow.size(); ++k) carriers[kPlainElectronRow.size() + k] = block[kPlainHoleRow[k]];
    for (size_t k = 0; k < kPlainPotentialRow.size(); ++k) potential[k] = block[kPlainPotentialRow[k]];
    return;
  }
  const JacobianEntry* entry = jacobianEntries_.data() + nodeEntries_[static_cast<size_t>(i)];
  const JacobianEntry* end = jacobianEntries_.data() + nodeEntries_[static_cast<size_t>(i) + 1];
  for (; entry != end; ++entry) values[entry->slot] = block[entry->source];
}

void DetailedESolverClass::FindPlainRows(const PetscInt* rowStart) {
  plainRowStarts_.clear();
  const int32_t N = DetailedModel.N;
  if (!BlockPresent[BlockCarriers] || BlockPresent[BlockTraps] || BlockPresent[BlockIons] || N < 3) return;
  std::vector<std::array<PetscInt, 2>> starts(static_cast<size_t>(N), {0, 0});
  constexpr size_t carrierEntries = 2 * kPlainElectronRow.size(), count = carrierEntries + kPlainPotentialRow.size();
  for (int32_t i = 1; i + 1 < N; ++i) {
    const size_t first = nodeEntries_[static_cast<size_t>(i)];
    if (nodeEntries_[static_cast<size_t>(i) + 1] - first != count) return;
    const PetscInt carrierStart = rowStart[GlobalIndex(BlockCarriers, i, 0)];
    const PetscInt potentialStart = rowStart[GlobalIndex(BlockPotential, i, 0)];
    // The source the constant layout writes into each slot of the node's rows.
    const auto expected = [&](PetscInt slot) -> int32_t {
      const PetscInt inCarriers = slot - carrierStart, inPotential = slot - potentialStart;
      if (inCarriers >= 0 && inCarriers < static_cast<PetscInt>(kPlainElectronRow.size()))
        return kPlainElectronRow[static_cast<size_t>(inCarriers)];
      if (inCarriers >= static_cast<PetscInt>(kPlainElectronRow.size()) && inCarriers < static_cast<PetscInt>(carrierEntries))
        return kPlainHoleRow[static_cast<size_t>(inCarriers) - kPlainElectronRow.size()];
      if (inPotential >= 0 && inPotential < static_cast<PetscInt>(kPlainPotentialRow.size()))
        return kPlainPotentialRow[static_cast<size_t>(inPotential)];
      return -1;
    };
    // The node's entries are distinct slots, as many as the layout's: the same writes when
    // each entry's source is the one the layout puts at its slot.
    for (size_t e = first; e < first + count; ++e)
      if (expected(jacobianEntries_[e].slot) != jacobianEntries_[e].source) return;
    starts[static_cast<size_t>(i)] = {carrierStart, potentialStart};
  }
  plainRowStarts_ = std::move(starts);
}

PetscErrorCode DetailedESolverClass::SetJacobianPattern() {
  PetscFunctionBeginUser;
  const DetailedFDClass& m = DetailedModel;
  using F = DetailedFDClass;
  const bool carriers = BlockPresent[BlockCarriers], traps = BlockPresent[BlockTraps], ions = BlockPresent[BlockIons];
  std::vector<PetscInt> rows, columns;
  std::vector<int32_t> sources;
  nodeEntries_.assign(1, 0);
  const auto add = [&](PetscInt row, PetscInt column, int32_t residual, int32_t c, int32_t variable) {
    rows.push_back(row);
    columns.push_back(column);
    sources.push_back(BlockEntry(residual, c, variable));
  };
  for (int32_t i = 0; i < m.N; ++i) {
    const int32_t first = i > 0 ? 0 : 1, last = i < m.N - 1 ? 2 : 1;
    // Potential row: psi of the three nodes, the node's own carriers, trap and ions.
    PetscInt row = GlobalIndex(BlockPotential, i, 0);
    for (int32_t c = first; c <= last; ++c) add(row, GlobalIndex(BlockPotential, i - 1 + c, 0), F::RowPsi, c, F::VarPsi);
    if (carriers)
      for (int32_t v = 0; v < 2; ++v) add(row, GlobalIndex(BlockCarriers, i, v), F::RowPsi, 1, v);
    if (traps) add(row, GlobalIndex(BlockTraps, i, 0), F::RowPsi, 1, F::VarTrap);
    if (ions)
      for (int32_t v = 0; v < 2; ++v) add(row, GlobalIndex(BlockIons, i, v), F::RowPsi, 1, F::VarAn + v);
    // Carrier rows: both carriers and psi of the three nodes, the node's own trap.
    if (carriers)
      for (int32_t r = 0; r < 2; ++r) {
        const int32_t residual = r == 0 ? F::RowN : F::RowP;
        row = GlobalIndex(BlockCarriers, i, r);
        for (int32_t c = first; c <= last; ++c) {
          for (int32_t v = 0; v < 2; ++v) add(row, GlobalIndex(BlockCarriers, i - 1 + c, v), residual, c, v);
          add(row, GlobalIndex(BlockPotential, i - 1 + c, 0), residual, c, F::VarPsi);
        }
        if (traps) add(row, GlobalIndex(BlockTraps, i, 0), residual, 1, F::VarTrap);
      }
    // Trap row: the node's own trap, carriers and psi.
    if (traps) {
      row = GlobalIndex(BlockTraps, i, 0);
      add(row, GlobalIndex(BlockTraps, i, 0), F::RowTrap, 1, F::VarTrap);
      for (int32_t v = 0; v < 2; ++v) add(row, GlobalIndex(BlockCarriers, i, v), F::RowTrap, 1, v);
      add(row, GlobalIndex(BlockPotential, i, 0), F::RowTrap, 1, F::VarPsi);
    }
    // Ion rows: psi and the species' own potential of the three nodes.
    if (ions)
      for (int32_t r = 0; r < 2; ++r) {
        const int32_t residual = r == 0 ? F::RowAn : F::RowCat;
        const int32_t own = r == 0 ? F::VarAn : F::VarCat;
        row = GlobalIndex(BlockIons, i, r);
        for (int32_t c = first; c <= last; ++c) {
          add(row, GlobalIndex(BlockIons, i - 1 + c, r), residual, c, own);
          add(row, GlobalIndex(BlockPotential, i - 1 + c, 0), residual, c, F::VarPsi);
        }
      }
    nodeEntries_.push_back(rows.size());
  }
  // The compressed rows: each row's entries in column order, a slot for each.
  const auto size = static_cast<PetscInt>(SolutionSize());
  std::vector<PetscInt> rowStart(static_cast<size_t>(size) + 1, 0);
  for (const PetscInt row : rows) {
    if (row < 0 || row >= size) PetscFunctionReturn(PETSC_ERR_PLIB);
    ++rowStart[static_cast<size_t>(row) + 1];
  }
  for (size_t r = 0; r < static_cast<size_t>(size); ++r) rowStart[r + 1] += rowStart[r];
  std::vector<size_t> order(rows.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return rows[a] != rows[b] ? rows[a] < rows[b] : columns[a] < columns[b];
  });
  std::vector<PetscInt> columnIndices(rows.size());
  jacobianEntries_.resize(rows.size());
  for (size_t p = 0; p < order.size(); ++p) {
    const size_t k = order[p];
    // Every slot is written exactly once, so that a copy of all values replaces every entry.
    if (p > 0 && rows[k] == rows[order[p - 1]] && columns[k] == columns[order[p - 1]])
      PetscFunctionReturn(PETSC_ERR_PLIB);
    if (columns[k] < 0 || columns[k] >= size) PetscFunctionReturn(PETSC_ERR_PLIB);
    columnIndices[p] = columns[k];
    jacobianEntries_[k] = {static_cast<PetscInt>(p), sources[k]};
  }
  jacobianRowStart_ = std::move(rowStart);
  jacobianColumns_ = std::move(columnIndices);
  jacobianValues_.assign(rows.size(), 0.0);
  PetscCall(MatCreateSeqAIJWithArrays(Communicator, size, size, jacobianRowStart_.data(), jacobianColumns_.data(),
                                      jacobianValues_.data(), &Jacobian));
  PetscCall(MatSetOption(Jacobian, MAT_NEW_NONZERO_LOCATION_ERR, PETSC_TRUE));
  FindPlainRows(jacobianRowStart_.data());
  pendingValues_.assign(valuesInPlace_ ? 0 : rows.size(), 0.0);
  PatternFixed = true;
  PetscFunctionReturn(0);
}

MessageList DetailedESolverClass::ConfigureSnes(bool full, bool continuation, bool stepLimits, bool normalLimits) {
  if (!Built || Snes == nullptr)
    return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  const DetailedFDClass& m = DetailedModel;
  const bool transient = m.Transient;
  AbsTolerance = transient ? 1e-20 : 1e-13;
  RelTolerance = transient ? 1e-20 : 1e-12;
  StepTolerance = transient ? 1e-20 : 1e-13;
  MaxIterations = StartAttempt ? kStartAttemptIterations : Started ? 150 : 200;
  HV_PETSC_TRY(SNESSetMaxLinearSolveFailures(Snes, 3));
  HV_PETSC_TRY(SNESSetMaxNonlinearStepFailures(Snes, 3));
  HV_PETSC_TRY(SNESSetType(Snes, RetryingDivergence ? SNESNEWTONLS : SNESNEWTONTR));
  HV_PETSC_TRY(SNESGetKSP(Snes, &Ksp));
  // The LU factors solve the Newton system directly; BiCGStab around them costs two triangular
  // solves and two products per iteration for the same step. It stays for the retries, where
  // a factor whose pivot had to be shifted is corrected towards the unshifted system.
  HV_PETSC_TRY(KSPSetType(Ksp, Retrying ? KSPBCGS : KSPPREONLY));
  HV_PETSC_TRY(KSPGetPC(Ksp, &Pc));
  // The unknowns of a one-dimensional stack couple only to the neighbouring nodes, so the
  // reverse Cuthill-McKee ordering makes the matrix a narrow band across the blocks, which
  // BandedLU factors in dense loops (a general sparse LU spends ten times the arithmetic on
  // its index work here). A trial point far from the solution can empty a carrier row
  // (densities that underflow to zero conduct and recombine nothing); the shift of such a
  // pivot keeps the step finite instead of failing the linear solve.
  HV_PETSC_TRY(BandedLU.UseIn(Pc));
  HV_PETSC_TRY(SNESGetLineSearch(Snes, &LineSearch));
  if (full) {
    HV_PETSC_TRY(SNESLineSearchSetType(LineSearch, transient ? SNESLINESEARCHBASIC : SNESLINESEARCHBT));
    HV_PETSC_TRY(SNESSetTolerances(Snes, AbsTolerance, RelTolerance, StepTolerance, MaxIterations,
                                   MaxFunctionEvaluations));
    Damping = 0.35;
    HV_PETSC_TRY(SNESLineSearchSetDamping(LineSearch, Damping));
    return {};
  }
  if (!continuation) {
    Damping = transient && m.FirstStep ? 0.55 : 1.0;
    HV_PETSC_TRY(SNESLineSearchSetDamping(LineSearch, Damping));
    return {};
  }
  if (!m.Continuation) return {};
  if (stepLimits) {
    Damping = 0.8;
    HV_PETSC_TRY(SNESLineSearchSetDamping(LineSearch, Damping));
    HV_PETSC_TRY(SNESSetTolerances(Snes, AbsTolerance, RelTolerance, StepTolerance, m.StepIterationLimit,
                                   MaxFunctionEvaluations));
  }
  if (normalLimits)
    HV_PETSC_TRY(SNESSetTolerances(Snes, AbsTolerance, RelTolerance, StepTolerance, MaxIterations,
                                   MaxFunctionEvaluations));
  return {};
}

void DetailedESolverClass::SetBoundaryValues(double V, bool extrapolating) {
  DetailedFDClass& m = DetailedModel;
  StatePointValid = false;
  const double b = FirstEndOffset;
  m.FirstUn = m.FirstUp = -b;
  m.LastUn = m.LastUp = 0.0;
  m.FirstPhiN = V / 2.0 - b;
  m.FirstPhiP = -V / 2.0 - b;
  m.LastPhiN = V / 2.0;
  m.LastPhiP = -V / 2.0;
  AnalyticBandBendingRecord& first = *DetailedMesh->FaceRecords.front();
  AnalyticBandBendingRecord& last = *DetailedMesh->FaceRecords.back();
  m.PsiLast = last.GetFermiLevelOffset(ReferencePotential(DetailedMesh->FrontTerminalCode, V), m.LastPhiN, m.LastPhiP);
  const double reference = extrapolating && first.Kind == AnalyticBandBendingRecord::KindOpenEnd
                               ? 0.0
                               : ReferencePotential(DetailedMesh->RearTerminalCode, V);
  m.PsiFirst = first.GetFermiLevelOffset(reference, m.FirstPhiN, m.FirstPhiP);
}

MessageList DetailedESolverClass::SetInitialGuess(double V) {
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  DetailedFDClass& m = DetailedModel;
  m.Messages.Clear();
  InternalVoltage = V;
  VoltageOld = V;
  m.SetVoltage(V);
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  const MeshAxisRecord& z = DetailedMesh->ZAxis;
  if (BlockPresent[BlockTraps]) {
    for (int32_t i = 0; i < m.N; ++i) {
      SemiconductorStateClass& state = m.State(i);
      double t = 0.0;
      const int32_t index = state.GeneralDefectIndex;
      if (state.HasGeneralDefect && index >= 0 && static_cast<size_t>(index) < state.Defects.size()) {
        const double ni = state.Values.ni_eff > 0.0 ? state.Values.ni_eff : state.niEffEq;
        const double f =
            1.0 / (1.0 + std::exp(state.Defects[static_cast<size_t>(index)].Et_Ei / state.Vt) * ni /
                             std::max(1.0, state.n0Eq));
        t = state.Vt * std::log1p(f);
        const auto& densities = state.Recombination[0].DefectDensities;
        const double Nt = static_cast<size_t>(index) < densities.size() ? densities[static_cast<size_t>(index)]
                                                                        : state.Defects[static_cast<size_t>(index)].Nt;
        state.Values.TrappedDensity = f * Nt;
      }
      state.Values.TrapVariable = t;
      arrays_[BlockTraps][i] = t;
    }
  }
  if (BlockPresent[BlockIons])
    for (int32_t i = 0; i < m.N; ++i) {
      arrays_[BlockIons][2 * i] = m.FixedAnionPotential;
      arrays_[BlockIons][2 * i + 1] = m.FixedCationPotential;
    }
  SetBoundaryValues(V, false);
  const int32_t firstKind = DetailedMesh->FaceRecords.front()->Kind;
  const int32_t lastKind = DetailedMesh->FaceRecords.back()->Kind;
  const double zEnd = m.StackLength;
  for (int32_t i = 0; i < m.N; ++i) {
    SemiconductorStateClass& state = m.State(i);
    if (BlockPresent[BlockCarriers]) arrays_[BlockCarriers][2 * i] = arrays_[BlockCarriers][2 * i + 1] = 0.0;
    // A state that has never been solved holds no effective gap, and its neutral potential
    // would come from the intrinsic density of a zero gap (about Eg/2 off in a lightly doped
    // base, where Newton then needs some ten steps more): the equilibrium gap stands for it,
    // as the first state update takes it too.
    if (state.Values.EgEff == 0.0) state.Values.EgEff = state.EgEffEq;
    state.Values.EFn = V / 2.0;
    state.Values.EFp = -V / 2.0;
    state.ComputeCarrierDensities(true);
    double psi = state.Values.Psi;
    const double zi = static_cast<size_t>(i) < z.Positions.size() ? z.Positions[static_cast<size_t>(i)] : 0.0;
    if (firstKind == AnalyticBandBendingRecord::KindTransport) psi += std::exp(-zi / 1e-5) * (m.PsiFirst - psi);
    if (lastKind == AnalyticBandBendingRecord::KindTransport)
      psi += std::exp(-(zEnd - zi) / 1e-5) * (m.PsiLast - psi);
    state.Values.Psi = psi;
    arrays_[BlockPotential][i] = psi;
  }
  if (Release() != 0 || Gather() != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  return {};
}

MessageList DetailedESolverClass::ExtrapolateSolution(double V) {
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  DetailedFDClass& m = DetailedModel;
  m.Messages.Clear();
  if (RetryingDivergence && StartSolution != nullptr) {
    HV_PETSC_TRY(VecCopy(StartSolution, Solution));
    VoltageOld = StartVoltage;
  } else {
    if (StartSolution == nullptr) HV_PETSC_TRY(VecDuplicate(Solution, &StartSolution));
    // The values only: VecCopy would also carry the solution's cached norms, whose first
    // arrival gives the kept vector new composed data in the middle of a run.
    const PetscScalar* from = nullptr;
    PetscScalar* to = nullptr;
    PetscInt size = 0;
    HV_PETSC_TRY(VecGetLocalSize(Solution, &size));
    HV_PETSC_TRY(VecGetArrayRead(Solution, &from));
    HV_PETSC_TRY(VecGetArray(StartSolution, &to));
    std::copy(from, from + size, to);
    HV_PETSC_TRY(VecRestoreArray(StartSolution, &to));
    HV_PETSC_TRY(VecRestoreArrayRead(Solution, &from));
    StartVoltage = VoltageOld;
  }
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  double d = 1.0, shiftN = 0.0, shiftP = 0.0;
  if (m.Transient) {
    // Every quasi-Fermi potential stays where it was.
    shiftN = (VoltageOld - V) / 2.0;
    shiftP = -shiftN;
  } else if (Retrying) {
    d = 1.0001;
    shiftN = V * 1e-4;
    shiftP = -shiftN;
  } else if (!(LossRecord.GeneratedPower > 0.0)) {
    // Dark: the reduced carrier variables grow with the voltage. Under light they are set by
    // the generation and stay where they were.
    d = ExtrapolationFactor(V, VoltageOld, VoltageScale);
  }
  // A start from the kept converged points replaces the scaling of the carrier variables.
  const bool extrapolated = !m.Transient && !Retrying && (LowInjectionStart(V) || SecantStart(V));
  if (extrapolated) ++SecantStarts;
  VoltageOld = V;
  InternalVoltage = V;
  SetBoundaryValues(V, true);
  if (!extrapolated && BlockPresent[BlockCarriers]) {
    PetscScalar* u = arrays_[BlockCarriers];
    for (int32_t i = 0; i < m.N; ++i) {
      u[2 * i] = d * u[2 * i] + shiftN;
      u[2 * i + 1] = d * u[2 * i + 1] + shiftP;
    }
  }
  if (Release() != 0 || Gather() != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  return {};
}

double DetailedESolverClass::GenerationTotal() const {
  const DetailedFDClass& m = DetailedModel;
  if (m.GenerationExcluded || m.EquilibriumMode || m.Mesh == nullptr) return 0.0;
  const std::span<const double> column = m.Mesh->FirstColumnValues();
  const size_t count = std::min(column.size(), static_cast<size_t>(std::max(m.N, 0)));
  double total = 0.0;
  for (size_t k = 0; k < count; ++k) total += column[k];
  return m.GenerationScale * total;
}

size_t DetailedESolverClass::SolutionSize() const {
  size_t total = 0;
  for (size_t b = 0; b < BlockCount; ++b)
    if (BlockPresent[b]) total += static_cast<size_t>(DetailedModel.N * BlockDof[b]);
  return total;
}

bool DetailedESolverClass::LowInjectionStart(double V) {
  const DetailedFDClass& m = DetailedModel;
  const ConvergedPoint& lit = Converged[0];
  const ConvergedPoint& dark = Converged[1];
  if (!UseSecantStarts || m.MobileIons || !BlockPresent[BlockCarriers] || !lit.valid || !dark.valid) return false;
  const double generation = GenerationTotal();
  // Only short circuit is sure to stay in low injection under the full light.
  if (V != 0.0 || V != lit.voltage || V != dark.voltage || dark.generation != 0.0 || !(lit.generation > 0.0) ||
      !(generation > lit.generation))
    return false;
  // The carrier block comes first in the kept values.
  const size_t size = static_cast<size_t>(2 * m.N);
  if (lit.values.size() != dark.values.size() || lit.values.size() < size ||
      !std::equal(arrays_[BlockCarriers], arrays_[BlockCarriers] + size, lit.values.begin()))
    return false;
  const double k = generation / lit.generation;
  for (size_t j = 0; j < size; ++j) {
    const double Vt = m.State(static_cast<int32_t>(j / 2)).Vt;
    // n grows with Un, p with -Up, at the lit point's potential.
    const double sign = j % 2 == 0 ? 1.0 : -1.0;
    const double d = dark.values[j];
    const double excess = k * std::expm1(sign * (lit.values[j] - d) / Vt);
    if (excess > -0.5) arrays_[BlockCarriers][j] = d + sign * Vt * std::log1p(excess);
  }
  return true;
}

bool DetailedESolverClass::FaintLightResponse(double scale) {
  DetailedFDClass& m = DetailedModel;
  const ConvergedPoint& dark = Converged[0];
  const size_t size = SolutionSize();
  if (!UseSecantStarts || m.MobileIons || m.Transient || !BlockPresent[BlockCarriers] || BlockPresent[BlockIons] ||
      !dark.valid || dark.voltage != 0.0 || dark.generation != 0.0 || dark.values.size() != size ||
      InternalVoltage != 0.0 || Ksp == nullptr)
    return false;
  {
    const PetscScalar* x = nullptr;
    if (VecGetArrayRead(Solution, &x) != 0) return false;
    const bool atDark = std::equal(dark.values.begin(), dark.values.end(), x);
    VecRestoreArrayRead(Solution, &x);
    if (!atDark) return false;
  }
  Vec step = nullptr, light = nullptr;
  if (VecDuplicate(Solution, &step) != 0) return false;
  if (VecDuplicate(Solution, &light) != 0) {
    VecDestroy(&step);
    return false;
  }
  m.GenerationScale = scale;
  const double generation = GenerationTotal();
  // The linear response to the faint generation alone: J step = F(faint) - F(dark), the new
  // point x - step. The carrier rows are balances over the node's own conductivity, whose
  // slope enters their Jacobian in proportion to the residual; the Jacobian of the dark point,
  // where the residual vanishes, is that of the balances themselves, whose response is linear.
  bool ok = FormFunctionPETSC(Solution, light) == 0 && !m.Messages.hasError;
  m.GenerationScale = 0.0;
  ok = ok && FormFunctionPETSC(Solution, ResidualVector) == 0 && !m.Messages.hasError &&
       VecAXPY(light, -1.0, ResidualVector) == 0 && FormJacobianPETSC(Solution, Jacobian) == 0 &&
       KSPSetOperators(Ksp, Jacobian, Jacobian) == 0 && KSPSolve(Ksp, light, step) == 0;
  m.GenerationScale = 1.0;
  VecDestroy(&light);
  KSPConvergedReason reason = KSP_CONVERGED_ITERATING;
  ok = ok && KSPGetConvergedReason(Ksp, &reason) == 0 && reason > 0;
  std::vector<double> values = dark.values;
  const PetscScalar* d = nullptr;
  if (ok && VecGetArrayRead(step, &d) == 0) {
    // The carrier block comes first; n grows with Un, p with -Up.
    for (size_t j = 0; j < static_cast<size_t>(2 * m.N) && ok; ++j) {
      const double Vt = m.State(static_cast<int32_t>(j / 2)).Vt;
      const double sign = j % 2 == 0 ? 1.0 : -1.0;
      const double excess = -sign * d[j] / Vt;
      ok = std::isfinite(excess) && excess > -0.5;
      if (ok) values[j] += sign * Vt * std::log1p(excess);
    }
    VecRestoreArrayRead(step, &d);
  } else {
    ok = false;
  }
  VecDestroy(&step);
  // The states were brought to the dark point under the faint light; no evaluation is kept.
  StatePointValid = false;
  if (!ok) return false;
  PetscScalar* x = nullptr;
  if (VecGetArray(Solution, &x) != 0) return false;
  std::copy(values.begin(), values.end(), x);
  VecRestoreArray(Solution, &x);
  std::rotate(Converged.begin(), Converged.end() - 1, Converged.end());
  Converged[0].values = std::move(values);
  Converged[0].voltage = 0.0;
  Converged[0].generation = generation;
  Converged[0].valid = true;
  return true;
}

bool DetailedESolverClass::SecantStart(double V) {
  const DetailedFDClass& m = DetailedModel;
  const ConvergedPoint& x0 = Converged[0];
  const ConvergedPoint& x1 = Converged[1];
  // Moving ions are balanced at one voltage by changing the ion potentials between solves.
  if (!UseSecantStarts || m.MobileIons || !x0.valid || !x1.valid || x0.voltage != VoltageOld) return false;
  const double generation = GenerationTotal();
  double r = 0.0;
  if (x0.generation == generation && x1.generation == generation && x0.voltage != x1.voltage) {
    r = (V - x0.voltage) / (x0.voltage - x1.voltage);
  } else if (V == x0.voltage && x1.voltage == x0.voltage && generation > 0.0 && x0.generation > 0.0 &&
             x1.generation > 0.0 && x0.generation != x1.generation) {
    r = std::log(generation / x0.generation) / std::log(x0.generation / x1.generation);
  }
  // The borrowed arrays, in block order, must hold the newer point.
  std::array<size_t, BlockCount> first{}, size{};
  size_t total = 0;
  for (size_t b = 0; b < BlockCount; ++b) {
    first[b] = total;
    size[b] = BlockPresent[b] ? static_cast<size_t>(m.N * BlockDof[b]) : 0;
    total += size[b];
  }
  if (x0.values.size() != total || x1.values.size() != total) return false;
  for (size_t b = 0; b < BlockCount; ++b)
    if (!std::equal(arrays_[b], arrays_[b] + size[b], x0.values.begin() + static_cast<std::ptrdiff_t>(first[b])))
      return false;
  if (QuadraticStart(V, generation, first, size, total)) return true;
  if (!(std::abs(r) > 0.0 && std::abs(r) <= SecantRatioLimit)) return false;
  // Carriers and potential move along the secant, scaled down to move no variable by more
  // than SecantStepLimit; trap occupations stay.
  double largest = 0.0;
  for (size_t b : {size_t{BlockCarriers}, size_t{BlockPotential}})
    for (size_t k = first[b]; k < first[b] + size[b]; ++k)
      largest = std::max(largest, std::abs(r * (x0.values[k] - x1.values[k])));
  const double f = largest > SecantStepLimit ? r * SecantStepLimit / largest : r;
  for (size_t b : {size_t{BlockCarriers}, size_t{BlockPotential}})
    for (size_t k = 0; k < size[b]; ++k)
      arrays_[b][k] += f * (x0.values[first[b] + k] - x1.values[first[b] + k]);
  return true;
}

bool DetailedESolverClass::QuadraticStart(double V, double generation, const std::array<size_t, BlockCount>& first,
                                          const std::array<size_t, BlockCount>& size, size_t total) {
  if (!UseQuadraticStarts) return false;
  // The kept points at this light, newest first; within twice the spread of the three nearest,
  // as the secant's ratio limit.
  std::array<const ConvergedPoint*, std::tuple_size_v<decltype(Converged)>> candidates{};
  size_t count = 0;
  for (const ConvergedPoint& c : Converged)
    if (c.valid && c.generation == generation && c.values.size() == total) candidates[count++] = &c;
  NearestParabola<ConvergedPoint> parabola;
  if (!FindNearestParabola(candidates, count, V, SecantRatioLimit, [](const ConvergedPoint& c) { return c.voltage; },
                           parabola))
    return false;
  // The start moves each variable from the present solution (the newest point) to
  // w0 x0 + w1 x1 + w2 x2.
  const auto [w0, w1, w2] = parabola.weights;
  const std::array<const ConvergedPoint*, 3>& x = parabola.points;
  const std::vector<double>& present = Converged[0].values;
  const auto move = [&](size_t k) {
    return w0 * x[0]->values[k] + w1 * x[1]->values[k] + w2 * x[2]->values[k] - present[k];
  };
  double largest = 0.0;
  for (size_t b : {size_t{BlockCarriers}, size_t{BlockPotential}})
    for (size_t k = first[b]; k < first[b] + size[b]; ++k) largest = std::max(largest, std::abs(move(k)));
  // Beyond the step limit the curvature of the densities makes the parabola no better than
  // the shortened secant.
  if (!(largest <= SecantStepLimit)) return false;
  for (size_t b : {size_t{BlockCarriers}, size_t{BlockPotential}})
    for (size_t k = 0; k < size[b]; ++k) arrays_[b][k] += move(first[b] + k);
  ++QuadraticStarts;
  return true;
}

MessageList DetailedESolverClass::PostProcess() {
  MessageList messages = DetailedModel.PostProcess();
  if (messages.hasError || DetailedModel.Transient || Solution == nullptr) return messages;
  // A solve at the newest point's voltage and generation replaces it; otherwise every kept
  // point moves one place back and the oldest is dropped.
  const double generation = GenerationTotal();
  if (!(Converged[0].valid && Converged[0].voltage == InternalVoltage && Converged[0].generation == generation))
    std::rotate(Converged.begin(), Converged.end() - 1, Converged.end());
  ConvergedPoint& point = Converged[0];
  point.valid = false;
  PetscInt size = 0;
  const PetscScalar* values = nullptr;
  if (VecGetLocalSize(Solution, &size) != 0 || VecGetArrayRead(Solution, &values) != 0) return messages;
  point.values.assign(values, values + size);
  VecRestoreArrayRead(Solution, &values);
  point.voltage = InternalVoltage;
  point.generation = generation;
  point.valid = true;
  return messages;
}

double DetailedESolverClass::GetOutputPower() {
  const DetailedFDClass& m = DetailedModel;
  const double V = InternalVoltage;
  if (DetailedMesh != nullptr && !DetailedMesh->FaceRecords.empty() && DetailedMesh->FaceRecords.front() != nullptr &&
      DetailedMesh->FaceRecords.front()->Kind == AnalyticBandBendingRecord::KindOpenEnd && !m.Jn.empty()) {
    const double b = FirstEndOffset;
    if (DetailedMesh->FrontTerminalCode == 1) return b * LossRecord.TerminalCurrent + m.Jp[0] * V;
    return b * LossRecord.TerminalCurrent - m.Jn[0] * V;
  }
  return LossRecord.TerminalCurrent * V;
}

MessageList DetailedESolverClass::Solve(double V, int32_t display) {
  DetailedFDClass& m = DetailedModel;
  m.GenerationScale = 1.0;
  bool lit = false;
  if (Built && m.Mesh != nullptr && !m.GenerationExcluded)
    for (int32_t i = 0; i < m.N && !lit; ++i) lit = m.Mesh->GetNodeValue1D(i) != 0.0;
  const bool lastLit = Started && LossRecord.GeneratedPower > 0.0;
  // A skin's stack (one end open) is solved by its presolve at voltages of its own choosing,
  // dark points directly.
  const bool contacted = m.Mesh != nullptr && m.Mesh->Contacted;
  const bool far = (lit || contacted) && (!Started || std::abs(V - VoltageOld) > RampVoltageStep);
  if (m.Transient) return SolveTimeStep(V, display);
  if ((m.MobileIons && !m.IonsFixed) || (!far && (!lit || lastLit))) return ESolverClass::Solve(V, display);

  MessageList messages;
  const auto step = [&](double voltage, double scale, bool waypoint = false) {
    m.GenerationScale = scale;
    Waypoint = waypoint;
    messages.ClearWarnings();
    messages.Merge(ESolverClass::Solve(voltage, display));
    m.GenerationScale = 1.0;
    Waypoint = false;
    return !messages.hasError;
  };
  // Here a lit point is either the first one or far from the lit point before.
  if (lit && contacted && (!Started || lastLit) && UseDirectLitStart && VoltageScale > 0.0 &&
      V >= DirectStartFraction * VoltageScale && DirectLitStart(V, display, messages))
    return messages;
  const double from = Started ? VoltageOld : 0.0;
  if (!Started) {
    if (!step(0.0, 0.0)) return messages;
    if (!lit && V == 0.0) return messages;
  }
  if (lit && !lastLit) {
    // At short circuit a faint light point gives the excess densities, which the full light
    // scales (LowInjectionStart) from a kept dark point; from another voltage the light rises
    // by 100 per solve. The full light at the target voltage is the last step below.
    const bool faintFirst = from == 0.0 && UseSecantStarts && !m.MobileIons;
    const ConvergedPoint& last = Converged[0];
    if (faintFirst && !(last.valid && last.voltage == from && last.generation == 0.0 &&
                        last.values.size() == SolutionSize()))
      if (!step(from, 0.0)) return messages;
    std::vector<double> scales{kFaintLightScale};
    if (!faintFirst) scales.insert(scales.end(), {1e-6, 1e-4, 1e-2});
    else if (V != from) scales.push_back(1.0);
    for (double scale : scales) {
      if (faintFirst && scale == kFaintLightScale && FaintLightResponse(scale)) continue;
      if (!step(from, scale)) return messages;
    }
  }
  const int32_t steps = static_cast<int32_t>(std::ceil(std::abs(V - from) / RampVoltageStep - 1e-9));
  for (int32_t k = 1; k < steps; ++k)
    if (!step(from + (V - from) * k / steps, 1.0, UseWaypoints)) return messages;
  step(V, 1.0);
  return messages;
}

bool DetailedESolverClass::DirectLitStart(double V, int32_t display, MessageList& messages) {
  DetailedFDClass& m = DetailedModel;
  m.GenerationScale = 1.0;
  Waypoint = false;
  SolveVoltage = V;
  Retrying = RetryingDivergence = false;
  DisplayLevel = display;
  // A started solver keeps its point, which the ramp starts from when the attempt fails.
  const bool started = Started;
  KeptSolution kept;
  if (started && KeepSolution(kept).hasError) return false;
  const auto converged = Converged;
  const LossBreakdownRecord record = LossRecord;
  ++DirectStarts;
  Started = false;
  StartAttempt = true;
  MessageList direct = NewtonSolve(V, display);
  StartAttempt = false;
  if (!direct.hasError && !direct.hasWarning) {
    messages.Merge(direct);
    return true;
  }
  // Nothing of the attempt is kept: the ramp starts where it would have without it.
  ++FailedDirectStarts;
  Started = false;
  LastSolveDiverged = false;
  m.Messages.Clear();
  Converged = converged;
  LossRecord = record;
  if (started) {
    const MessageList restored = RestoreSolution(kept);
    if (restored.hasError) {
      messages.Merge(restored);
      return true;
    }
  }
  return false;
}

bool DetailedESolverClass::SolveStepPart(double V, int32_t display, MessageList& messages) {
  DetailedFDClass& m = DetailedModel;
  const bool before = m.RebuildForced;
  m.RebuildForced = false;
  messages = ESolverClass::Solve(V, display);
  const bool rebuilt = m.RebuildForced;
  m.RebuildForced = before || rebuilt;
  return !messages.hasError && !PoorConvergence && !rebuilt;
}

MessageList DetailedESolverClass::SolveTimeStep(double V, int32_t display) {
  DetailedFDClass& m = DetailedModel;
  if (!levelKept_) {
    const MessageList kept = KeepSolution(levelStart_);
    if (kept.hasError) return kept;
    levelKept_ = true;
  } else if (levelMoved_) {
    // An earlier solve of this step was split: the parts' levels go.
    m.History = levelStart_.history;
    m.FirstStep = levelStart_.firstStep;
    levelMoved_ = false;
  }
  const double dt = m.TimeStep;
  const bool rebuildBefore = m.RebuildForced;
  StepParts.assign(1, 1.0);
  solvedStep_ = 0.0;
  MessageList messages;
  if (!SolveStepPart(V, display, messages)) {
    messages = SolveStepInParts(V, dt, display);
    m.TimeStep = dt;
    // A rebuild inside a part is no failure of a step that the parts solved.
    m.RebuildForced = rebuildBefore;
  }
  if (!messages.hasError) solvedStep_ = dt;
  return messages;
}

MessageList DetailedESolverClass::SolveStepInParts(double V, double dt, int32_t display) {
  DetailedFDClass& m = DetailedModel;
  ++SplitSteps;
  StepParts.clear();
  // RestoreSolution marks the level as a new one; the split stays inside this step.
  const auto returnTo = [this](const KeptSolution& kept, bool moved) {
    MessageList restored = RestoreSolution(kept);
    levelKept_ = true;
    levelMoved_ = moved;
    return restored;
  };
  MessageList messages = returnTo(levelStart_, true);
  if (messages.hasError) return messages;
  const double V0 = levelStart_.voltage;
  const double smallest = std::ldexp(1.0, -MaxStepHalvings);
  // The fractions are multiples of the smallest part, so they add up to 1 exactly.
  double done = 0.0, part = 0.5;
  KeptSolution partStart;
  for (;;) {
    part = std::min(part, 1.0 - done);
    const double end = done + part;
    messages = KeepSolution(partStart);
    if (messages.hasError) return messages;
    m.TimeStep = part * dt;
    MessageList solved;
    if (SolveStepPart(end == 1.0 ? V : V0 + (V - V0) * end, display, solved)) {
      done = end;
      StepParts.push_back(done);
      if (done == 1.0) return solved;
      messages = AdvanceLevel();
      if (messages.hasError) return messages;
      part *= 2.0;
      continue;
    }
    messages = returnTo(partStart, true);
    if (messages.hasError) return messages;
    if (part <= smallest) break;
    part /= 2.0;
  }
  messages = returnTo(levelStart_, false);
  if (messages.hasError) return messages;
  messages.AddError("the transient step from t = " + FormatNumber(LevelTime) + " s to t = " +
                    FormatNumber(LevelTime + dt) + " s did not converge, not even in parts of 1/" +
                    std::to_string(1 << MaxStepHalvings) +
                    " of it; lower 'Solver.Transient.MaxTimeStep' or 'Solver.Transient.MaxChange'");
  return messages;
}

bool DetailedESolverClass::StoppedShort(SNESConvergedReason reason, double r0, double rN, double e) const {
  const bool smallStep = reason == SNES_CONVERGED_SNORM_RELATIVE;
  if ((reason >= 0 && !smallStep) || WithinRounding(rN)) return false;
  if (smallStep && rN <= 1e-10) return false;
  return !(rN <= 1e-8 * r0 && e < 1e-6);
}

bool DetailedESolverClass::IonRowsAtRounding(SNES snes) const {
  if (!BlockPresent[BlockIons]) return true;
  Vec F = nullptr;
  const PetscScalar* f = nullptr;
  if (SNESGetFunction(snes, &F, nullptr, nullptr) != 0 || F == nullptr || VecGetArrayRead(F, &f) != 0) return true;
  double square = 0.0;
  for (int32_t i = 0; i < DetailedModel.N; ++i)
    for (int32_t c = 0; c < 2; ++c) square += f[GlobalIndex(BlockIons, i, c)] * f[GlobalIndex(BlockIons, i, c)];
  VecRestoreArrayRead(F, &f);
  return std::sqrt(square) <= 10.0 * IonResidualRounding;
}

PetscErrorCode DetailedESolverClass::ChooseJacobian(SNES snes, PetscInt it, double norm) {
  PetscFunctionBeginUser;
  // A second test at the same iteration leaves the choice made there.
  if (it != 0 && it == reuseIteration_) PetscFunctionReturn(0);
  bool reuse = false, final = false;
  if (it > 0 && !Retrying && !DetailedModel.Transient && lastNorm_ > 0.0) {
    const double ratio = norm / lastNorm_;
    if (!Waypoint) {
      // A step with a kept Jacobian cuts the norm by about the ratio of the last step: it is
      // taken where that ratio brings the norm to the rounding floor, where the iteration ends.
      reuse = ReuseJacobians && ratio < ReuseContraction && norm * ratio <= 10.0 * ResidualRounding;
      // A step with a fresh Jacobian cuts it by about the square of that ratio: its trial point
      // then ends the solve, or its own ratio, about that square, lets the next step keep the
      // Jacobian. The test takes one power of the ratio fewer than the latter needs. The first
      // step's ratio, from a start anywhere, shows no order of convergence yet: after it the
      // next step is taken to cut the norm only by the same ratio.
      const double next = it == 1 ? ratio : ratio * ratio;
      final = reuse || (ratio < ReuseContraction && norm * ratio * next <= 10.0 * ResidualRounding);
    } else {
      // A waypoint ends at its relative tolerance.
      final = ratio < 0.5 && norm * ratio * ratio <= WaypointTolerance * InitialNorm;
    }
  }
  residualOnlyIteration_ = final ? it : -1;
  reuseIteration_ = it;
  lastNorm_ = norm;
  if (reuse) ++JacobianReuses;
  PetscCall(SNESSetLagJacobian(snes, reuse ? -1 : 1));
  PetscFunctionReturn(0);
}

bool DetailedESolverClass::StartAttemptStalled(PetscInt it, double norm) const {
  if (!StartAttempt || it < 2 || it - 1 != reuseIteration_) return false;
  if (norm > StartAttemptStallNorm * InitialNorm) return it >= StartAttemptSlowIterations;
  return norm > StartAttemptStallRatio * lastNorm_;
}

bool DetailedESolverClass::StartIsFinal(double norm) {
  const DetailedFDClass& m = DetailedModel;
  return Built && !m.Transient && !m.MobileIons && Solution != nullptr && StatesAreAt(Solution) &&
         WithinRounding(norm);
}

bool DetailedESolverClass::AtRoundingFloor() {
  if (!Built || Solution == nullptr || ResidualVector == nullptr) return false;
  if (!DetailedModel.Transient || FormFunctionPETSC(Solution, ResidualVector) != 0) return false;
  PetscReal norm = 0.0;
  return VecNorm(ResidualVector, NORM_2, &norm) == 0 && WithinRounding(norm);
}

double DetailedESolverClass::ComputeLossBreakdown() {
  // The last residual evaluation of an iteration that ends on an accepted step was at the
  // solution already.
  if (Built && Solution != nullptr && ResidualVector != nullptr && !StatesAreAt(Solution))
    FormFunctionPETSC(Solution, ResidualVector);
  return 0.0;
}

MessageList DetailedESolverClass::StorePotential() {
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  if (KeptPotential != nullptr) VecDestroy(&KeptPotential);
  KeptPotential = nullptr;
  Vec locals[BlockCount];
  PetscInt count = 0;
  for (size_t k = 0; k < BlockCount; ++k)
    if (BlockPresent[k]) locals[count++] = LocalVectors[k];
  HV_PETSC_TRY(DMCompositeScatterArray(Dm, Solution, locals));
  HV_PETSC_TRY(VecCreateSeq(PETSC_COMM_SELF, DetailedModel.N, &KeptPotential));
  HV_PETSC_TRY(VecCopy(LocalVectors[BlockPotential], KeptPotential));
  return {};
}

MessageList DetailedESolverClass::RestorePotential(double V) {
  DetailedFDClass& m = DetailedModel;
  MessageList messages;
  if (!m.EquilibriumMode) {
    messages.Merge(SetInitialGuess(V));
    if (messages.hasError) return messages;
  }
  if (KeptPotential == nullptr) {
    messages.AddError("internal: trying to load psi from non-created Vec");
    return messages;
  }
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  const PetscScalar* kept = nullptr;
  if (VecGetArrayRead(KeptPotential, &kept) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  for (int32_t i = 0; i < m.N; ++i) {
    arrays_[BlockPotential][i] = kept[i];
    SemiconductorStateClass& state = m.State(i);
    state.Values.Psi = kept[i];
    state.ComputeCarrierDensities(false);
  }
  VecRestoreArrayRead(KeptPotential, &kept);
  if (Release() != 0 || Gather() != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  Started = true;
  return messages;
}

MessageList DetailedESolverClass::InitFromSkin(DetailedESolverClass& other) {
  MessageList messages;
  if (other.DetailedMesh == nullptr) return MessageListWithError(ElectricalTexts::kNotBuilt);
  FirstEndOffset = other.FirstEndOffset;
  DetailedModel = other.DetailedModel;
  DetailedModel.Carriers = DetailedModel.Potential = DetailedModel.TrapValues = DetailedModel.IonValues = nullptr;
  DetailedModel.SetLossRecord(&LossRecord);
  LossRecord = other.LossRecord;
  // The block layout follows the copied model's modes.
  const bool layoutFits = Built && DetailedMesh == other.DetailedMesh &&
                          BlockPresent[BlockCarriers] == !DetailedModel.EquilibriumMode &&
                          BlockPresent[BlockTraps] == (DetailedModel.Traps && !DetailedModel.EquilibriumMode);
  if (!layoutFits) {
    const DetailedFDClass copied = DetailedModel;
    messages.Merge(Init(*other.DetailedMesh));
    if (messages.hasError) return messages;
    DetailedModel = copied;
    DetailedModel.SetLossRecord(&LossRecord);
  }
  InternalVoltage = other.InternalVoltage;
  VoltageOld = other.VoltageOld;
  VoltageScale = other.VoltageScale;
  const double V = InternalVoltage;
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  DetailedFDClass& m = DetailedModel;
  // The other solver's unknowns themselves where the layouts agree: rebuilt from the states'
  // EFn - V/2 they lose the last bits of the reduced variables, and the current at an ohmic
  // contact, sigma/h times a step of a few 1e-11 V, moves by parts in 1e6 with them.
  const bool sameLayout =
      other.Solution != nullptr && other.BlockPresent == BlockPresent && other.DetailedModel.N == m.N;
  PetscErrorCode otherCode = sameLayout ? other.Borrow(other.Solution) : 0;
  if (sameLayout && otherCode == 0) {
    for (size_t b = 0; b < BlockCount; ++b)
      if (BlockPresent[b]) std::copy(other.arrays_[b], other.arrays_[b] + m.N * BlockDof[b], arrays_[b]);
  } else if (!sameLayout) {
    for (int32_t i = 0; i < m.N; ++i) {
      const StateValues& v = m.State(i).Values;
      arrays_[BlockPotential][i] = v.Psi;
      if (BlockPresent[BlockCarriers]) {
        arrays_[BlockCarriers][2 * i] = v.EFn - V / 2.0;
        arrays_[BlockCarriers][2 * i + 1] = v.EFp + V / 2.0;
      }
      if (BlockPresent[BlockTraps]) arrays_[BlockTraps][i] = v.TrapVariable;
    }
  }
  if (sameLayout && other.Release() != 0) otherCode = 1;
  const PetscErrorCode released = Release();
  if (otherCode != 0 || released != 0 || Gather() != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  Started = other.Started;
  return messages;
}

MessageList DetailedESolverClass::StartTransient() {
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  DetailedFDClass& m = DetailedModel;
  if (KeptPotential != nullptr) VecDestroy(&KeptPotential);
  KeptPotential = nullptr;
  KeptSolution start;
  MessageList messages = KeepSolution(start);
  if (messages.hasError) return messages;
  DestroyPetscObjects();
  m.Transient = true;
  messages.Merge(Init(*DetailedMesh));
  if (messages.hasError) return messages;
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  for (size_t b = 0; b < BlockCount; ++b) {
    if (!BlockPresent[b]) continue;
    const std::vector<double>& values = start.blocks[b];
    if (b == BlockIons) {
      for (int32_t i = 0; i < m.N; ++i) {
        arrays_[b][2 * i] = m.FixedAnionPotential;
        arrays_[b][2 * i + 1] = m.FixedCationPotential;
      }
    } else if (values.size() == static_cast<size_t>(m.N * BlockDof[b])) {
      std::copy(values.begin(), values.end(), arrays_[b]);
    }
  }
  m.WantDerivatives = false;
  m.Messages.Clear();
  StatePointValid = false;
  m.UpdateState();
  if (m.Messages.hasError) {
    messages.Merge(m.Messages);
    Release();
    return messages;
  }
  messages.Merge(m.StartTransient());
  if (Release() != 0 || Gather() != 0) messages.AddError(ElectricalTexts::kPetscError);
  if (messages.hasError) return messages;
  m.RebuildForced = false;
  Started = true;
  LevelTime = solvedStep_ = 0.0;
  levelKept_ = levelMoved_ = false;
  return messages;
}

MessageList DetailedESolverClass::AdvanceTransient() {
  MessageList messages = AdvanceLevel();
  if (messages.hasError) return messages;
  LevelTime += solvedStep_;
  solvedStep_ = 0.0;
  levelKept_ = levelMoved_ = false;
  return messages;
}

MessageList DetailedESolverClass::AdvanceLevel() {
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  DetailedFDClass& m = DetailedModel;
  if (!m.Transient) return MessageListWithError("internal: a transient step advanced before the transient started");
  MessageList messages;
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  m.Messages.Clear();
  // The converged solve evaluated its last residual at the solution; its states serve.
  if (!StatesAreAt(Solution)) {
    StatePointValid = false;
    m.WantDerivatives = false;
    m.UpdateState();
  }
  m.WantDerivatives = false;
  if (m.Messages.hasError) messages.Merge(m.Messages);
  else messages.Merge(m.AdvanceTransient());
  if (Release() != 0) messages.AddError(ElectricalTexts::kPetscError);
  return messages;
}

MessageList DetailedESolverClass::KeepSolution(KeptSolution& kept) {
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  DetailedFDClass& m = DetailedModel;
  KeptSolution out;
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  for (size_t b = 0; b < BlockCount; ++b)
    if (BlockPresent[b]) out.blocks[b].assign(arrays_[b], arrays_[b] + m.N * BlockDof[b]);
  if (Release() != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  out.history = m.History;
  out.fixedAnion = m.FixedAnionPotential;
  out.fixedCation = m.FixedCationPotential;
  out.voltage = InternalVoltage;
  out.voltageOld = VoltageOld;
  out.levelTime = LevelTime;
  out.firstStep = m.FirstStep;
  out.kept = true;
  kept = std::move(out);
  return {};
}

MessageList DetailedESolverClass::RestoreSolution(const KeptSolution& kept) {
  if (!Built) return BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt);
  DetailedFDClass& m = DetailedModel;
  if (!kept.kept) return MessageListWithError("internal: restoring a detailed solution that was never kept");
  for (size_t b = 0; b < BlockCount; ++b) {
    const size_t expected = BlockPresent[b] ? static_cast<size_t>(m.N * BlockDof[b]) : 0;
    if (kept.blocks[b].size() != expected)
      return MessageListWithError("internal: the kept detailed solution does not fit the rebuilt solver");
  }
  if (Borrow(Solution) != 0) {
    Release();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  for (size_t b = 0; b < BlockCount; ++b)
    if (BlockPresent[b]) std::copy(kept.blocks[b].begin(), kept.blocks[b].end(), arrays_[b]);
  if (Release() != 0 || Gather() != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  m.History = kept.history;
  m.FixedAnionPotential = kept.fixedAnion;
  m.FixedCationPotential = kept.fixedCation;
  InternalVoltage = kept.voltage;
  VoltageOld = kept.voltageOld;
  LevelTime = kept.levelTime;
  m.FirstStep = kept.firstStep;
  m.SetVoltage(kept.voltage);
  SetBoundaryValues(kept.voltage, false);
  Started = true;
  // The solution is a level of its own: the next step starts from it.
  levelKept_ = levelMoved_ = false;
  solvedStep_ = 0.0;
  return {};
}
