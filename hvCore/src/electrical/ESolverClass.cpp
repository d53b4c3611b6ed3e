/*
 * Drives PETSc's Newton solver on a device model at a given voltage and decides whether the result
 * counts as a solution. Solve passes steady models with mobile ions to FindSteadyStateIons and the
 * rest to NewtonSolve, which runs StartAndSolve, judges the end state and post-processes it. The
 * paths communicate through members: Started selects extrapolation over fresh start values,
 * LastSolveDiverged tells Solve that a retry is worthwhile, and the model's Messages carry errors
 * out of PETSc's callbacks. CreateSnes must have succeeded before any solve. Wherever a rebuild
 * follows an equilibrium solve, StorePotential comes before it and RestorePotential after it.
 */
#include "electrical/ESolverClass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <utility>
#include <vector>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/PetscResult.h"
#include "foundation/LoggerClass.h"
#include "foundation/NLSQClass.h"
#include "foundation/SplineClass.h"

double ExtrapolationFactor(double V, double previous, double scale) {
  // A previous voltage of zero makes previous / V zero, so the quotient V / previous is never
  // formed with a zero divisor. Going from 0.5 V to 0.6 V with a scale of 1 gives 1.2; going from
  // -0.5 V to 0.6 V gives 1, because a negative factor would flip the solution.
  if (std::fabs(V) > scale / 10.0 && V != 0.0 && previous / V > 0.0) return V / previous;
  return 1.0;
}

double PowerBalanceError(double L, double P, double G) {
  // With L = 31, P = -200 and G = 230 the imbalance is 1 and the largest term 230, so the error is
  // about 0.0043. The floor of 1e-10 keeps the quotient finite when all terms vanish, as in the
  // dark at zero voltage.
  return std::fabs(L - P - G) / std::max({1e-10, L, G, std::fabs(P)});
}

DriveVerdict JudgeSolution(int32_t deviceType, double r0, double rN, double e, PetscInt iterations,
                           SNESConvergedReason reason) {
  const bool resistive =
      deviceType == DeviceTypeCode::Resistive || deviceType == DeviceTypeCode::ResistiveWithoutBulk;
  // NaN needs its own test because e > 1.0 is false for it. A resistive solve that goes from r0 =
  // 1e-3 to rN = 5e-4 fails, as the residual fell by less than a factor of ten; one that starts
  // and ends near 1e-12 passes through the absolute tolerance.
  if ((resistive && rN > r0 / 10.0 && rN > kResistiveAbsTolerance) || std::isnan(e) || std::isinf(e) || e > 1.0 ||
      (iterations == 0 && reason < 0 && e > 0.001))
    return DriveVerdict::NotConverged;
  return e > 0.01 ? DriveVerdict::Poor : DriveVerdict::Converged;
}

bool PetscOptionsAreEmpty() {
  char* all = nullptr;
  // A failed query counts as "not empty", so SolveSnes then leaves the viewers on rather than
  // silencing an option that may be set.
  if (PetscOptionsGetAll(nullptr, &all) != 0) return false;
  const bool empty = all != nullptr && all[0] == '\0';
  // PETSc allocates the string, so the caller has to free it, and only after its first character
  // has been read.
  PetscFree(all);
  return empty;
}

std::string ConvergedReasonName(SNESConvergedReason reason) {
  // PETSc offsets this table so that negative reasons are valid indices; the number itself is
  // printed where an entry has no name.
  const char* name = SNESConvergedReasons[reason];
  return name != nullptr ? std::string(name) : std::to_string(static_cast<int>(reason));
}

std::string DivergedText(SNESConvergedReason reason, double internalVoltage) {
  char voltage[64];
  std::snprintf(voltage, sizeof voltage, "%f", internalVoltage);
  // The closing parenthesis at the end matches the one opened in kDivergedPrefix.
  return std::string(ElectricalTexts::kDivergedPrefix) + "Newton stopped with '" + ConvergedReasonName(reason) +
         "' at Vintern = " + voltage + ")";
}

MessageList ESolverClass::StartTransient() {
  if (Model == nullptr) return MessageListWithError("internal: electrical solver without a model");
  return Model->StartTransient();
}

MessageList ESolverClass::AdvanceTransient() {
  if (Model == nullptr) return MessageListWithError("internal: electrical solver without a model");
  return Model->AdvanceTransient();
}

void ESolverClass::SetIonsFixed(bool flag) {
  if (Model != nullptr) Model->IonsFixed = flag;
}

// Built becomes true only after every PETSc call has succeeded, and NewtonSolve refuses to run
// without it. Started is cleared first, since a new SNES has no earlier solution to extrapolate
// from.
MessageList ESolverClass::CreateSnes() {
  Started = false;
  if (Mesh == nullptr || Model == nullptr)
    return MessageListWithError("internal: electrical solver built without a mesh or a model");
  if (SNESCreate(Communicator, &Snes) != 0) {
    Snes = nullptr;
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  // The KSP, preconditioner and line search are borrowed from the SNES and not owned separately.
  // The tolerances are read after SNESSetFromOptions, so the stored limits, MaxIterations among
  // them, include whatever the options database sets.
  if (SNESGetKSP(Snes, &Ksp) != 0 || KSPGetPC(Ksp, &Pc) != 0 || SNESGetLineSearch(Snes, &LineSearch) != 0 ||
      SNESSetFromOptions(Snes) != 0 ||
      SNESGetTolerances(Snes, &AbsTolerance, &RelTolerance, &StepTolerance, &MaxIterations,
                        &MaxFunctionEvaluations) != 0) {
    DestroySnes();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  Domain = Mesh->GetDomain();
  // The model gets the address of this solver's own record, so the losses it books are the ones
  // PowerBalanceTest sums.
  Model->SetLossRecord(&LossRecord);
  Model->SetVoltageScale(VoltageScale);
  Built = true;
  IonsFound = false;
  return {};
}

void ESolverClass::DestroySnes() {
  // Destroying the SNES also releases its KSP, preconditioner and line search, so those pointers
  // are only cleared. A second call does nothing further.
  if (Snes != nullptr) SNESDestroy(&Snes);
  Snes = nullptr;
  Ksp = nullptr;
  Pc = nullptr;
  LineSearch = nullptr;
  Built = false;
}

double ESolverClass::GetOutputPower() { return LossRecord.TerminalCurrent * InternalVoltage; }

namespace {

constexpr double kIonRatioTolerance = 1e-4;  // |a/aRef - 1| and |c/cRef - 1| of a found balance
constexpr double kIonStepLimit = 0.25;       // V per parameter and pass of the direct iteration
constexpr int32_t kIonResolves = 4;          // further Newton solves of a poorly converged ion pass

// A density off by a factor of 1e6 asks for about 0.36 V at 300 K and gets 0.25 V, with the rest
// left to later passes.
double ClampIonStep(double step) { return std::clamp(step, -kIonStepLimit, kIonStepLimit); }

// The balance ratio of one species; a species without reference density is balanced.
double IonRatio(double average, double reference) { return reference > 0.0 ? average / reference : 1.0; }

// A balance that has not been filled has zero references, so both ratios are 1 and Converged() is
// true. GetIonConcentrations must therefore run before the result means anything.
struct IonBalance {
  double a = 0.0, c = 0.0, aRef = 0.0, cRef = 0.0;
  double ra() const { return IonRatio(a, aRef); }
  double rc() const { return IonRatio(c, cRef); }
  bool Converged() const {
    // A NaN ratio fails both comparisons and so never counts as balanced.
    return std::abs(ra() - 1.0) <= kIonRatioTolerance && std::abs(rc() - 1.0) <= kIonRatioTolerance;
  }
};

// True when the solve ended with the poor-convergence warning.
bool PoorlyConverged(const MessageList& messages) {
  // Only the start of the warning is compared, because PowerBalanceTest appends the voltage to the
  // text.
  return std::any_of(messages.warnings.begin(), messages.warnings.end(), [](const std::string& w) {
    return w.rfind(ElectricalTexts::kPoorConvergence, 0) == 0;
  });
}

// The step of one parameter from its spline estimate X. The ion density rises monotonically
// with its parameter, so the balance lies on the side the logarithmic step points to; an
// estimate on the other side or at the current value (a spline through a history whose ratios
// are not monotonic) is replaced by the logarithmic step, which never stalls.
double SplineIonStep(double X, double current, double logarithmicStep) {
  const double step = X - current;
  // The product is positive only when both steps point the same way. An estimate 0.1 V up against
  // a logarithmic step of -0.02 V is dropped for -0.02 V, and an estimate equal to the current
  // value gives a zero product and is dropped as well.
  return std::isfinite(step) && step * logarithmicStep > 0.0 ? ClampIonStep(step) : ClampIonStep(logarithmicStep);
}

// The potential at which the balance history (ln ratio, potential), in pass order, reaches
// ln ratio = 0: a spline through the points sorted by ratio, the latest of equal ratios kept;
// the logarithmic step from the last point while fewer than three distinct ratios exist.
MessageList IonPotentialEstimate(const std::vector<double>& logRatio, const std::vector<double>& potential,
                                 double step, double& estimate) {
  std::vector<std::pair<double, double>> points;
  for (size_t k = 0; k < logRatio.size(); ++k) {
    // Equal ratios must be merged because they would give the spline two values at one abscissa.
    auto same = std::find_if(points.begin(), points.end(), [&](const auto& p) { return p.first == logRatio[k]; });
    if (same != points.end()) same->second = potential[k];
    else points.emplace_back(logRatio[k], potential[k]);
  }
  if (points.size() < 3) {
    estimate = potential.back() + step;
    return {};
  }
  std::sort(points.begin(), points.end());
  std::vector<double> x, y;
  for (const auto& [r, v] : points) {
    x.push_back(r);
    y.push_back(v);
  }
  SplineClass spline;
  // The spline is evaluated at 0 because ln(1) = 0 marks the balance. When all ratios lie on one
  // side this is an extrapolation, which SplineIonStep checks for direction and limits in size.
  return spline.InterpolateSpline(x, y, 0.0, estimate);
}

// Fitter settings of both ion fits.
void ConfigureIonFit(NLSQClass& fit) {
  fit.Verbose = false;
  fit.R2Tolerance = 1e-8;
  fit.InitialStepFactor = 0.2;
  fit.FinalStepFactor = 0.6;
}

}  // namespace

// Static, so that the fitter can call it through a plain function pointer, with the solver
// arriving as context. SolveVoltage must be set beforehand. Each evaluation is a full Newton solve
// and leaves its two potentials on the model, and an error from the solve or the density read-out
// goes back to the fitter.
MessageList ESolverClass::IonBalanceResidual(std::vector<double> parameters, std::vector<double> /*x*/,
                                             std::vector<double>& results, void* context) {
  auto* solver = static_cast<ESolverClass*>(context);
  FDClass& m = *solver->Model;
  m.FixedAnionPotential = parameters.at(0);
  m.FixedCationPotential = parameters.at(1);
  results.assign(2, 0.0);
  MessageList messages = solver->NewtonSolve(solver->SolveVoltage, 0);
  if (messages.hasError) return messages;
  IonBalance b;
  messages.Merge(m.GetIonConcentrations(b.a, b.c, b.aRef, b.cRef));
  if (messages.hasError) return messages;
  results[0] = b.ra();
  results[1] = b.rc();
  return messages;
}

// Works in two stages. Unless IonsFound is set, it first obtains a potential without ions in
// equilibrium mode and picks starting ion potentials. It then adjusts the ion potentials until the
// densities balance, and if the model is still in equilibrium mode it rebuilds with carriers and
// continues from the stored potential. Errors collect in messages and end the search at the step
// where they occur.
MessageList ESolverClass::FindSteadyStateIons(double V, bool equilibriumOnly, int32_t display) {
  if (Model == nullptr) return MessageListWithError("internal: electrical solver without a model");
  FDClass& m = *Model;
  MessageList messages;
  IonBalance balance;
  const auto ok = [&messages](const MessageList& step) {
    messages.Merge(step);
    return !messages.hasError;
  };
  // A Newton solve that ends poorly converged leaves a state whose ion balance belongs to no
  // solution; the iteration would take it into its history and stall on it. Newton therefore
  // continues from that state a few times before the balance is read.
  const auto solve = [&]() {
    // Warnings from earlier passes describe intermediate states, so they are dropped; only the
    // last Newton solve of this pass contributes its own.
    messages.ClearWarnings();
    MessageList newton = NewtonSolve(V, 0);
    // At most five Newton solves in total: the first one and four repeats. An error ends the
    // repeats at once.
    for (int32_t again = 0; again < kIonResolves && !newton.hasError && PoorlyConverged(newton); ++again)
      newton = NewtonSolve(V, 0);
    return ok(newton) && ok(m.GetIonConcentrations(balance.a, balance.c, balance.aRef, balance.cRef));
  };
  const auto rebuildAndRestore = [&]() {
    Rebuild();
    // Rebuild returns nothing, so its failure has to be read from Built and BuildMessages.
    if (!Built) return ok(BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt));
    return ok(RestorePotential(V));
  };
  const double T = Domain != nullptr ? Domain->temperature : 300.0;
  // The thermal voltage kT/q in volts, about 0.02585 V at 300 K. It converts the logarithm of a
  // density ratio into a potential step.
  const double Vt = 1.38065e-23 * T / 1.602176e-19;

  if (!IonsFound) {
    if (display > 0) std::cout << "finding steady-state ion concentrations ..." << std::endl;
    DestroyPetscObjects();
    // Both flags are set before Rebuild so that the new objects are built with them in force.
    m.EquilibriumMode = true;
    m.IonsDisabled = true;
    Rebuild();
    if (!Built) {
      m.IonsDisabled = false;
      ok(BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt));
      return messages;
    }
    // The potential has to be stored before the rebuild below destroys the solution that holds it.
    // IonsDisabled is cleared whether or not this succeeded, so a failure does not leave the model
    // without ions.
    const bool potential = ok(NewtonSolve(V, 0)) && ok(StorePotential());
    m.IonsDisabled = false;
    if (!potential || !rebuildAndRestore()) return messages;
    m.FixedAnionPotential = -0.5;
    m.FixedCationPotential = 0.5;
    if (!solve()) return messages;
    // A ratio below 0.001 means the starting guess of -0.5 V and 0.5 V has nearly emptied the
    // layer of that species. The search then goes back to the stored potential and starts both
    // from 0 V. A species without reference density has ratio 1 and cannot trigger this.
    if (balance.rc() < 0.001 || balance.ra() < 0.001) {
      if (!rebuildAndRestore()) return messages;
      m.FixedAnionPotential = m.FixedCationPotential = 0.0;
      if (!solve()) return messages;
    }
  }

  if (m.AnionsPresent && m.CationsPresent) {
    // Fits both potentials together, because each species changes the electrostatic potential the
    // other one sees. The targets are the ratios 1 and 1 returned by IonBalanceResidual. The local
    // parameters are not read back: the model keeps the pair of the fitter's last evaluation.
    const auto fit = [&]() {
      NLSQClass fitter;
      ConfigureIonFit(fitter);
      if (!ok(fitter.Init()) || !ok(fitter.AddGoal({1.0, 2.0}, {1.0, 1.0}, 1.0))) return false;
      std::vector<double> parameters = {m.FixedAnionPotential, m.FixedCationPotential};
      messages.ClearWarnings();
      return ok(fitter.FitSingle(&ESolverClass::IonBalanceResidual, parameters, {1.0, 1.0}, {-1.0, -1.0}, this));
    };
    SolveVoltage = V;
    if (!fit()) return messages;
    if (m.EquilibriumMode) {
      // The two ion potentials are kept aside and written back after the rebuild, so the fit with
      // carriers starts from the equilibrium balance.
      const double anion = m.FixedAnionPotential, cation = m.FixedCationPotential;
      if (!ok(StorePotential())) return messages;
      m.EquilibriumMode = false;
      if (!rebuildAndRestore()) return messages;
      m.FixedAnionPotential = anion;
      m.FixedCationPotential = cation;
      if (!equilibriumOnly && !fit()) return messages;
    }
  } else {
    std::vector<double> logA, logC, anions, cations;
    // Passes until the balance holds; false on an error or at the pass limit.
    const auto passes = [&]() {
      // The history is emptied for each phase, since ratios found without carriers do not lie on
      // the same curve as those found with them.
      logA.clear();
      logC.clear();
      anions.clear();
      cations.clear();
      for (int32_t k = 1; !balance.Converged(); ++k) {
        // With a limit of 100, one hundred corrections are made and solved; the error comes only
        // if the balance still fails after the last of them.
        if (k > IonPassLimit) {
          messages.AddError("steady-state ion concentrations not found after " + std::to_string(IonPassLimit) +
                            " passes; check the ion settings of material '" + m.IonMaterial + "'");
          return false;
        }
        logA.push_back(std::log(balance.ra()));
        logC.push_back(std::log(balance.rc()));
        anions.push_back(m.FixedAnionPotential);
        cations.push_back(m.FixedCationPotential);
        // The first two passes have too little history for a spline and use the logarithmic step.
        // At twice the anion reference density and 300 K, Vt * ln(0.5) lowers the anion potential
        // by about 0.018 V. For cations the sign is reversed, so the same excess raises their
        // potential by 0.018 V.
        if (k < 3) {
          if (balance.aRef > 0.0) m.FixedAnionPotential += ClampIonStep(Vt * std::log(balance.aRef / balance.a));
          if (balance.cRef > 0.0) m.FixedCationPotential -= ClampIonStep(Vt * std::log(balance.cRef / balance.c));
        } else {
          double X = 0.0;
          // A species already within tolerance keeps its potential, though its point still enters
          // the history.
          if (std::abs(balance.ra() - 1.0) > kIonRatioTolerance) {
            if (!ok(IonPotentialEstimate(logA, anions, -Vt * logA.back(), X))) return false;
            m.FixedAnionPotential += SplineIonStep(X, m.FixedAnionPotential, -Vt * logA.back());
          }
          if (std::abs(balance.rc() - 1.0) > kIonRatioTolerance) {
            if (!ok(IonPotentialEstimate(logC, cations, Vt * logC.back(), X))) return false;
            m.FixedCationPotential += SplineIonStep(X, m.FixedCationPotential, Vt * logC.back());
          }
        }
        if (!solve()) return false;
      }
      return true;
    };
    // The solve must come first: when the start phase was skipped, balance is still empty and
    // passes() would take it as converged.
    if (!solve() || !passes()) return messages;
    if (m.EquilibriumMode) {
      if (!ok(StorePotential())) return messages;
      m.EquilibriumMode = false;
      if (!rebuildAndRestore() || !solve() || !passes()) return messages;
    }
  }

  if (display > 0) {
    if (!ok(m.GetIonConcentrations(balance.a, balance.c, balance.aRef, balance.cRef))) return messages;
    std::cout << "steady-state ion concentrations found" << std::endl;
    std::cout << "Can = " << balance.a << ", Ccat = " << balance.c << std::endl;
  }
  // Reached only on success, so a failed first search repeats the start phase next time.
  IonsFound = true;
  return messages;
}


PetscErrorCode ESolverClass::RestoreKrylovConvergenceTest() {
  KSP ksp = nullptr;
  PetscCall(SNESGetKSP(Snes, &ksp));
  PetscErrorCode (*test)(KSP, PetscInt, PetscReal, KSPConvergedReason*, void*) = nullptr;
  PetscCall(KSPGetConvergenceTest(ksp, &test, nullptr, nullptr));
  // Normally the default test is still in place and nothing is done.
  if (test == KSPConvergedDefault) return 0;
  // Setting a test destroys the one left, with its context.
  void* context = nullptr;
  PetscCall(KSPConvergedDefaultCreate(&context));
  // The destroy function goes along with the context, so the KSP owns it and frees it later.
  PetscCall(KSPSetConvergenceTest(ksp, KSPConvergedDefault, context, KSPConvergedDefaultDestroy));
  return 0;
}

PetscErrorCode ESolverClass::SolveSnes() {
  if (Model != nullptr) ++Model->SnesSolveCount;
  const bool quiet = PetscOptionsAreEmpty();
  if (quiet) PetscCall(PetscOptionsPushGetViewerOff(PETSC_TRUE));
  // The code is kept instead of wrapped in PetscCall, because an early return would skip the pop
  // of the viewer setting and the restored Krylov test. The solve's own error is then reported
  // ahead of errors from that clean-up.
  const PetscErrorCode code = SNESSolve(Snes, nullptr, Solution);
  const PetscErrorCode popped = quiet ? PetscOptionsPopGetViewerOff() : 0;
  const PetscErrorCode restored = RestoreKrylovConvergenceTest();
  return code != 0 ? code : popped != 0 ? popped : restored;
}

MessageList ESolverClass::RunSnes() {
  const PetscErrorCode code = SolveSnes();
  // The model's messages are tested before PETSc's code because they name the cause, where the
  // code would give only a general PETSc error. They count even if the solve returned zero.
  if (Model->Messages.hasError) return Model->Messages;
  if (code != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  return {};
}

MessageList ESolverClass::PowerBalanceTest(SNESConvergedReason reason, double r0, double rN) {
  MessageList messages;
  const LossBreakdownRecord& r = LossRecord;
  // The named lumped losses enter the record before the sum is formed.
  const double named = ComputeLossBreakdown();
  const double L = named + r.ElectronTransportLoss + r.HoleTransportLoss + r.ResistiveElectronLoss +
                   r.ResistiveHoleLoss + r.AugerLoss + r.UserLifetimeLoss + r.RadiativeLoss + r.SrhLoss +
                   r.OtherLoss;
  const double P = GetOutputPower();
  const double G = r.GeneratedPower;
  const double e = PowerBalanceError(L, P, G);
  LossRecord.PowerBalanceError = e;
  const DriveVerdict verdict = JudgeSolution(Domain->deviceType, r0, rN, e, LastIterations, reason);
  if (verdict == DriveVerdict::NotConverged) {
    messages.AddError(ElectricalTexts::kNotConverged);
    return messages;
  }
  // A point whose iteration stopped short is no result, however well it happens to balance.
  if (StoppedShort(reason, r0, rN, e)) {
    // This flag separates a stopped iteration from other errors: Solve repeats NewtonSolve for it,
    // but goes straight to the rebuild after a kNotConverged error.
    LastSolveDiverged = true;
    messages.AddError(DivergedText(reason, InternalVoltage));
    return messages;
  }
  if (verdict == DriveVerdict::Poor && !Waypoint) {
    char voltage[64];
    std::snprintf(voltage, sizeof voltage, "%f", InternalVoltage);
    messages.AddWarning(std::string(ElectricalTexts::kPoorConvergence) + voltage);
  }
  return messages;
}

MessageList ESolverClass::StartAndSolve(double V) {
  MessageList messages;
  auto ok = [&messages](const MessageList& step) {
    messages.Merge(step);
    return !messages.hasError;
  };
  // An earlier solution exists, so it is scaled to the new voltage and solved once, without a
  // continuation ramp.
  if (Started) {
    // Extrapolated start: the bulk solvers return to damping 1.0 for it.
    if (ok(ExtrapolateSolution(V)) && ok(ConfigureSnes(false, false, false, false))) ok(RunSnes());
    return messages;
  }
  if (!ok(SetInitialGuess(V))) return messages;
  if (!Model->Continuation || StartAttempt) {
    if (!ok(ConfigureSnes(false, true, false, false))) return messages;
    Model->Lambda = 1.0;
    // After a successful first solve, later ones must take at least one Newton step, even if their
    // start already meets the tolerances. A start attempt leaves this off.
    if (ok(RunSnes()) && !StartAttempt && SNESSetForceIteration(Snes, PETSC_TRUE) != 0)
      messages.AddError(ElectricalTexts::kPetscError);
    return messages;
  }
  // Continuation: Lambda 0 with the full limits, the steps with the per-step limit, then
  // once more at the last Lambda with the normal limits.
  Model->ContinuationStep = 0;
  Model->Lambda = 0.0;
  if (!ok(ConfigureSnes(false, true, false, false)) || !ok(RunSnes())) return messages;
  if (Model->DirectContinuation && Model->ContinuationSteps >= 2) {
    bool solved = false;
    // Returns both on a PETSc error and on success; otherwise the state at Lambda 0 is back in
    // place for the ramp.
    if (!ok(SolveContinuationDirectly(solved)) || solved) return messages;
  }
  if (!ok(ConfigureSnes(false, true, true, false))) return messages;
  for (Model->ContinuationStep = 1; Model->ContinuationStep < Model->ContinuationSteps; ++Model->ContinuationStep) {
    // With five continuation steps Lambda runs through 0.25, 0.5, 0.75 and 1, each solve starting
    // from the previous solution. The loop needs at least two steps to run, so the divisor is
    // never zero.
    Model->Lambda = static_cast<double>(Model->ContinuationStep) / (Model->ContinuationSteps - 1);
    if (!ok(RunSnes())) return messages;
  }
  if (ok(ConfigureSnes(false, true, false, true))) ok(RunSnes());
  return messages;
}

MessageList ESolverClass::SolveContinuationDirectly(bool& solved) {
  solved = false;
  // A failed trial may leave errors in the model's messages, which would make RunSnes reject every
  // ramp step, so the earlier messages are kept for the rollback.
  const MessageList modelMessages = Model->Messages;
  Vec start = nullptr;
  PetscReal damping = 1.0;
  const auto fail = [&start]() {
    if (start != nullptr) VecDestroy(&start);
    return MessageListWithError(ElectricalTexts::kPetscError);
  };
  if (VecDuplicate(Solution, &start) != 0 || VecCopy(Solution, start) != 0 ||
      SNESLineSearchGetDamping(LineSearch, &damping) != 0)
    return fail();
  Model->ContinuationStep = Model->ContinuationSteps - 1;
  Model->Lambda = 1.0;
  MessageList messages = ConfigureSnes(false, true, false, true);
  if (messages.hasError) {
    VecDestroy(&start);
    return messages;
  }
  if (SNESSetTolerances(Snes, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT, kDirectContinuationIterations,
                        PETSC_DEFAULT) != 0)
    return fail();
  // SolveSnes is called directly, not through RunSnes, because a failed trial is an expected
  // outcome here and not an error for the caller.
  const PetscErrorCode code = SolveSnes();
  SNESConvergedReason reason = SNES_CONVERGED_ITERATING;
  if (code == 0 && SNESGetConvergedReason(Snes, &reason) != 0) return fail();
  solved = code == 0 && reason > 0 && !Model->Messages.hasError;
  // The solve at Lambda 1 ends with the normal limits, whichever way it was reached.
  if (SNESSetTolerances(Snes, PETSC_DEFAULT, PETSC_DEFAULT, PETSC_DEFAULT, MaxIterations, PETSC_DEFAULT) != 0)
    return fail();
  // Everything the trial changed is undone, so the ramp starts from the converged Lambda 0
  // solution. A preconditioner lag of 1 has it rebuilt with every Jacobian.
  if (!solved) {
    Model->Messages = modelMessages;
    Model->ContinuationStep = 0;
    Model->Lambda = 0.0;
    if (VecCopy(start, Solution) != 0 || SNESLineSearchSetDamping(LineSearch, damping) != 0 ||
        SNESSetLagPreconditioner(Snes, 1) != 0)
      return fail();
  }
  VecDestroy(&start);
  return {};
}

// Runs one attempt without retries. Errors return early and leave Started unchanged; only a
// completed solve with successful post-processing sets it, so that the next call extrapolates.
MessageList ESolverClass::NewtonSolve(double V, int32_t display) {
  ++NewtonSolves;
  // A failed rebuild leaves its reason in BuildMessages, which says more than the general "not
  // built" text.
  if (!Built || Snes == nullptr || Model == nullptr || Domain == nullptr) {
    if (BuildMessages.hasError) return BuildMessages;
    return MessageListWithError(ElectricalTexts::kNotBuilt);
  }
  MessageList messages;
  LastSolveDiverged = false;
  // Room for one norm, reset at every solve: it holds r0 of the last solve.
  HV_PETSC_TRY(SNESSetConvergenceHistory(Snes, historyNorm_, historyIterations_, 1, PETSC_TRUE));
  const int32_t type = Domain->deviceType;
  if (display <= 0 || type == DeviceTypeCode::SemiconductorSkin || type == DeviceTypeCode::DetailedOneDimensional)
    HV_PETSC_TRY(SNESMonitorCancel(Snes));
  Model->SetVoltage(V);
  messages.Merge(ConfigureSnes(true, false, false, false));
  if (messages.hasError) return messages;

  messages.Merge(StartAndSolve(V));
  if (messages.hasError) return messages;

  SNESConvergedReason reason = SNES_CONVERGED_ITERATING;
  if (SNESGetConvergedReason(Snes, &reason) != 0 || SNESGetIterationNumber(Snes, &LastIterations) != 0)
    return MessageListWithError(ElectricalTexts::kPetscError);
  PetscReal startNorm = 0.0;
  if (LastIterations == 0 && SNESGetFunctionNorm(Snes, &startNorm) != 0)
    return MessageListWithError(ElectricalTexts::kPetscError);
  if (LastIterations == 0 && !StartIsFinal(startNorm)) {
    // A converged start: one forced Newton iteration, so the model's state and loss record
    // belong to a real step; the setting stays on for later solves.
    if (SNESSetForceIteration(Snes, PETSC_TRUE) != 0) return MessageListWithError(ElectricalTexts::kPetscError);
    messages.Merge(RunSnes());
    if (messages.hasError) return messages;
    if (SNESGetConvergedReason(Snes, &reason) != 0 || SNESGetIterationNumber(Snes, &LastIterations) != 0)
      return MessageListWithError(ElectricalTexts::kPetscError);
  }
  if (display > 0)
    GlobalLogger.Print("iterations: " + std::to_string(LastIterations) + ", stopped because: " +
                       ConvergedReasonName(reason));

  PetscReal rN = 0.0;
  if (SNESGetFunctionNorm(Snes, &rN) != 0) return MessageListWithError(ElectricalTexts::kPetscError);
  PetscReal* history = nullptr;
  PetscInt historyCount = 0;
  SNESGetConvergenceHistory(Snes, &history, nullptr, &historyCount);
  // Without a recorded start norm r0 equals rN, so for a resistive model only the absolute
  // tolerance decides.
  const double r0 = historyCount > 0 && history != nullptr ? history[0] : rN;

  LossRecord.TotalResistiveLoss = LossRecord.ResistiveElectronLoss + LossRecord.ResistiveHoleLoss;
  PoorConvergence = false;
  if (Model->Transient) {
    // Transient steps set a flag and skip the power balance test. Running into the iteration limit
    // is not by itself poor; a residual above 1 is, unless the solution sits at the rounding
    // floor.
    PoorConvergence = ((reason < 0 && LastIterations < MaxIterations) || rN > 1.0) && !AtRoundingFloor();
  } else {
    messages.Merge(PowerBalanceTest(reason, r0, rN));
    if (messages.hasError) return messages;
  }
  messages.Merge(PostProcess());
  if (!messages.hasError) Started = true;
  return messages;
}

MessageList ESolverClass::Solve(double V, int32_t display) {
  SolveVoltage = V;
  Retrying = false;
  RetryingDivergence = false;
  DisplayLevel = display;
  if (Model == nullptr) return MessageListWithError("internal: electrical solver without a model");
  // The ion search calls NewtonSolve itself, so the retries below do not apply to it.
  if (!Model->Transient && Model->MobileIons && !Model->IonsFixed) return FindSteadyStateIons(V, false, display);

  MessageList result = NewtonSolve(V, display);
  const bool clean = !result.hasError && !result.hasWarning;
  // A steady result needs to be free of warnings as well as errors. A transient one goes to the
  // retries only if it made no iteration and ended with an error or poor convergence.
  if ((!Model->Transient && clean) || (Model->Transient && (LastIterations != 0 || (!result.hasError && !PoorConvergence))))
    return result;

  // First retry: softer damping of a fresh start, or the retry settings of a model from the
  // start values of an iteration that stopped short; a model error skips it.
  Retrying = true;
  RetryingDivergence = LastSolveDiverged;
  if (!result.hasError || LastSolveDiverged) {
    // The error has to be cleared before the retry's messages are merged, or a successful retry
    // would still report failure.
    if (LastSolveDiverged) result.Clear();
    Model->Messages.Clear();
    result.ClearWarnings();
    result.Merge(NewtonSolve(V, display));
    if (!result.hasError && !result.hasWarning) return result;
  }
  // Second retry: fresh start values on rebuilt objects with the other residual scaling.
  Started = false;
  result.Clear();
  Model->Messages.Clear();
  Rebuild();
  // The scaling is toggled and not set back, so later solves keep it. The outcome of this last
  // attempt is returned as it is, warnings included.
  Model->AlternativeScaling = Model->AlternativeScaling == 0 ? 1 : 0;
  result.Merge(NewtonSolve(V, display));
  return result;
}

MessageList ESolverClass::SolveIntrinsic(int32_t display) {
  SolveVoltage = 0.0;
  Retrying = false;
  DisplayLevel = display;
  if (Model == nullptr) return MessageListWithError("internal: electrical solver without a model");
  MessageList messages;
  if (Model->MobileIons && !Model->IonsFixed) {
    // The search stops at the equilibrium balance when both species are mobile, and the
    // NewtonSolve after it supplies the state with carriers. The densities read afterwards are
    // discarded; only messages from the read-out are passed on.
    messages.Merge(FindSteadyStateIons(0.0, true, display));
    if (messages.hasError) return messages;
    messages.Merge(NewtonSolve(0.0, 0));
    if (messages.hasError) return messages;
    double anion = 0.0, cation = 0.0, anionReference = 0.0, cationReference = 0.0;
    messages.Merge(Model->GetIonConcentrations(anion, cation, anionReference, cationReference));
    return messages;
  }
  // Without free ions, equilibrium is solved in its own mode. The potential is stored before the
  // second rebuild discards the solution, and then restored as the start for the model with
  // carriers.
  DestroyPetscObjects();
  Model->EquilibriumMode = true;
  Rebuild();
  messages.Merge(NewtonSolve(0.0, display));
  if (messages.hasError) return messages;
  messages.Merge(StorePotential());
  if (messages.hasError) return messages;
  Model->EquilibriumMode = false;
  Rebuild();
  // A rebuild that failed leaves no solver for the next point: say so now.
  if (!Built) {
    messages.Merge(BuildMessages.hasError ? BuildMessages : MessageListWithError(ElectricalTexts::kNotBuilt));
    return messages;
  }
  messages.Merge(RestorePotential(0.0));
  return messages;
}
