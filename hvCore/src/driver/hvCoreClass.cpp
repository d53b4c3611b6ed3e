/*
 * Runs one simulation point and picks its procedure from the solution type. RunSimulation requires
 * an initialised solver, empties the two terminal records, applies the optional ion pre-bias and
 * then dispatches to one procedure, which writes into the shared results. Errors travel back in
 * the merged message list, and an error ends the run before the mesh size is stored and the
 * headline printed. GetProbeVoltage takes the difference of two stored probe values.
 */
#include "driver/hvCoreClass.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/LoggerClass.h"

namespace {

// The headline: the "Main" scalars in the order they were first produced.
void PrintHeadline(const ResultSet& results) {
  // Holds pointers into results.Scalars, so the container must not change until printing is done.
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
  // operator[] inserts a missing name with the value 0, so an unknown probe counts as 0 V and the
  // method cannot be const.
  return ProbeValues["Probe: " + NProbeName] - ProbeValues["Probe: " + PProbeName];
}

MessageList hvCoreClass::RunSimulation(ResultSet& results, int verbosity) {
  MessageList messages;
  if (!Solver.initialised) return MessageListWithError("internal: the engine was not initialised");
  const int64_t N = Solver.Domain.GetNumberOfMeshElements();
  results.ResolveAutomaticSaving(N);
  if (verbosity >= 2) GlobalLogger.Print("mesh size = " + std::to_string(N) + " elements");
  // Both records are members and outlive a run; points left from an earlier one would otherwise
  // mix with the new ones.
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
  } else if (type == "light JV-curve") {
    messages.Merge(RunLightJVCurve(results, verbosity));
    // A curve over user-given voltages is not retried; its error stands.
    if (messages.hasError && !UserVtermSteps) {
      // One retry of the automatic curve from a lowered open-circuit guess; the first
      // attempt leaves no trace.
      if (verbosity >= 2) {
        messages.Print();
        GlobalLogger.Print("automatic light-JV failed, re-trying with different initialization");
      }
      // Without this the first attempt's error would still end the run below, even after a
      // successful retry.
      messages.Clear();
      results.Clear();
      JVRecord.ClearPoints();
      // Scaled from the engine's own guess, not the solver's current one: 0.70 V gives 0.665 V.
      Solver.VocGuess = 0.95 * VocGuess;
      messages.Merge(RunLightJVCurve(results, verbosity));
    }
  } else if (type == "dark JV-curve") {
    messages.Merge(RunDarkJVCurve(results, verbosity));
  } else if (type == "sunsVoc-curve") {
    messages.Merge(RunSunsVocCurve(results, verbosity));
  } else if (type == "Rs-curve" || type == "Rs-MPP") {
    // The methods divide voltage steps of microvolts by steps of the current: their solves end
    // at the tight tolerance, and only theirs.
    Solver.PreciseSolves = true;
    messages.Merge(type == "Rs-curve" ? RunRsCurve(results, verbosity) : RunRsMPP(results, verbosity));
    // Reached after a failed procedure too, since errors come back as messages; an early return
    // above would leave the tight tolerance on.
    Solver.PreciseSolves = false;
  } else if (type == "QE-curve" || type == "skin QE-curve") {
    messages.Merge(RunQECurve(results, verbosity));
  } else if (type == "Tc light JV") {
    messages.Merge(RunTcLightJV(results, verbosity));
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

  // The "Secondary" group keeps this scalar out of the printed headline.
  SetScalarResult(results.Scalars.Scalar("MeshSize"), static_cast<double>(N), "", "Secondary",
                  "number of elements of numerical mesh");
  if (verbosity >= 2) PrintHeadline(results);
  return messages;
}
