#include "driver/hvCoreClass.h"

#include <algorithm>
#include <string>
#include <vector>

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

MessageList hvCoreClass::RunSimulation(ResultSet& results, int verbosity) {
  MessageList messages;
  if (!Solver.initialised) return MessageListWithError("internal: the engine was not initialised");
  const int64_t N = Solver.Domain.GetNumberOfMeshElements();
  results.ResolveAutomaticSaving(N);
  if (verbosity >= 2) GlobalLogger.Print("mesh size = " + std::to_string(N) + " elements");
  JVRecord.ClearPoints();
  OperatingPointRecord.ClearPoints();
  if (Solver.ModelType == DeviceTypeCode::DetailedOneDimensional) Solver.DetailedSolver.SetIonsFixed(false);
  if (IonPreBias) {
    messages.Merge(RunIonPreBias(results, verbosity));
    if (messages.hasError) return messages;
  }

  const std::string& type = SolutionType;
  if (type == "single JV-point" || type == "Resistance" || type == "EL-PL" || type == "skin single-point") {
    messages.Merge(RunOperatingPoint(results, verbosity));
  } else if (type == "transient") {
    messages.Merge(RunTransient(results, verbosity));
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
