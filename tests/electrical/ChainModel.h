#pragma once
// The one test double of the electrical framework: a chain of N nodes with one potential
// phi_i (V) each, on a hand-filled 1-D domain and bulk mesh. Node 0 connects to the terminal
// at V through g[0]; node i-1 and node i through g[i] (S/cm2). Every node receives the
// generation current Lambda * Gen_i and loses the diode current J0 (exp(phi_i/Vt) - 1)
// (A/cm2). Residual at node i (current leaving the node):
//   F_i = g[i](phi_i - phi_{i-1}) + g[i+1](phi_i - phi_{i+1}) + J0 (exp(phi_i/Vt) - 1) - Lambda Gen_i
// with phi_{-1} = V and g[N] = 0. It books G = sum Lambda Gen_i phi_i, the diode loss
// sum J0(...) phi_i (SrhLoss) and the Joule loss sum g (dphi)^2 (ResistiveElectronLoss);
// TerminalCurrent = g[0](V - phi_0). At a solution L - P - G = 0 exactly.
// Switches inject what the drive must handle: continuation, a model error at a chosen
// evaluation, an extra booked loss on chosen drives, an Init that fails on rebuild,
// transient mode.
#include <petscdmda.h>
#include <petscsnes.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/BulkESolverClass.h"
#include "electrical/FDClass.h"

class ChainFDClass : public FDClass {
 public:
  std::vector<double> g;    // S/cm2, g[0] to the terminal
  std::vector<double> Gen;  // A/cm2 at Lambda 1
  double J0 = 0.0;          // A/cm2
  double Vt = 0.025852;     // V at 300 K
  // Switches.
  int errorAtEvaluation = -1;              // UpdateState raises an error at this evaluation
  bool errorPersists = false;              // and at every later one
  std::map<int, double> extraLossOnDrive;  // drive number (1-based) -> extra OtherLoss / G
  std::function<void()> onEvaluation;      // called at the start of every evaluation
  double jacobianScale = 1.0;              // a wrong Jacobian: Newton creeps
  // Counters and state.
  int evaluations = 0;
  int drives = 0;  // SetVoltage calls, one per Newton drive
  int postProcessCalls = 0;
  const PetscScalar* view = nullptr;
  std::vector<double> residual, lower, diag, upper;

  int N() const { return static_cast<int>(Gen.size()); }
  void SetVoltage(double V) override {
    FDClass::SetVoltage(V);
    ++drives;
  }
  void UpdateState() override {
    ++evaluations;
    if (onEvaluation) onEvaluation();
    if (evaluations == errorAtEvaluation || (errorPersists && errorAtEvaluation > 0 && evaluations > errorAtEvaluation))
      Messages.AddError("chain model: node 0 left its range");
    const int n = N();
    residual.assign(n, 0.0);
    lower.assign(n, 0.0);
    diag.assign(n, 0.0);
    upper.assign(n, 0.0);
    LossBreakdownRecord& r = *LossRecord;
    r.Clear();
    for (int i = 0; i < n; ++i) {
      const double phi = view[i];
      const double left = i == 0 ? Voltage : view[i - 1];
      // Link to the left (terminal for node 0).
      residual[i] += g[i] * (phi - left);
      diag[i] += g[i];
      if (i > 0) lower[i] -= g[i];
      r.ResistiveElectronLoss += g[i] * (phi - left) * (phi - left);
      if (i + 1 < n) {
        residual[i] += g[i + 1] * (phi - view[i + 1]);
        diag[i] += g[i + 1];
        upper[i] -= g[i + 1];
      }
      const double e = std::exp(phi / Vt);
      const double diode = J0 * (e - 1.0);
      residual[i] += diode - Lambda * Gen[i];
      diag[i] += J0 * e / Vt;
      r.SrhLoss += diode * phi;
      r.SrhCurrent += diode;
      r.GeneratedPower += Lambda * Gen[i] * phi;
    }
    r.TerminalCurrent = g[0] * (Voltage - view[0]);
    const auto extra = extraLossOnDrive.find(drives);
    if (extra != extraLossOnDrive.end()) r.OtherLoss += extra->second * r.GeneratedPower;
  }
  MessageList WriteSpatialResults(ResultSet&) override { return {}; }
  MessageList PostProcess() override {
    ++postProcessCalls;
    return {};
  }
  MessageList StartTransient() override {
    Transient = true;
    return {};
  }
  MessageList AdvanceTransient() override { return {}; }
};

// Thin PETSc callbacks: cast, one state update, copy the node results. No exception
// crosses into PETSc; a model error gives NaN residuals, which stop the SNES, and the drive
// then returns the model's messages.
inline void EvaluateChain(ChainFDClass& model, void* x) {
  try {
    model.view = static_cast<const PetscScalar*>(x);
    model.UpdateState();
  } catch (...) {
    model.Messages.AddError("internal: exception in the chain model's evaluation");
  }
}

inline PetscErrorCode ChainResidual(DMDALocalInfo* info, void* x, void* f, void* context) {
  auto* model = static_cast<ChainFDClass*>(context);
  auto* out = static_cast<PetscScalar*>(f);
  EvaluateChain(*model, x);
  for (PetscInt i = info->xs; i < info->xs + info->xm; ++i)
    out[i] = model->Messages.hasError ? NAN : model->residual[static_cast<size_t>(i)];
  return 0;
}

inline PetscErrorCode ChainJacobian(DMDALocalInfo* info, void* x, Mat A, Mat P, void* context) {
  auto* model = static_cast<ChainFDClass*>(context);
  EvaluateChain(*model, x);
  for (PetscInt i = info->xs; i < info->xs + info->xm; ++i) {
    const auto k = static_cast<size_t>(i);
    MatStencil row{};
    row.i = i;
    MatStencil cols[3]{};
    PetscScalar values[3];
    PetscInt count = 0;
    if (i > 0) {
      cols[count].i = i - 1;
      values[count++] = model->lower[k];
    }
    cols[count].i = i;
    values[count++] = model->diag[k];
    if (i + 1 < info->mx) {
      cols[count].i = i + 1;
      values[count++] = model->upper[k];
    }
    for (PetscInt c = 0; c < count; ++c) values[c] *= model->jacobianScale;
    if (MatSetValuesStencil(P, 1, &row, count, cols, values, INSERT_VALUES) != 0) return 1;
  }
  if (MatAssemblyBegin(P, MAT_FINAL_ASSEMBLY) != 0 || MatAssemblyEnd(P, MAT_FINAL_ASSEMBLY) != 0) return 1;
  if (A != P && (MatAssemblyBegin(A, MAT_FINAL_ASSEMBLY) != 0 || MatAssemblyEnd(A, MAT_FINAL_ASSEMBLY) != 0))
    return 1;
  return 0;
}

class ChainSolver : public BulkESolverClass {
 public:
  ChainFDClass model;
  OwnedRange range;
  bool failInitOnRebuild = false;
  bool useBulkDamping = false;
  // Offers the chain's callbacks for a 2-D grid too: enough to build one, not to solve it.
  bool offerTwoDimensions = false;
  int rebuilds = 0;
  int initialGuesses = 0, extrapolations = 0;
  double lastFactor = 1.0;

  ~ChainSolver() override { DestroyPetscObjects(); }

  MessageList Init(BulkMeshClass& mesh) {
    BulkDamping = useBulkDamping;
    Model = &model;
    BulkMesh = &mesh;
    LocalCallbacks callbacks;
    callbacks.residual1D = ChainResidual;
    callbacks.jacobian1D = ChainJacobian;
    if (offerTwoDimensions) {
      callbacks.residual2D = ChainResidual;
      callbacks.jacobian2D = ChainJacobian;
    }
    MessageList messages = BuildPetscObjects(1, callbacks, &model, range);
    if (messages.hasError) return messages;
    if (failInitOnRebuild && rebuilds > 0) {
      DestroyPetscObjects();
      BuildMessages = MessageListWithError("chain model: no memory for the node arrays");
      return BuildMessages;
    }
    return messages;
  }
  void Rebuild() override {
    ++rebuilds;
    DestroyPetscObjects();
    Init(*BulkMesh);
  }
  MessageList SetInitialGuess(double V) override {
    ++initialGuesses;
    InternalVoltage = V;
    if (VecSet(Solution, V) != 0) return MessageListWithError("Petsc error");
    return {};
  }
  MessageList ExtrapolateSolution(double V) override {
    ++extrapolations;
    lastFactor = ExtrapolationFactor(V, InternalVoltage, VoltageScale);
    InternalVoltage = V;
    if (VecScale(Solution, lastFactor) != 0) return MessageListWithError("Petsc error");
    return {};
  }
  MessageList PostProcess() override { return model.PostProcess(); }
  MessageList WriteResults(ResultSet& results) override { return model.WriteSpatialResults(results); }

  std::vector<double> Potentials() const {
    const PetscScalar* x = nullptr;
    PetscInt n = 0;
    VecGetLocalSize(Solution, &n);
    VecGetArrayRead(Solution, &x);
    std::vector<double> out(x, x + n);
    VecRestoreArrayRead(Solution, &x);
    return out;
  }
};

// A domain and bulk mesh for an N-node chain: 1-D, device type 0 unless changed.
struct ChainDevice {
  DomainClass domain;
  BulkMeshClass mesh;
  explicit ChainDevice(int nodes, int dimensions = 1) {
    domain.dimensions = dimensions;
    domain.deviceType = DeviceTypeCode::QuasiNeutral;
    mesh.ZAxis.NodeCount = nodes;
    mesh.NodeCountZ = nodes;
    mesh.SetDomain(&domain);
  }
};

// Fills the chain: uniform g and Gen over N nodes.
inline void FillChain(ChainFDClass& model, int nodes, double g, double Gen, double J0) {
  model.g.assign(static_cast<size_t>(nodes), g);
  model.Gen.assign(static_cast<size_t>(nodes), Gen);
  model.J0 = J0;
}
