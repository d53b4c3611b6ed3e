#include "electrical/ESolverClass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "device/DomainClass.h"
#include "device/MeshClass.h"
#include "electrical/PetscResult.h"
#include "foundation/LoggerClass.h"

double ExtrapolationFactor(double V, double previous, double scale) {
  if (std::fabs(V) > scale / 10.0 && V != 0.0 && previous / V > 0.0) return V / previous;
  return 1.0;
}

double PowerBalanceError(double L, double P, double G) {
  return std::fabs(L - P - G) / std::max({1e-10, L, G, std::fabs(P)});
}

DriveVerdict JudgeSolution(int32_t deviceType, double r0, double rN, double e, PetscInt iterations,
                           SNESConvergedReason reason) {
  const bool resistive =
      deviceType == DeviceTypeCode::Resistive || deviceType == DeviceTypeCode::ResistiveWithoutBulk;
  if ((resistive && rN > r0 / 10.0) || std::isnan(e) || std::isinf(e) || e > 1.0 ||
      (iterations == 0 && reason < 0 && e > 0.001))
    return DriveVerdict::NotConverged;
  return e > 0.01 ? DriveVerdict::Poor : DriveVerdict::Converged;
}

std::string ConvergedReasonName(SNESConvergedReason reason) {
  const char* name = SNESConvergedReasons[reason];
  return name != nullptr ? std::string(name) : std::to_string(static_cast<int>(reason));
}

std::string DivergedText(SNESConvergedReason reason, double internalVoltage) {
  char voltage[64];
  std::snprintf(voltage, sizeof voltage, "%f", internalVoltage);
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

MessageList ESolverClass::CreateSnes() {
  Started = false;
  if (Mesh == nullptr || Model == nullptr)
    return MessageListWithError("internal: electrical solver built without a mesh or a model");
  if (SNESCreate(Communicator, &Snes) != 0) {
    Snes = nullptr;
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  if (SNESGetKSP(Snes, &Ksp) != 0 || KSPGetPC(Ksp, &Pc) != 0 || SNESGetLineSearch(Snes, &LineSearch) != 0 ||
      SNESSetFromOptions(Snes) != 0 ||
      SNESGetTolerances(Snes, &AbsTolerance, &RelTolerance, &StepTolerance, &MaxIterations,
                        &MaxFunctionEvaluations) != 0) {
    DestroySnes();
    return MessageListWithError(ElectricalTexts::kPetscError);
  }
  Domain = Mesh->GetDomain();
  Model->SetLossRecord(&LossRecord);
  Model->SetVoltageScale(VoltageScale);
  Built = true;
  IonsFound = false;
  return {};
}

void ESolverClass::DestroySnes() {
  if (Snes != nullptr) SNESDestroy(&Snes);
  Snes = nullptr;
  Ksp = nullptr;
  Pc = nullptr;
  LineSearch = nullptr;
  Built = false;
}

double ESolverClass::GetOutputPower() { return LossRecord.TerminalCurrent * InternalVoltage; }

MessageList ESolverClass::FindSteadyStateIons(double /*V*/, bool /*equilibriumOnly*/, int32_t /*display*/) {
  return MessageListWithError(ElectricalTexts::kIonsUnavailable);
}

MessageList ESolverClass::RunSnes() {
  const PetscErrorCode code = SNESSolve(Snes, nullptr, Solution);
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
    LastSolveDiverged = true;
    messages.AddError(DivergedText(reason, InternalVoltage));
    return messages;
  }
  if (verdict == DriveVerdict::Poor) {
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
  if (Started) {
    // Extrapolated start: the bulk solvers return to damping 1.0 for it.
    if (ok(ExtrapolateSolution(V)) && ok(ConfigureSnes(false, false, false, false))) ok(RunSnes());
    return messages;
  }
  if (!ok(SetInitialGuess(V))) return messages;
  if (!Model->Continuation) {
    if (!ok(ConfigureSnes(false, true, false, false))) return messages;
    Model->Lambda = 1.0;
    if (ok(RunSnes()) && SNESSetForceIteration(Snes, PETSC_TRUE) != 0)
      messages.AddError(ElectricalTexts::kPetscError);
    return messages;
  }
  // Continuation: Lambda 0 with the full limits, the steps with the per-step limit, then
  // once more at the last Lambda with the normal limits.
  Model->ContinuationStep = 0;
  Model->Lambda = 0.0;
  if (!ok(ConfigureSnes(false, true, false, false)) || !ok(RunSnes()) || !ok(ConfigureSnes(false, true, true, false)))
    return messages;
  for (Model->ContinuationStep = 1; Model->ContinuationStep < Model->ContinuationSteps; ++Model->ContinuationStep) {
    Model->Lambda = static_cast<double>(Model->ContinuationStep) / (Model->ContinuationSteps - 1);
    if (!ok(RunSnes())) return messages;
  }
  if (ok(ConfigureSnes(false, true, false, true))) ok(RunSnes());
  return messages;
}

MessageList ESolverClass::NewtonSolve(double V, int32_t display) {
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
  if (LastIterations == 0) {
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
  const double r0 = historyCount > 0 && history != nullptr ? history[0] : rN;

  LossRecord.TotalResistiveLoss = LossRecord.ResistiveElectronLoss + LossRecord.ResistiveHoleLoss;
  PoorConvergence = false;
  if (Model->Transient) {
    PoorConvergence = (reason < 0 && LastIterations < MaxIterations) || rN > 1.0;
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
  if (!Model->Transient && Model->MobileIons && !Model->IonsFixed) return FindSteadyStateIons(V, false, display);

  MessageList result = NewtonSolve(V, display);
  const bool clean = !result.hasError && !result.hasWarning;
  if ((!Model->Transient && clean) || (Model->Transient && LastIterations != 0)) return result;

  // First retry: softer damping of a fresh start, or the retry settings of a model from the
  // start values of an iteration that stopped short; a model error skips it.
  Retrying = true;
  RetryingDivergence = LastSolveDiverged;
  if (!result.hasError || LastSolveDiverged) {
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
    messages.Merge(FindSteadyStateIons(0.0, true, display));
    if (messages.hasError) return messages;
    messages.Merge(NewtonSolve(0.0, 0));
    if (messages.hasError) return messages;
    double anion = 0.0, cation = 0.0, anionReference = 0.0, cationReference = 0.0;
    messages.Merge(Model->GetIonConcentrations(anion, cation, anionReference, cationReference));
    return messages;
  }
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
