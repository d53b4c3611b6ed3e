#pragma once
// The solver of a detailed layer stack: the detailed device's one solver, and the presolve
// solvers of detailed skins. It owns a composite vector of one-dimensional DMDAs (carriers
// "QFPel", "QFPhol"; potential "psi"; mobile ions in a transient "Pan", "Pcat"; traps "trap";
// blocks that are not needed are left out),
// the SNES with trust-region Newton, the residual and Jacobian callbacks and the boundary
// values of the stack; the Newton drive, retries and intrinsic solve are ESolverClass's.
//
// Linear steps are preconditioned by LU factorisation, so BiCGStab returns the exact Newton
// step: the system is a band of a few hundred rows whose rows differ by many orders of
// magnitude, where an incomplete factorisation leaves directions too poor for the trust
// region. A retry after an iteration
// that stopped short (RetryingDivergence) starts again from that solve's start values and runs
// Newton with the backtracking line search instead of the trust region: where the Newton
// step is right but the residual norm is a poor merit function (minority quasi-Fermi
// potentials that must move many Vt under light at low voltage), the trust region shrinks
// until it stops, while the line search takes the full steps.
//
// Boundary values from the internal voltage V and the first-end offset potential b: the reduced
// carrier variables are -b outside the first end and 0 outside the last end, so the splitting
// is V at both ends; the end potentials come from the end faces' Fermi-level offsets.
#include <petscdm.h>
#include <petscmat.h>
#include <petscsnes.h>

#include <array>
#include <vector>

#include "electrical/BandedLUClass.h"
#include "electrical/DetailedFDClass.h"
#include "electrical/ESolverClass.h"

class DetailedMeshClass;

class DetailedESolverClass : public ESolverClass {
 public:
  // Blocks of the composite vector, in their order.
  enum Block : int32_t { BlockCarriers = 0, BlockPotential = 1, BlockIons = 2, BlockTraps = 3 };
  static constexpr int32_t BlockCount = 4;
  static constexpr std::array<PetscInt, BlockCount> BlockDof = {2, 1, 2, 1};

  DetailedFDClass DetailedModel;
  DetailedMeshClass* DetailedMesh = nullptr;  // not owned
  double FirstEndOffset = 0.0;                // b, V
  double VoltageOld = 0.0;                    // V of the last start or extrapolation
  // PETSc objects, owned; a block that is absent has no DMDA.
  std::array<DM, BlockCount> Das{};
  std::array<Vec, BlockCount> LocalVectors{};
  std::array<bool, BlockCount> BlockPresent{};
  std::array<PetscInt, BlockCount> BlockOffset{};  // first global index of each block
  Vec ResidualVector = nullptr;
  Mat Jacobian = nullptr;
  Vec KeptPotential = nullptr;
  // The start of the last extrapolated solve and its voltage: a retry after an iteration that
  // stopped short starts again from there, not from the iterate where Newton stopped.
  Vec StartSolution = nullptr;
  double StartVoltage = 0.0;
  bool PatternFixed = false;
  int64_t ResidualEvaluations = 0, JacobianEvaluations = 0;
  // Rounding bound of the residual norm at the last residual evaluation; a norm within a few
  // times of it cannot be reduced further and counts as converged.
  double ResidualRounding = 0.0;
  // A residual norm within ten times that bound: Newton steps below it move only rounding.
  bool WithinRounding(double norm) const { return norm <= 10.0 * ResidualRounding; }
  double InitialNorm = 0.0;  // residual norm at the start of the running SNES solve
  // The part of the ion rows in the rounding bound. The minority-carrier rows of a long
  // transient step round far above the ion rows, so the norm alone would stop Newton before
  // the ions balance, and each species is conserved only as far as its rows are solved.
  double IonResidualRounding = 0.0;
  bool IonRowsAtRounding(SNES snes) const;
  // The last Newton step of a steady solve (not a retry, not a waypoint) keeps the Jacobian
  // and its factors of the step before, where that step cut the residual norm by at least
  // ReuseContraction and by enough that a step cutting it by that ratio again reaches the
  // rounding floor: so close to the solution the kept Jacobian's step is about as good as a
  // fresh one's. A kept step that does not end the iteration is followed by a fresh
  // Jacobian. Each solve starts with a fresh one, and convergence is judged on the true
  // residual. (Inner ramp steps keep none: their tolerance ends them far from the solution,
  // where a kept Jacobian's step can be refused by the trust region until it stops.)
  bool ReuseJacobians = true;
  static constexpr double ReuseContraction = 0.1;
  int64_t JacobianReuses = 0;  // steps taken with a kept Jacobian
  // The residual evaluation that SNES asks for at the given iteration: without derivatives
  // where ChooseJacobian expects no Jacobian at the trial points of that iteration.
  PetscErrorCode FormTrialFunction(PetscInt iteration, Vec x, Vec f);
  // Sets the SNES's Jacobian lag for the step from iteration it, whose residual norm is given.
  PetscErrorCode ChooseJacobian(SNES snes, PetscInt it, double norm);
  // The point of the last successful residual evaluation, whose node states (with their
  // derivatives where statesHaveDerivatives_) the model still holds; anything else that
  // changes the states clears the flag.
  std::vector<double> StatePoint;
  bool StatePointValid = false;
  // The last two converged steady solutions (newest first) with their voltage and total
  // generation. A steady solve that starts from the newer one starts on the secant through
  // both, x0 + r (x0 - x1) with 0 < |r| <= SecantRatioLimit: r = (V - V0)/(V0 - V1) under the
  // same generation, r = ln(G/G0)/ln(G0/G1) at the same voltage (the generation ramp, where
  // the quasi-Fermi potentials move with ln G). The potentials then move as they did in the
  // step before, where the plain start moves only the contacts; the secant is shortened to
  // move no variable by more than SecantStepLimit (about two Vt), beyond which the curvature
  // of the exponential densities makes a longer prediction worse than none.
  struct ConvergedPoint {
    std::vector<double> values;
    double voltage = 0.0, generation = 0.0;
    bool valid = false;
  };
  // Six points are kept. Before the secant, a start takes the parabola through the three
  // points at the same generation nearest to V (QuadraticStart), whose error is of third order
  // in the step: along the even steps of a terminal search it saves about one Newton iteration
  // a point, and a search that goes back to earlier voltages starts from the points there.
  std::array<ConvergedPoint, 6> Converged;
  static constexpr double SecantRatioLimit = 2.0;
  static constexpr double SecantStepLimit = 0.05;  // V
  bool UseSecantStarts = true;
  int64_t SecantStarts = 0;  // extrapolated starts taken from the secant (or the parabola)
  bool UseQuadraticStarts = true;
  int64_t QuadraticStarts = 0;  // extrapolated starts taken from the parabola
  // The total generation of the present point (A/cm2 per volt of splitting).
  double GenerationTotal() const;

  DetailedESolverClass();
  ~DetailedESolverClass() override;

  // (Re)builds the model and every PETSc object for the mesh. Before the call the owner sets
  // VoltageScale and, for a skin, FirstEndOffset.
  MessageList Init(DetailedMeshClass& mesh);
  // Prepares this solver from a presolved one on the same mesh: its model state, voltage,
  // offset and the solution read back from the node states.
  MessageList InitFromSkin(DetailedESolverClass& other);

  // Solves the steady point at V. A point far from the last converged one (none yet, or more
  // than RampVoltageStep away), or a lit point after a dark one, is reached by a ramp, where a
  // single Newton solve would have to move the minority quasi-Fermi levels by many Vt at
  // once: at 0 V a faint light (1e-8 of the generation) solve and then the full light, started
  // from the faint point's excess densities scaled up (LowInjectionStart); from a dark point at
  // another voltage the generation rises by a factor 100 per solve. Then the voltage moves in
  // steps of at most RampVoltageStep. Transients, points with mobile ions and dark points of a
  // stack with an open end are solved directly.
  //
  // The first lit point of a contacted stack, or a lit point more than RampVoltageStep from
  // the lit point before, at a forward voltage of at least DirectStartFraction of a positive
  // VoltageScale (the open-circuit voltage guess) is first tried directly from the start
  // values (the splitting V in every node): near open circuit the light splits the
  // quasi-Fermi levels by about V throughout, so Newton converges from there in a few
  // iterations, where the ramp takes some forty from the dark and a dozen across a few
  // tenths of a volt. The attempt (ESolverClass::StartAttempt) ends
  // early once it stalls (StartAttemptStalled); the ramp then runs from where it would have
  // without it.
  MessageList Solve(double V, int32_t display) override;
  static constexpr double RampVoltageStep = 0.1;  // V
  // A voltage step inside the ramp is only the start of the next one: its Newton iteration
  // ends once the residual has fallen by WaypointTolerance, where the iteration turns
  // quadratic; the next step starts about as well from there as from the converged point
  // (the last step, at the requested voltage, converges fully).
  static constexpr double WaypointTolerance = 1e-3;
  bool UseWaypoints = true;
  bool UseDirectLitStart = true;
  static constexpr double DirectStartFraction = 0.5;
  int64_t DirectStarts = 0, FailedDirectStarts = 0;  // first lit points tried directly, and failed
  // Whether the start attempt has stalled at iteration it with the residual norm given: still
  // above StartAttemptStallNorm of the start norm after StartAttemptSlowIterations
  // iterations (the trust region creeps while minority quasi-Fermi levels must move many Vt),
  // or, below it, cut by less than StartAttemptStallRatio in the last step (Newton is no
  // longer converging quadratically there).
  static constexpr double StartAttemptStallNorm = 1e-3, StartAttemptStallRatio = 0.5;
  static constexpr PetscInt StartAttemptSlowIterations = 10;
  bool StartAttemptStalled(PetscInt it, double norm) const;

  // A time step of the transient (the model's TimeStep from the last completed level to V)
  // whose solve fails, or converges only poorly, is split: it is solved again from that
  // level in parts, the voltage moving linearly from the level's to V over the step, each
  // part ending in a level of its own that nobody records, and the last part ends at V at the
  // end of the step. A failed part is halved, down to 1/1024 of the step (MaxStepHalvings);
  // after a solved part the next may be twice as long. A step that fails at the smallest part
  // ends with an error that names the time, the solver back at the level it started from.
  // Every solve of one step (a terminal search solves several) starts from the same level.
  static constexpr int32_t MaxStepHalvings = 10;
  // Ends of the parts of the last step solved, as fractions of it: {1} when it was not split.
  std::vector<double> StepParts;
  int64_t SplitSteps = 0;  // steps that had to be split
  // Time of the last completed level (s): the sum of the steps solved since StartTransient.
  double LevelTime = 0.0;

  MessageList WriteResults(ResultSet& results) override { return DetailedModel.WriteSpatialResults(results); }
  // Rebuilds the solver in transient mode from the converged steady solution, which it keeps,
  // and records it as the first time level.
  MessageList StartTransient() override;
  // Records the converged step as the last completed level and sets the model's dt_max.
  MessageList AdvanceTransient() override;
  // The whole detailed solution (every block, the per-node history, the ion potentials and
  // the voltage), kept so that a transient can return to its last accepted state.
  struct KeptSolution {
    std::array<std::vector<double>, BlockCount> blocks;
    std::vector<DetailedFDClass::HistoryRecord> history;
    double fixedAnion = 0.0, fixedCation = 0.0, voltage = 0.0, voltageOld = 0.0, levelTime = 0.0;
    bool firstStep = false, kept = false;
  };
  MessageList KeepSolution(KeptSolution& kept);
  // Fails on a solution kept with another block layout or node count.
  MessageList RestoreSolution(const KeptSolution& kept);
  void Rebuild() override;
  // Freezes or releases the ions; ions released during a transient get their block, each
  // node starting at the potentials of the densities it holds.
  void SetIonsFixed(bool flag) override;
  MessageList SetInitialGuess(double V) override;
  MessageList ExtrapolateSolution(double V) override;
  void DestroyPetscObjects() override;
  MessageList ConfigureSnes(bool full, bool continuation, bool stepLimits, bool normalLimits) override;
  double GetOutputPower() override;
  // Any negative reason, or a stop on a small step with a norm above 1e-10 V (a shrinking
  // trust region makes small steps far from any solution), unless the iteration stopped at the floor of the residual: within ten
  // times its rounding bound (a forced iteration from a converged start), or reduced by eight
  // orders with the power balanced within 1e-6 (the self-consistent band gap of degenerate
  // layers is solved to a tolerance, which leaves a floor above the rounding bound).
  bool StoppedShort(SNESConvergedReason reason, double r0, double rN, double e) const override;
  // Evaluates the residual once more at the solution unless its last evaluation was there, so
  // that the node states and the loss record the drive reads belong to it and not to the last
  // trial point; no named losses.
  double ComputeLossBreakdown() override;
  // Evaluates the residual at the solution; in a transient, whether its norm lies within ten
  // times its rounding bound, as in the convergence test.
  bool AtRoundingFloor() override;
  // A steady start whose residual, last evaluated there, lies within ten times its rounding
  // bound: a trust-region step from it compares two norms that differ only by rounding and may
  // be refused again and again.
  bool StartIsFinal(double norm) override;
  // The node splittings into the mesh; a steady solution also enters the secant history.
  MessageList PostProcess() override;
  MessageList StorePotential() override;
  MessageList RestorePotential(double V) override;

  // The direct solver of the Newton systems, the preconditioner of the solver's KSP: the band
  // of the Jacobian, found again for each new matrix (after Init, Rebuild and AddIonBlock) and
  // factored whenever the matrix has changed.
  BandedLUClass BandedLU;

  // The callbacks' bodies: 0, or -1 (residual) and a PETSc error code (Jacobian) on failure.
  PetscErrorCode FormFunctionPETSC(Vec x, Vec f);
  PetscErrorCode FormJacobianPETSC(Vec x, Mat J);

  // Global index of field c of node i in block b.
  PetscInt GlobalIndex(int32_t block, int32_t i, int32_t c) const {
    return BlockOffset[static_cast<size_t>(block)] + i * BlockDof[static_cast<size_t>(block)] + c;
  }
  // The boundary values of the stack for the voltage (first face of kind 3 with reference 0
  // when extrapolating).
  void SetBoundaryValues(double V, bool extrapolating);

 private:
  // Scatters x into the local vectors and hands their arrays to the model; Release gives them
  // back. Where each block's local vector holds just the block's part of the global vector
  // (one process: no ghost nodes beyond the stack's ends), the model reads x's own array at
  // the blocks' offsets instead, and a borrow that writes the solution writes its own array,
  // without the copies.
  PetscErrorCode Borrow(Vec x, bool readOnly = false);
  PetscErrorCode Release();
  std::array<PetscScalar*, BlockCount> arrays_{};
  bool blocksAreLocal_ = false;
  Vec readVector_ = nullptr;
  const PetscScalar* readArray_ = nullptr;
  // The vector whose own array a borrow to write holds, and whether the last such borrow
  // wrote there (Gather then copies nothing).
  Vec writeVector_ = nullptr;
  PetscScalar* writeArray_ = nullptr;
  bool writtenInPlace_ = false;
  // Gathers the local vectors into Solution.
  PetscErrorCode Gather();
  // The start attempt of a lit point at V: true with its messages in messages when it
  // converged (or when the solver could not be put back); false, and the solver back where it
  // was before (its solution, converged points and loss record), when it did not.
  bool DirectLitStart(double V, int32_t display, MessageList& messages);
  // Rebuilds a transient solver with the ion block and keeps every other value.
  MessageList AddIonBlock();
  // The transient step to V (see StepParts); SolveStepInParts is its split from the level.
  MessageList SolveTimeStep(double V, int32_t display);
  MessageList SolveStepInParts(double V, double dt, int32_t display);
  // One solve of (a part of) a step with the drive's retries; false when it failed, converged
  // poorly or had to rebuild the solver.
  bool SolveStepPart(double V, int32_t display, MessageList& messages);
  // Records the converged solution as the last completed level (the model's history and
  // dt_max) without moving LevelTime.
  MessageList AdvanceLevel();
  double lastNorm_ = 0.0;         // residual norm at the last iteration ChooseJacobian saw
  PetscInt reuseIteration_ = -1;  // and that iteration
  // The iteration whose trial points are evaluated without derivatives (-1: none): its step
  // keeps the Jacobian, or the contraction of the step before predicts that its trial point
  // ends the solve, so that no Jacobian is expected there. A Jacobian asked for at such a
  // point after all evaluates the states again, with their derivatives.
  PetscInt residualOnlyIteration_ = -1;
  bool residualOnly_ = false;          // the residual evaluation under way is such a trial
  bool statesHaveDerivatives_ = false;  // the last residual evaluation left the node Jacobians
  // The level the present step starts from, kept at its first solve; whether a split has
  // since moved the model's history away from it; the length of the step last solved.
  KeptSolution levelStart_;
  bool levelKept_ = false, levelMoved_ = false;
  double solvedStep_ = 0.0;
  PetscErrorCode KeepStatePoint(Vec x);
  // The Jacobian's pattern is fixed by Init for the blocks present: per node its rows hold the
  // potential and carriers of the three nodes of its stencil and its own trap and ion
  // variables. Each entry is written straight into the matrix's value array: its slot there,
  // and its place in the node Jacobian block of the model (flattened [row][c][variable]).
  struct JacobianEntry {
    PetscInt slot;
    int32_t source;
  };
  std::vector<JacobianEntry> jacobianEntries_;
  std::vector<size_t> nodeEntries_;  // per node, its first entry; N + 1 values
  // The matrix's compressed rows (row starts, columns ascending in each row, values), owned
  // here: the matrix is made over them and reads and writes them in place.
  std::vector<PetscInt> jacobianRowStart_, jacobianColumns_;
  std::vector<PetscScalar> jacobianValues_;
  // A residual evaluation with derivatives forms the node Jacobian blocks with the states and
  // writes them as the matrix's values, which the Jacobian at the same point then takes as
  // they are. They go straight into the matrix (valuesInPlace_) unless PETSc's options
  // database holds options, such as a check of the Jacobian by differences, that may evaluate
  // the residual between the Jacobian's assembly and its use; then into pendingValues_, which
  // the Jacobian at the same point copies. Nothing but an assembly marks the matrix changed, so
  // the factors of a kept Jacobian stay in use; the line search's product with the matrix reads
  // the values in place, those of the newest evaluation with derivatives.
  bool valuesInPlace_ = false;
  std::vector<PetscScalar> pendingValues_;
  PetscScalar* PendingValues() { return valuesInPlace_ ? jacobianValues_.data() : pendingValues_.data(); }
  // Makes the matrix over the compressed rows of the pattern (zeros) and finds the entries' slots.
  PetscErrorCode SetJacobianPattern();
  // With the carrier and potential blocks alone, the rows of every interior node lie in the
  // matrix's values as its two carrier rows (adjacent, 9 entries each) and its potential row
  // (5 entries), each in column order; per interior node the first slots of both, checked
  // against the table, so that the scatter writes them at constant offsets. Empty otherwise.
  std::vector<std::array<PetscInt, 2>> plainRowStarts_;
  void FindPlainRows(const PetscInt* rowStart);
  // The first slots of interior node i's carrier and potential rows in the plain layout; null
  // where the node's rows do not lie so.
  const std::array<PetscInt, 2>* PlainRowStarts(int32_t i) const;
  // Writes node i's entries from its Jacobian block into an array laid out as the matrix's values.
  void ScatterNodeJacobian(int32_t i, const double* block, PetscScalar* values) const;
  // Evaluates node i with its Jacobian entries into such an array: a plain node's rows straight
  // into their slots, any other node's through its Jacobian block and the scatter.
  void EvaluateNodeJacobian(int32_t i, PetscScalar* values);
  // Moves the solution to the secant start for V when the history allows it; true if it did.
  bool SecantStart(double V);
  // The start from the parabola through three kept points when they allow it (see Converged);
  // the blocks' offsets and sizes in the kept values, and their total.
  bool QuadraticStart(double V, double generation, const std::array<size_t, BlockCount>& first,
                      const std::array<size_t, BlockCount>& size, size_t total);
  // Under low injection the excess densities over the dark point grow in proportion to the
  // generation: a solve at 0 V after a lit and a dark point there (newest first), with more
  // light, starts from n - n_dark and p - p_dark scaled by G/G0 at the lit point's potential.
  bool LowInjectionStart(double V);
  // The faint-light point at 0 V from the dark point there (the newest converged point and the
  // solution) without a nonlinear solve: at a light this faint every excess density is linear
  // in the generation, n/n_dark - 1 = dUn/Vt of one Newton step from the dark point (and
  // -dUp/Vt for p), while the quasi-Fermi potentials move by many Vt, where Newton needs
  // several steps. Kept as the newest converged point and left in the solution; false (and
  // nothing changed) when the history or a solve does not allow it.
  bool FaintLightResponse(double scale);
  size_t SolutionSize() const;  // values of all present blocks
  bool StatesAreAt(Vec x) const;
};
