#include "driver/hvCoreClass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "electrical/ESolverClass.h"
#include "foundation/LoggerClass.h"

namespace {

// The headline: the "Main" scalars in the order they were first produced.
void PrintHeadline(const ResultSet& results) {
  std::vector<const std::pair<const std::string, ScalarResult>*> main;
  for (const auto& entry : results.Scalars)
    if (entry.second.Group == "Main" && !entry.second.isTimeSeries) main.push_back(&entry);
  std::sort(main.begin(), main.end(), [](auto* a, auto* b) { return a->second.Index < b->second.Index; });
  for (const auto* entry : main)
    GlobalLogger.Print(entry->first + " = " + FormatNumber(entry->second.value) + " " + entry->second.Unit);
}

}  // namespace

double hvCoreClass::GetProbeVoltage() {
  if (!ProbeVoltageMode) return 0.0;
  return ProbeValues["Probe: " + NProbeName] - ProbeValues["Probe: " + PProbeName];
}

MessageList hvCoreClass::RecordOperatingPoint() {
  const LossBreakdownRecord& totals = Solver.Totals;
  ProbeValues.clear();
  for (const auto& [name, value] : totals.ProbeVoltages) ProbeValues[name] = value;
  // The record refers the domain's current density to the reference area itself.
  return OperatingPointRecord.ResetToPointOnly(Solver.InternalVoltage, totals.TerminalCurrent, totals.DeltaNAverage,
                                               GetProbeVoltage());
}

MessageList hvCoreClass::RunOperatingPoint(ResultSet& results, int verbosity) {
  MessageList messages;
  const std::string& type = OperatingPoint.OperatingPointType;
  const bool direct = type == "Vintern" || type == "intrinsic" ||
                      (type == "Vterm" && !OperatingPointRecord.externalCircuitEnabled && !ProbeVoltageMode);
  if (!direct)
    return MessageListWithError("the operating point '" + type + "' of solution type '" + SolutionType +
                                "' is not yet available: its search is not part of this build");
  if (type == "intrinsic" && Solver.ModelType != DeviceTypeCode::DetailedOneDimensional)
    return MessageListWithError(
        "the operating point 'intrinsic' is only supported by the 1D detailed solver for a semiconductor device");

  messages.Merge(Solver.Solve(verbosity - 1, false, true));
  if (messages.hasError) return messages;
  Jgen = Solver.GetJgen();
  JVRecord.SetGenerationCurrent(Jgen);

  if (type == "intrinsic") {
    messages.Merge(Solver.SolveIntrinsic(verbosity - 1));
  } else {
    // Without external elements the terminal voltage is the domain's.
    Solver.InternalVoltage = type == "Vterm" ? OperatingPoint.TargetVterm : OperatingPoint.TargetVintern;
    messages.Merge(Solver.Solve(verbosity - 1, true, false));
  }
  if (messages.hasError) return messages;
  // A point the Newton drive only judged poor is no operating point to report.
  for (const std::string& warning : messages.warnings)
    if (warning.rfind(ElectricalTexts::kPoorConvergence, 0) == 0) {
      messages.AddError("the electrical solver did not converge at the operating point of solution type '" +
                        SolutionType + "' (" + warning + "); no result is written");
      return messages;
    }
  messages.Merge(RecordOperatingPoint());
  if (messages.hasError) return messages;
  if (type == "Vintern" && verbosity >= 1)
    GlobalLogger.Print("Jterm = " + FormatNumber(OperatingPointRecord.points.back().Jterm * 1000.0) + " mA/cm2");

  messages.Merge(Solver.WriteSinglePointResults(results));
  if (messages.hasError) return messages;
  OperatingPointRecord.group = "Main";
  messages.Merge(OperatingPointRecord.WritePointResults(results));
  return messages;
}

MessageList hvCoreClass::RunSimulation(ResultSet& results, int verbosity) {
  MessageList messages;
  if (!Solver.initialised) return MessageListWithError("internal: the engine was not initialised");
  const int64_t N = Solver.Domain.GetNumberOfMeshElements();
  results.ResolveAutomaticSaving(N);
  if (verbosity >= 2) GlobalLogger.Print("mesh size = " + std::to_string(N) + " elements");
  JVRecord.ClearPoints();
  OperatingPointRecord.ClearPoints();
  if (Solver.ModelType == DeviceTypeCode::DetailedOneDimensional) Solver.DetailedSolver.SetIonsFixed(false);
  if (IonPreBias) return MessageListWithError("the ion pre-bias is not yet available: its operating-point search is not part of this build");

  const std::string& type = SolutionType;
  if (type == "single JV-point" || type == "Resistance" || type == "EL-PL" || type == "skin single-point") {
    if (type == "EL-PL" || type == "skin single-point")
      return MessageListWithError(SolutionProcedureMissingText(type));
    messages.Merge(RunOperatingPoint(results, verbosity));
  } else if (type == "QE-curve") {
    messages.Merge(RunQECurve(results, verbosity));
  } else if (type == "RAT") {
    messages.Merge(Solver.Solve(verbosity, false, true));
    if (messages.hasError) return messages;
    messages.Merge(Solver.WriteSinglePointResults(results));
  } else {
    return MessageListWithError(SolutionProcedureMissingText(type));
  }
  if (messages.hasError) return messages;

  SetScalarResult(results.Scalars.Scalar("MeshSize"), static_cast<double>(N), "", "Secondary",
                  "number of elements of numerical mesh");
  if (verbosity >= 2) PrintHeadline(results);
  return messages;
}
