#pragma once
// The solver half of every electrical model: it owns the PETSc objects (SNES with its KSP,
// preconditioner and line search, the DMDA and the solution vectors) and drives Newton's
// method on its FDClass model. NewtonSolve runs one complete nonlinear solution (start values
// or extrapolation, continuation, a forced iteration on a converged start, the power-balance
// test); Solve is the driver's entry and retries twice with softer damping and a rebuild;
// SolveIntrinsic finds thermal equilibrium. PETSc runs on PETSC_COMM_SELF.
//
// Power balance of a solution: L = named lumped losses + transport, resistive and
// recombination losses + OtherLoss; P = TerminalCurrent * InternalVoltage (negative while the
// device delivers power); G = GeneratedPower; e = |L - P - G| / max(1e-10, L, G, |P|).
#include <petscdmda.h>
#include <petscsnes.h>

#include <cstdint>
#include <string>
#include <vector>

#include "electrical/FDClass.h"
#include "electrical/LossBreakdownRecord.h"
#include "foundation/MessageList.h"

class DomainClass;
class MeshClass;
class ResultSet;

// Texts of the drive that tests and callers compare against.
namespace ElectricalTexts {
inline constexpr char kPetscError[] = "Petsc error";
inline constexpr char kNotConverged[] =
    "electrical solver didn't converge; sanity check your settings or report bug";
inline constexpr char kPoorConvergence[] = "poor convergence of electrical solver at Vintern = ";
inline constexpr char kNotBuilt[] = "internal: electrical solver used before it was built";
inline constexpr char kIonsOnlyDetailed[] = "ions are only supported within the 1D detailed solver";
// The error of a solve whose Newton iteration stopped without converging.
inline constexpr char kDivergedPrefix[] = "Electrical solver didn't converge, sanity check settings or report bug (";
}  // namespace ElectricalTexts

// Factor by which an extrapolated start scales the last solution for the new voltage V:
// V / previous when |V| > scale/10, V != 0 and previous/V > 0; else 1.
double ExtrapolationFactor(double V, double previous, double scale);
// Relative power imbalance |L - P - G| / max(1e-10, L, G, |P|); 0 for a device that
// generates and loses nothing.
double PowerBalanceError(double L, double P, double G);
// Absolute residual tolerance of the resistive models (V): a residual below it is round-off.
inline constexpr double kResistiveAbsTolerance = 3e-12;
// Newton iterations of the solve at Lambda 1 straight after Lambda 0 (FDClass::DirectContinuation);
// a solve that needs more falls back to the ramp.
inline constexpr PetscInt kDirectContinuationIterations = 30;
// Newton iterations of each SNES solve of a start attempt (ESolverClass::StartAttempt).
inline constexpr PetscInt kStartAttemptIterations = 20;
// How a steady solution is judged: not converged when the imbalance e is NaN, infinite or
// above 1, when a resistive model (type 1, 2) ends with rN above r0/10 and above its absolute
// tolerance (a start that is already converged only trades round-off), or when a drive
// without iteration failed with e above 0.001; poor when e is above 0.01.
enum class DriveVerdict { Converged, Poor, NotConverged };
DriveVerdict JudgeSolution(int32_t deviceType, double r0, double rN, double e, PetscInt iterations,
                           SNESConvergedReason reason);
// Whether PETSc's options database holds no option at all: no run-time check or viewer of
// PETSc's can then be asked for.
bool PetscOptionsAreEmpty();
// PETSc's name of a converged reason, negative reasons included.
std::string ConvergedReasonName(SNESConvergedReason reason);
// "Electrical solver didn't converge, sanity check settings or report bug (Newton stopped with
// '<reason>' at Vintern = <V>)", the voltage printed with "%f".
std::string DivergedText(SNESConvergedReason reason, double internalVoltage);

class ESolverClass {
 public:
  bool Started = false;
  double SolveVoltage = 0.0;  // V
  int32_t DisplayLevel = 0;
  bool Built = false;
  bool ReinitRequested = true;
  double VoltageScale = 0.0;  // V: open-circuit voltage guess of the run
  bool Retrying = false;
  bool IonsFound = false;
  bool PoorConvergence = false;
  // Set for a point that is only the start of the next solve (a step inside a voltage ramp):
  // it ends early, so its power balance is not judged beyond the test for divergence.
  bool Waypoint = false;
  DomainClass* Domain = nullptr;  // not owned
  SNES Snes = nullptr;
  KSP Ksp = nullptr;
  PC Pc = nullptr;
  SNESLineSearch LineSearch = nullptr;
  Vec Solution = nullptr, LocalSolution = nullptr;
  DM Dm = nullptr;
  MPI_Comm Communicator = PETSC_COMM_SELF;
  MeshClass* Mesh = nullptr;  // not owned
  double AbsTolerance = 0.0, RelTolerance = 0.0, StepTolerance = 0.0;
  double Damping = 1.0;
  PetscInt MaxIterations = 0, MaxFunctionEvaluations = 0;
  FDClass* Model = nullptr;  // the concrete solver's embedded model
  double InternalVoltage = 0.0;  // V
  LossBreakdownRecord LossRecord;
  PetscInt LastIterations = 0;
  // Set when the last NewtonSolve ended with the Newton iteration stopped short of convergence
  // (StoppedShort); Solve then retries from the start values of that solve.
  bool LastSolveDiverged = false;
  // Set by Solve for its retries when the first attempt stopped short.
  bool RetryingDivergence = false;
  // Set around a first solve that may fail because another path can reach the point: it
  // solves at Lambda 1 straight from the start values, without continuation, in at most
  // kStartAttemptIterations Newton iterations, and leaves the forced iteration off.
  bool StartAttempt = false;
  // Errors of the last build or rebuild; a solver that is not built returns them instead of
  // running PETSc on destroyed objects.
  MessageList BuildMessages;

  ESolverClass() = default;
  ESolverClass(const ESolverClass&) = delete;
  ESolverClass& operator=(const ESolverClass&) = delete;
  virtual ~ESolverClass() = default;

  virtual MessageList WriteResults(ResultSet& results) = 0;
  virtual void RequestReinit(bool flag) { ReinitRequested = flag; }
  virtual MessageList StartTransient();
  virtual MessageList AdvanceTransient();
  // Destroys and builds again on the same mesh; keeps its errors in BuildMessages.
  virtual void Rebuild() = 0;
  virtual void SetIonsFixed(bool flag);
  virtual MessageList CreateSnes();
  virtual MessageList SetInitialGuess(double V) = 0;
  virtual MessageList ExtrapolateSolution(double V) = 0;
  virtual void DestroyPetscObjects() = 0;
  virtual void DestroySnes();
  virtual MessageList ConfigureSnes(bool full, bool continuation, bool stepLimits, bool normalLimits) = 0;
  virtual double GetOutputPower();
  virtual double ComputeLossBreakdown() { return 0.0; }
  // Whether a steady solve whose SNES stopped with the reason, from the residual norm r0 to rN
  // and with the power imbalance e, failed although the balance test passed. The models
  // judged by the balance alone say no.
  virtual bool StoppedShort(SNESConvergedReason /*reason*/, double /*r0*/, double /*rN*/, double /*e*/) const {
    return false;
  }
  // Whether the solution lies where the model's rounding leaves Newton no direction: a
  // transient step that ends there has converged, however its SNES stopped.
  virtual bool AtRoundingFloor() { return false; }
  // Whether a solve that stopped at its start with the residual norm given needs no forced
  // step: the model's state and loss record already belong to that start, and a step there
  // would only move rounding.
  virtual bool StartIsFinal(double /*norm*/) { return false; }
  virtual MessageList PostProcess() = 0;
  virtual MessageList StorePotential() { return {}; }
  virtual MessageList RestorePotential(double /*V*/) { return {}; }

  MessageList NewtonSolve(double V, int32_t display);
  // The steady point at V with the retries; a model that reaches far points by continuation
  // overrides it, so every caller, through a base reference too, gets its path.
  virtual MessageList Solve(double V, int32_t display);
  MessageList SolveIntrinsic(int32_t display);
  // The search for the uniform anion and cation quasi-Fermi potentials (the model's fixed ion
  // potentials) at which the ion-carrying layer holds its reference densities on average: a
  // least-squares fit of both when both species are mobile, else a direct iteration, first on
  // the potential alone and then with carriers. equilibriumOnly skips the fit with carriers.
  MessageList FindSteadyStateIons(double V, bool equilibriumOnly, int32_t display);
  // The fitter's model: the ion balance ratios (a/aRef, c/cRef) after a solve at SolveVoltage
  // with the ion potentials p[0], p[1] (V); context is the solver.
  static MessageList IonBalanceResidual(std::vector<double> parameters, std::vector<double> x,
                                        std::vector<double>& results, void* context);
  int32_t IonPassLimit = 100;  // passes of each phase of the direct ion iteration
  int64_t NewtonSolves = 0;    // NewtonSolve calls so far

 private:
  PetscReal historyNorm_[1] = {0.0};  // SNES convergence history: r0 of the last solve
  PetscInt historyIterations_[1] = {0};

  // Start values (or extrapolation), continuation when the model wants it, and the solves.
  MessageList StartAndSolve(double V);
  // From the converged solution at Lambda 0: one solve at Lambda 1 with at most
  // kDirectContinuationIterations Newton iterations. On success solved is set; otherwise the
  // solution, the damping, the iteration limit and the model's messages are put back as
  // they were, for the ramp.
  MessageList SolveContinuationDirectly(bool& solved);
  // One SNES solve from Solution; ends with the model's messages or "Petsc error".
  MessageList RunSnes();
  // SNESSolve followed by RestoreKrylovConvergenceTest. Without options PETSc's viewers are
  // off for the solve: their look-ups (nine in each Jacobian evaluation) find nothing then.
  PetscErrorCode SolveSnes();
  // Puts the Krylov solver's default convergence test back when a solve has left another.
  // The trust-region Newton of PETSc 3.18 wraps the Krylov test in its own for the length of
  // a solve and unwraps it at the end, except when the start already meets the tolerances:
  // that return leaves its test, and the 32-byte context it owns, on the Krylov solver, where
  // the next trust-region solve wraps it once more and a line-search retry would run it
  // against the other method's data.
  PetscErrorCode RestoreKrylovConvergenceTest();
  MessageList PowerBalanceTest(SNESConvergedReason reason, double r0, double rN);
};
