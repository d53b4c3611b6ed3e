// The engine's operating points: one point of the device (at an internal voltage, a terminal
// current or voltage, open circuit, the maximum power point, short circuit, thermal
// equilibrium or the skin solver alone) with its terminal and single-point results and the
// series resistance from the resistive losses; and the ion pre-bias point that fixes the ion
// distribution for the solution that follows. Voltages in V, current densities in A/cm2.
#include <cmath>
#include <string>

#include "driver/hvCoreClass.h"
#include "electrical/ESolverClass.h"
#include "foundation/LoggerClass.h"
#include "results/ResultTable.h"

namespace {

// In this file level 1 carries results and level 2 the start and end of a procedure.
void Log(int verbosity, int level, const std::string& text) {
  if (verbosity >= level) GlobalLogger.Print(text);
}

// A point the Newton drive only judged poor is no operating point to report.
MessageList RefusePoorPoint(const MessageList& solve, const std::string& solutionType) {
  for (const std::string& warning : solve.warnings)
    if (warning.rfind(ElectricalTexts::kPoorConvergence, 0) == 0)
      return MessageListWithError("the electrical solver did not converge at the operating point of solution type '" +
                                  solutionType + "' (" + warning + "); no result is written");
  return {};
}

}  // namespace

// Builds the printed summary of one skin. J0 = 5e-14 A/cm2 appears as 50 fA/cm2; the vertical
// resistance is added only when positive and the collection efficiency only when below 1.
std::string SkinResultLine(const SkinModelRecord& skin) {
  std::string line = "Rsheet = " + FormatNumber(skin.Rsheet) + " Ohm, J0skin = " + FormatNumber(skin.J0 * 1e15) +
                     " fA/cm2, J0skin_over_ni2 = " + FormatNumber(skin.J0 / (skin.ni * skin.ni)) + " Acm4";
  if (skin.rhoVertical > 0.0) line += ", rhoskin = " + FormatNumber(skin.rhoVertical * 1000.0) + " mOhmcm2";
  if (skin.colleff < 1.0) line += ", colleff = " + FormatNumber(skin.colleff * 100.0) + " %";
  return line;
}

// Copies the solver's present state into a record, so it must be called before another solve
// changes that state. Only Add and Reset pass Vterm and Jterm on to the record; with Append and
// ResetOnly the caller's variables stay as they were.
MessageList hvCoreClass::RecordSolvedPoint(CellJVClass& record, RecordMode mode, double& Vterm, double& Jterm) {
  const LossBreakdownRecord& totals = Solver.Totals;
  // Emptied first, so that a probe name from an earlier solve cannot survive into this point.
  ProbeValues.clear();
  for (const auto& [name, value] : totals.ProbeVoltages) ProbeValues[name] = value;
  const double V = Solver.InternalVoltage;
  // A non-contacted device carries no terminal current: its point is the implied Voc.
  const double J = IsContacted ? totals.TerminalCurrent : 0.0;
  const double given = GetProbeVoltage();
  switch (mode) {
    case RecordMode::Append:
      return record.AppendPoint(V, J, totals.DeltaNAverage, given, ProbeValues);
    case RecordMode::ResetOnly:
      return record.ResetToPointOnly(V, J, totals.DeltaNAverage, given, ProbeValues);
    case RecordMode::Add:
      return record.AddPoint(V, J, totals.DeltaNAverage, Vterm, Jterm, given, ProbeValues);
    case RecordMode::Reset:
      return record.ResetToPoint(V, J, totals.DeltaNAverage, Vterm, Jterm, given, ProbeValues);
  }
  return MessageListWithError("internal: unknown record operation");
}

// Drops the terminal values; callers that need them read the last point of OperatingPointRecord.
MessageList hvCoreClass::RecordOperatingPoint() {
  double Vterm = 0.0, Jterm = 0.0;
  return RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vterm, Jterm);
}

// Handles the types whose point is given directly and needs no search: one solve, the convergence
// check, then the record. The check comes before recording, so a refused point is not stored.
MessageList hvCoreClass::RunDirectPoint(int verbosity) {
  MessageList messages;
  const std::string& type = OperatingPoint.OperatingPointType;
  // Set for the intrinsic case too: SolveIntrinsic takes no voltage, while RecordSolvedPoint later
  // reads this one.
  Solver.InternalVoltage = OperatingPoint.TargetVintern;
  if (type == "intrinsic") {
    messages.Merge(Solver.SolveIntrinsic(verbosity - 1));
  } else {
    if (type == "skin") {
      // For a skin the target current is an input of the solve and has to be set before it.
      Solver.SkinCurrentDensity = OperatingPoint.TargetJterm;
      Log(verbosity, 2, "starting skin solver ...");
    }
    messages.Merge(SolveElectricalPoint(OperatingPoint.TargetVintern, verbosity - 1));
  }
  if (messages.hasError) return messages;
  messages.Merge(RefusePoorPoint(messages, SolutionType));
  if (messages.hasError) return messages;
  messages.Merge(RecordOperatingPoint());
  if (messages.hasError) return messages;
  if (type == "Vintern") Log(verbosity, 1, "Jterm = " + FormatNumber(OperatingPointRecord.points.back().Jterm * 1000.0) + " mA/cm2");
  if (type == "skin") {
    Log(verbosity, 2, "skin solver finished");
    if (Solver.SkinRecords.empty()) return MessageListWithError("internal: the skin solver has no skin record");
    Log(verbosity, 1, SkinResultLine(Solver.SkinRecords.front()));
  }
  return messages;
}

// Derives the resistance from P = J^2 R. J = 0.038 A/cm2 and a loss of 7.22e-4 W/cm2 give 0.5 Ohm
// cm2, to which Rseries is added. OperatingPointRecord must already hold the point the solver
// stands at.
void hvCoreClass::WriteResistanceFromLosses(ResultSet& results) {
  const double J = Solver.Totals.TerminalCurrent;
  // At a current near zero the division by J^2 would blow up, so no result is written at or below
  // 1e-5 A/cm2. The negated comparison also turns away NaN.
  if (OperatingPointRecord.points.empty() || !(std::abs(OperatingPointRecord.points.back().Jintern) > 1e-5)) return;
  if (!(Solver.GetResistiveLoss() > 0.0)) return;
  const double P = Solver.Totals.TotalResistiveLoss;
  SetScalarResult(results.Scalars.Scalar("RsLoss"), P / (J * J) + JVRecord.Rseries, "Ohmcm2", "Main",
                  "series resistance calculated from resistive power losses within the solution domain, plus external "
                  "series resistance (if enabled)");
}

// Runs in three stages: a first solve that supplies the generation current, a branch by type that
// brings the solver to the wanted point, and a common end that records that point and writes its
// results. Unsupported types are refused before anything is solved.
MessageList hvCoreClass::RunOperatingPoint(ResultSet& results, int verbosity) {
  MessageList messages;
  const std::string& type = OperatingPoint.OperatingPointType;
  if (type == "pMPP")
    return MessageListWithError(
        "operating point 'pMPP' is not yet available: the pseudo maximum power point is not part of this build");
  if (type == "intrinsic" && Solver.ModelType != DeviceTypeCode::DetailedOneDimensional)
    return MessageListWithError(
        "the operating point 'intrinsic' is only supported by the 1D detailed solver for a semiconductor device");

  messages.Merge(Solver.Solve(verbosity - 1, false, true));
  if (messages.hasError) return messages;
  // JVRecord gets the generation current before the branches below, since the searches work with
  // that record.
  Jgen = Solver.GetJgen();
  JVRecord.SetGenerationCurrent(Jgen);

  double Vterm = 0.0, Jterm = 0.0;
  if (type == "Vintern" || type == "intrinsic" || type == "skin") {
    messages.Merge(RunDirectPoint(verbosity));
  } else if (type == "Jterm") {
    Log(verbosity, 2, "starting Jterm finding ...");
    double V0 = 0.0;
    // The record supplies the starting voltage for the search; FindJterm then solves for the
    // target current.
    messages.Merge(JVRecord.InternalVoltageForCurrent(OperatingPoint.TargetJterm, V0));
    if (messages.hasError) return messages;
    messages.Merge(FindJterm(verbosity, OperatingPoint.TargetJterm, V0));
    if (messages.hasError) return messages;
    messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vterm, Jterm));
    if (messages.hasError) return messages;
    Log(verbosity, 1, "Vterm = " + FormatNumber(Vterm) + " V");
    Log(verbosity, 2, "Jterm finding finished");
  } else if (type == "Vterm") {
    messages.Merge(FindVterm(verbosity, OperatingPoint.TargetVterm));
    if (messages.hasError) return messages;
    messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vterm, Jterm));
  } else if (type == "OC") {
    messages.Merge(RunOCPoint(verbosity, results, Solver.GetVocGuess()));
  } else if (type == "MPP") {
    messages.Merge(FindMPP(verbosity, results));
    if (messages.hasError) {
      // One retry from a lowered open-circuit guess; the first attempt leaves no trace.
      messages.Clear();
      JVRecord.ClearPoints();
      // The record and the solver each hold a guess, and both are lowered together: 0.70 V becomes
      // 0.665 V. The factor applies to the engine's own VocGuess, which is not changed here.
      JVRecord.VocGuess = Solver.VocGuess = 0.95 * VocGuess;
      messages.Merge(FindMPP(verbosity, results));
    }
  } else if (type == "Jsc") {
    JVRecord.predictionSteps = 0;
    JVRecord.freshJscStart = true;
    messages.Merge(RunJscPoint(verbosity, results));
  }
  if (messages.hasError) return messages;

  // Done for every type, so that the record ends with just the solver's final point whichever
  // branch ran. The point results and the loss resistance below depend on it.
  messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::ResetOnly, Vterm, Jterm));
  if (messages.hasError) return messages;
  // The skin solver alone has no terminal, so no terminal point is written for it.
  if (type != "skin") {
    OperatingPointRecord.group = "Main";
    messages.Merge(OperatingPointRecord.WritePointResults(results));
    if (messages.hasError) return messages;
  }
  messages.Merge(Solver.WriteSinglePointResults(results));
  if (messages.hasError) return messages;
  WriteResistanceFromLosses(results);

  if (verbosity >= 1 && SolutionType == "Resistance") {
    if (const ScalarResult* resistance = results.Scalars.Find("Resistance"))
      GlobalLogger.Print("Resistance = " + FormatNumber(resistance->value) + " " + resistance->Unit);
  }
  // No procedure of this build computes a detected luminescence intensity; a value stored
  // under that name by another one is shown, none is made up.
  if (verbosity >= 1 && SolutionType == "EL-PL") {
    if (const ScalarResult* intensity = results.Scalars.Find("LumiIntensity"))
      GlobalLogger.Print("LumiIntensity = " + FormatNumber(intensity->value) + " " + intensity->Unit);
  }
  return messages;
}

// Runs a complete operating point with the pre-bias target and light, keeps only the ion
// distribution it leaves in the solver, and puts the target and the generation scale back for the
// solution that follows.
MessageList hvCoreClass::RunIonPreBias(ResultSet& results, int verbosity) {
  MessageList messages;
  const OperatingPointTarget kept = OperatingPoint;
  OperatingPoint = IonPreBiasTarget;
  // The run writes into a copy, so its scalars do not show up among the caller's results.
  ResultSet scratch = results;
  scratch.saveMaps = scratch.saveSpatial = false;
  Log(verbosity, 2, "starting ion pre-bias finding ...");
  Solver.GenerationScale = IonPreBiasGenerationScale;
  // Raised at each change of the scale, here and again after the run, to tell the solver that the
  // generation is no longer the one it last used.
  Solver.GenerationChanged = true;
  messages.Merge(RunOperatingPoint(scratch, verbosity));
  // The scale and the target are restored before the error check, so a failed pre-bias does not
  // leave its settings in the engine.
  Solver.GenerationScale = 1.0;
  Solver.GenerationChanged = true;
  OperatingPoint = kept;
  if (messages.hasError) return messages;
  Log(verbosity, 2, "ion pre-bias finding finished");
  // Only after a successful run, as the ions are to be held where the pre-bias point put them.
  if (Solver.ModelType == DeviceTypeCode::DetailedOneDimensional) Solver.DetailedSolver.SetIonsFixed(true);
  // The stored points belong to the pre-bias light and to ions that were still free; left in
  // place, they would mix with the points of the next solution and mislead estimates made from the
  // record.
  JVRecord.ClearPoints();
  OperatingPointRecord.ClearPoints();
  return messages;
}
