// The engine's transient solution: a start state by an ordinary operating point, then time
// steps of the one-dimensional detailed model from t = 0 to the end time while the suns and
// the terminal condition (terminal current density, terminal voltage or open circuit) follow
// their curves over time. The time discretisation itself is the detailed model's; this
// procedure chooses each step and applies the terminal condition.
//
// Step control: the step grows by Inflation per step and stays below MaxChange times the
// model's dt_max, below MaxTimeStep, below MaxChange times the curve segment it lies in (a
// tenth of that for the first step in a new segment), and lands exactly on curve breakpoints,
// snapshot times and the end time. Past a curve's last point its value is held and it limits
// no step. Times in s, voltages in V, current densities in A/cm2 (printed and written in
// mA/cm2), carrier densities in cm-3, lifetimes written in ms.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "driver/hvCoreClass.h"
#include "foundation/EquationSolverClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/SplineClass.h"
#include "results/ResultTable.h"

namespace {

void Log(int verbosity, int level, const std::string& text) {
  if (verbosity >= level) GlobalLogger.Print(text);
}

std::string SnapshotName(double time) { return "t=" + FormatNumber(time) + "s"; }

std::string TerminalNotReachedText(double t) {
  return "terminal condition not reached within the iteration limit at t = " + FormatNumber(t) +
         " s; results near this time are approximate";
}

constexpr char kStoppedEarly[] =
    "convergence problem during time stepping: simulation stopped before reaching end time";

double WallClockSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// One curve of the run as knots; a curve of fewer than two points is constant and has no
// segments.
struct TimeCurve {
  std::vector<double> X, Y;
  size_t segment = 0;
  bool HasSegments() const { return X.size() >= 2; }
  // No segment is left once the time has reached the last point.
  bool PastEnd() const { return segment + 1 >= X.size(); }
  // Moves into the next segment when t has reached its start; true when it moved. The last
  // segment is never left.
  bool Advance(double t) {
    if (PastEnd() || t < X[segment + 1]) return false;
    while (!PastEnd() && t >= X[segment + 1]) ++segment;
    return true;
  }
  double Length() const { return X[segment + 1] - X[segment]; }
};

// The internal voltage at which the terminal current density reaches its target: absolute
// first steps in V, then inverse spline steps through every point evaluated.
EquationSolverClass CurrentSearch(double initialStep, int maxIterations, double toleranceX, double toleranceY,
                                  double maxStep) {
  EquationSolverClass search;
  search.SplineSteps = true;
  search.WholeHistory = true;
  search.Verbose = false;
  search.AbsoluteStep = true;
  search.InitialStep = initialStep;
  search.StepGrowth = 1.5;
  search.MaxIterations = maxIterations;
  search.ToleranceX = toleranceX;
  search.ToleranceY = toleranceY;
  search.MaxStep = maxStep;
  return search;
}

}  // namespace

std::vector<double> NormalisedSnapshotTimes(const std::vector<double>& times) {
  std::vector<double> sorted;
  for (double t : times)
    if (t > 0.0) sorted.push_back(t);
  std::sort(sorted.begin(), sorted.end());
  std::vector<double> kept;
  for (double t : sorted)
    if (kept.empty() || (t != kept.back() && SnapshotName(t) != SnapshotName(kept.back()))) kept.push_back(t);
  return kept;
}

struct hvCoreClass::TransientRun {
  double t = 0.0;        // time of the last accepted state
  double K = 0.0;        // length of the last step
  double L = 0.0;        // next target: a snapshot time or the end time
  double endTime = 0.0;
  size_t snapshotPosition = 0;
  TimeCurve terminal, generation;
  bool terminalApplies = false;
  std::vector<double> time, deltaSsheet, taueff, suns, lumi;
  bool lumiEveryState = true;
  std::vector<std::string> snapshotNames;
  ResultSet snapshot;
  bool snapshotsOn = true;
  double lastProgress = 0.0, progressInterval = 0.1;
  bool terminalWarned = false;
  bool stoppedEarly = false;
  // The last accepted state, put back when a step fails after the first.
  CellJVClass keptRecord;
  double keptSuns = 1.0;
  double keptVoltage = 0.0;
  LossBreakdownRecord keptTotals;
  DetailedESolverClass::KeptSolution keptSolution;
  int verbosity = 0;
};

double hvCoreClass::TransientTimeConstant() { return Solver.DetailedSolver.DetailedModel.MaxTimeStep; }

MessageList hvCoreClass::StoreSnapshotScalars(ResultSet& results, const ResultSet& snapshot, double time) {
  auto target = results.PerPointTables();
  const auto source = snapshot.PerPointTables();
  for (size_t k = 0; k < target.size(); ++k)
    for (const auto& [name, entry] : source[k].table)
      target[k].table.Scalar(name).AddTimePoint(entry.value, time, entry.Unit, entry.Group, entry.Description);
  return {};
}

MessageList hvCoreClass::RecordTransientState(TransientRun& run, ResultSet& results, double T) {
  const LossBreakdownRecord& totals = Solver.Totals;
  run.time.push_back(T);
  run.deltaSsheet.push_back(totals.ExcessSheetConductance);
  run.taueff.push_back(1000.0 * totals.DeltaNAverage / totals.RecombinationRateAverage);
  run.suns.push_back(Solver.GenerationScale);
  if (Solver.ComputeLuminescence) {
    // The optics compute no luminescence of their own in this build: an intensity counts
    // only where another producer stored one, and a state without one ends the curve.
    if (const ScalarResult* intensity = results.Scalars.Find("LumiIntensity"))
      run.lumi.push_back(intensity->value);
    else
      run.lumiEveryState = false;
  }
  // The state the run returns to when a later step fails.
  run.keptRecord = OperatingPointRecord;
  run.keptSuns = Solver.GenerationScale;
  run.keptVoltage = Solver.InternalVoltage;
  run.keptTotals = Solver.Totals;
  if (Solver.DetailedSolver.DetailedModel.Transient) return Solver.DetailedSolver.KeepSolution(run.keptSolution);
  return {};
}

MessageList hvCoreClass::SolveTransientVoltage(TransientRun& run, double target, double P, bool first,
                                             int verbosity) {
  MessageList messages;
  const int limit = first ? 500 : 20;
  const std::vector<double> Vterms = JVRecord.GetVtermCurve();
  double lastVterm = Vterms.empty() ? 0.0 : Vterms.back();
  double V = Solver.InternalVoltage;
  std::vector<double> terminal, internal;
  for (int k = 0; k == 0 || (std::abs(lastVterm - target) > 1e-5 && k < limit); ++k) {
    if (k == 1) {
      V = V + 0.5 * (target - lastVterm);
    } else if (k > 1) {
      // The pairs in ascending terminal voltage, each terminal voltage once.
      std::vector<std::pair<double, double>> pairs;
      for (size_t i = 0; i < terminal.size(); ++i) pairs.emplace_back(terminal[i], internal[i]);
      std::sort(pairs.begin(), pairs.end());
      pairs.erase(std::unique(pairs.begin(), pairs.end(), [](auto& a, auto& b) { return a.first == b.first; }),
                  pairs.end());
      std::vector<double> x, y;
      for (const auto& [Vt, Vi] : pairs) {
        x.push_back(Vt);
        y.push_back(Vi);
      }
      SplineClass line;
      const MessageList interpolation = line.InterpolateLinear(x, y, target, V);
      if (interpolation.hasError)
        return MessageListWithError(
            "convergence problem during time stepping, related to an enabled external circuit; try disabling "
            "external circuit");
    }
    messages.Merge(SolveElectricalPoint(V, 0));
    if (messages.hasError) return messages;
    double Jterm = 0.0;
    messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, lastVterm, Jterm));
    if (messages.hasError) return messages;
    terminal.push_back(lastVterm);
    internal.push_back(V);
    Log(verbosity, 3,
        "iteration " + std::to_string(k) + ": Vterm = " + FormatNumber(lastVterm) +
            " V, Jterm = " + FormatNumber(1000.0 * Jterm) + " mA/cm2");
  }
  if (std::abs(lastVterm - target) > 1e-5 && !run.terminalWarned) {
    run.terminalWarned = true;
    messages.AddWarning(TerminalNotReachedText(P));
  }
  return messages;
}

MessageList hvCoreClass::SolveTransientTerminal(TransientRun& run, double P, double N, int verbosity) {
  MessageList messages;
  const bool first = P == N;
  double Vterm = 0.0, Jterm = 0.0;
  if (!IsContacted) {
    messages.Merge(SolveElectricalPoint(Solver.InternalVoltage, 0));
    if (messages.hasError) return messages;
    return RecordSolvedPoint(OperatingPointRecord, RecordMode::ResetOnly, Vterm, Jterm);
  }
  const double target = TransientTerminalCurve.EvaluateLinear(P);
  if (!TransientJtermControlled) {
    if (OperatingPointRecord.externalCircuitEnabled) return SolveTransientVoltage(run, target, P, first, verbosity);
    messages.Merge(SolveElectricalPoint(target, 0));
    if (messages.hasError) return messages;
    return RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vterm, Jterm);
  }

  const double G = Solver.GetVocGuess();
  FallbackSolveVerbosity = 0;
  EquationSolverClass search = CurrentSearch(0.001, first ? 500 : 15, 1e-4 * G, first ? 1e-7 : 1e-10,
                                             (first ? 0.02 : 0.07) * G);
  // Later steps refine through their last three points: where tiny steps make Jterm steep in
  // Vintern, a spline through every point, most of them clustered within picovolts, moved the
  // voltage by ever smaller steps and ran out of iterations 1e-10 A/cm2 short of the target.
  search.WholeHistory = first;
  double x = 1.0001 * Solver.InternalVoltage;
  const std::vector<CellJVPoint>& accepted = JVRecord.points;
  if (!first && accepted.size() >= 2 && run.time.size() >= 2) {
    // Later steps start from the internal voltage extrapolated along the last step, with a
    // first step of a fifth of the change expected: the search then brackets the target
    // within two or three solves instead of walking towards it in millivolts.
    const double lastStep = run.time.back() - run.time[run.time.size() - 2];
    const double change = (accepted.back().Vintern - accepted[accepted.size() - 2].Vintern) * N / lastStep;
    if (lastStep > 0.0 && std::isfinite(change)) {
      x = accepted.back().Vintern + change;
      search.InitialStep = std::clamp(0.2 * std::abs(change), 1e-7, 0.001);
    }
  }
  const double S = Solver.GenerationScale;
  if (first && S > 0.0 && TransientGenerationScaleStart == 0.0 && P >= TransientSteadyStateOnset) {
    // From the dark the first light step starts from the diode law at the new generation.
    const double Vt = OperatingPointRecord.Vt;
    const double J0 = Jgen / (std::exp(VocGuess / Vt) - 1.0);
    x = Vt * std::log((target + Jgen * S) / J0 + 1.0);
    // A rebuild asked for here is no sign of a failed step.
    DetailedFDClass& model = Solver.DetailedSolver.DetailedModel;
    const bool forced = model.RebuildForced;
    Solver.RebuildSolvers();
    model.RebuildForced = forced;
  }
  messages.Merge(search.Solve(JtermOfVinternCallback, x, target, -G, 5.0 * G, this));
  if (messages.hasError) return messages;
  if (OperatingPointRecord.points.empty()) return MessageListWithError("internal: the current search left no point");
  if (std::abs(OperatingPointRecord.points.back().Jterm - target) > search.ToleranceY && !run.terminalWarned) {
    run.terminalWarned = true;
    messages.AddWarning(TerminalNotReachedText(P));
  }
  return messages;
}

MessageList hvCoreClass::RefineTransientStart(ResultSet& snapshot) {
  MessageList messages;
  const std::string& type = OperatingPoint.OperatingPointType;
  if (!IsContacted || (type != "OC" && type != "Jterm")) return messages;
  if (OperatingPointRecord.points.empty()) return MessageListWithError("internal: the start state left no point");
  const double target = type == "OC" ? 0.0 : OperatingPoint.TargetJterm;
  const double reached = OperatingPointRecord.points.back().Jterm;
  const double tolerance = 1e-10;  // A/cm2, as the time steps hold the terminal current
  if (std::abs(reached - target) <= tolerance) return messages;
  // The operating-point search stops at 1e-4 of Jgen; a state that far off relaxes by as
  // much once the first step holds the terminal current exactly, so the start state is met as
  // closely as the steps meet theirs. The solve stays a steady-state one.
  const double G = Solver.GetVocGuess();
  FallbackSolveVerbosity = 0;
  EquationSolverClass search = CurrentSearch(1e-5, 20, 1e-9, tolerance, 0.02 * G);
  double x = Solver.InternalVoltage;
  messages.Merge(search.Solve(JtermOfVinternCallback, x, target, -G, 5.0 * G, this));
  if (messages.hasError) return messages;
  double Vterm = 0.0, Jterm = 0.0;
  messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vterm, Jterm));
  if (messages.hasError) return messages;
  // The start state's results are those of the refined state.
  messages.Merge(OperatingPointRecord.WritePointResults(snapshot));
  if (messages.hasError) return messages;
  messages.Merge(Solver.WriteSinglePointResults(snapshot));
  return messages;
}

MessageList hvCoreClass::StoreTransientSnapshot(TransientRun& run, ResultSet& results, double T) {
  MessageList messages;
  run.snapshot.Clear();
  run.snapshot.SetPathPrefix(SnapshotName(T) + "/");
  run.snapshotNames.push_back(SnapshotName(T));
  messages.Merge(OperatingPointRecord.WritePointResults(run.snapshot));
  if (messages.hasError) return messages;
  messages.Merge(Solver.WriteSinglePointResults(run.snapshot));
  if (messages.hasError) return messages;
  messages.Merge(StoreSnapshotScalars(results, run.snapshot, T));
  return messages;
}

MessageList hvCoreClass::TransientStep(TransientRun& run, ResultSet& results, int verbosity, bool& stop) {
  MessageList messages;
  const double tau = TransientTimeConstant();
  if (std::isnan(tau) || tau <= 0.0) return MessageListWithError("convergence error during transient solving");
  const double change = TransientMaxChange;
  run.K = std::min(run.K * TransientInflation, tau * change);
  double N = std::min(run.K, TransientMaxTimeStep);
  DetailedFDClass& model = Solver.DetailedSolver.DetailedModel;
  model.SteadyStateEHTransport = run.t >= TransientSteadyStateOnset;
  model.Theta = TransientTheta;

  TimeCurve& T = run.terminal;
  if (run.terminalApplies && !T.PastEnd()) {
    if (T.Advance(run.t) && !T.PastEnd()) N = std::min(N, T.Length() * change / 10.0);
    if (!T.PastEnd() && T.Y[T.segment] != T.Y[T.segment + 1]) N = std::min(N, T.Length() * change);
  }
  TimeCurve& G = run.generation;
  if (G.HasSegments() && !G.PastEnd()) {
    if (G.Advance(run.t) && !G.PastEnd()) N = std::min(N, G.Length() * change / 10.0);
    if (!G.PastEnd() && G.Y[G.segment] != G.Y[G.segment + 1]) {
      // Suns change by at most MaxChange (plus 0.01 suns) per step.
      const double S = Solver.GenerationScale;
      const bool rising = G.Y[G.segment] < G.Y[G.segment + 1];
      const double goal = rising ? (S + 0.01) * (1.0 + change) : (S - 0.01) * (1.0 - change);
      SplineClass line;
      double reached = 0.0;
      messages.Merge(line.InterpolateLinear({G.Y[G.segment], G.Y[G.segment + 1]}, {G.X[G.segment], G.X[G.segment + 1]},
                                            goal, reached));
      if (messages.hasError) return messages;
      if (reached > run.t) N = std::min(N, reached - run.t);
      N = std::min(N, G.Length() * change);
    }
  }

  double O = run.t + N;
  bool landed = false;
  const auto land = [&](double at) {
    if (O > at) {
      N = at - run.t;
      O = at;
      landed = true;
    }
  };
  if (run.terminalApplies && !T.PastEnd()) land(T.X[T.segment + 1]);
  if (G.HasSegments() && !G.PastEnd()) land(G.X[G.segment + 1]);
  land(run.L);
  double P = 0.0;
  if (O > run.endTime) {
    N = run.endTime - run.t;
    P = run.endTime;
  } else {
    P = landed ? O : run.t + N;
  }
  model.TimeStep = N;

  if (verbosity > 1) {
    const double now = WallClockSeconds();
    if (now - run.lastProgress > run.progressInterval) {
      run.lastProgress = now;
      run.progressInterval = std::min(run.progressInterval * 1.1, 4.0);
      std::cout << "time integration running, t = " << P << " s (current deltat = " << N << " s)" << std::endl;
    }
  }

  Solver.GenerationScale = TransientGenerationScale.EvaluateLinear(P);
  Solver.GenerationChanged = true;
  model.RebuildForced = false;
  messages.Merge(SolveTransientTerminal(run, P, N, verbosity));
  if (messages.hasError) return messages;

  if (model.RebuildForced) {
    if (P == N) return MessageListWithError("convergence problem while starting time stepping");
    messages.Clear();
    messages.AddWarning(kStoppedEarly);
    TransientTimeSpan = run.endTime = P;
    run.stoppedEarly = stop = true;
    return messages;
  }
  messages.Merge(Solver.DetailedSolver.AdvanceTransient());
  if (messages.hasError) return messages;
  double Vterm = 0.0, Jterm = 0.0;
  messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Append, Vterm, Jterm));
  if (messages.hasError) return messages;
  messages.Merge(RecordTransientState(run, results, P));
  if (messages.hasError) return messages;

  if (P == run.L || P == run.endTime) {
    if (run.snapshotsOn) {
      messages.Merge(StoreTransientSnapshot(run, results, P));
      if (messages.hasError) return messages;
    }
    run.L = run.endTime;
    if (P < run.endTime && run.snapshotPosition < TransientSnapshotTimes.size())
      run.L = TransientSnapshotTimes[run.snapshotPosition];
    ++run.snapshotPosition;
  }
  run.K = N;
  run.t = P;
  stop = P >= run.endTime;
  return messages;
}

MessageList hvCoreClass::WriteTransientResults(TransientRun& run, ResultSet& results) {
  MessageList messages;
  const std::string group = "transient";
  CurveTable& curves = results.Curves;
  SetCurveResult(curves.Curve("time"), run.time, "s", group, "time");
  if (IsContacted)
    SetCurveResult(curves.Curve("Vterm"), JVRecord.GetVtermCurve(), "V", group, "terminal voltage");
  else
    SetCurveResult(curves.Curve("QFPsplit_avg"), JVRecord.GetVtermCurve(), "V", group,
                   "average quasi-Fermi potential split in the bulk material");
  std::vector<double> J = JVRecord.GetJtermCurve();
  for (double& value : J) value *= 1000.0;
  SetCurveResult(curves.Curve("Jterm"), J, "mA/cm2", group, "terminal current density");
  if (run.generation.HasSegments())
    SetCurveResult(curves.Curve("generationScale"), run.suns, " ", group, "generation scale factor as defined by user");
  SetCurveResult(curves.Curve("deltanAvg"), JVRecord.GetDeltanAvgCurve(), "cm-3", group,
                 "average excess carrier density");
  SetCurveResult(curves.Curve("taueff"), run.taueff, "ms", group, "effective lifetime");
  SetCurveResult(curves.Curve("deltaSsheet"), run.deltaSsheet, "S", group, "excess sheet conductance");
  if (Solver.ComputeLuminescence && run.lumiEveryState)
    SetCurveResult(curves.Curve("LumiIntensity"), run.lumi, "s-1cm-2", group, "detected luminescence intensity");
  messages.Merge(OperatingPointRecord.WritePointResults(results));
  if (messages.hasError) return messages;
  messages.Merge(Solver.WriteSinglePointResults(results));
  if (messages.hasError) return messages;
  if (run.snapshotsOn) results.snapshotNames = run.snapshotNames;
  return messages;
}

MessageList hvCoreClass::RunTransient(ResultSet& results, int verbosity) {
  MessageList messages;
  const int32_t type = Solver.ModelType;
  if (type == DeviceTypeCode::SemiconductorSkin)
    return MessageListWithError(
        "transient simulations are only supported within the 1D detailed solver for a semiconductor device");
  if (type != DeviceTypeCode::DetailedOneDimensional)
    return MessageListWithError("the qn-bulk solver currently does not support transient simulations");
  TransientSnapshotTimes = NormalisedSnapshotTimes(TransientSnapshotTimes);

  TransientRun run;
  run.verbosity = verbosity;
  run.endTime = TransientTimeSpan;
  run.snapshot = results;
  Log(verbosity, 2, "finding start conditions for transient solver ...");
  results.isTransient = true;
  results.isSnapshot = true;
  if (!results.pathPrefix.empty()) {
    run.snapshotsOn = false;
    results.isSnapshot = false;
    run.snapshot.saveMaps = run.snapshot.saveSpatial = false;
    if (!TransientSnapshotTimes.empty()) messages.AddWarning("snapshots are not stored when also a sweep is defined");
  } else {
    run.snapshot.SetPathPrefix("t=0/");
    run.snapshotNames.push_back("t=0");
  }

  Solver.RebuildSolvers();
  Solver.GenerationScale = TransientGenerationScaleStart;
  Solver.GenerationChanged = true;
  messages.Merge(RunOperatingPoint(run.snapshot, verbosity - 1));
  if (messages.hasError) return messages;
  messages.Merge(RefineTransientStart(run.snapshot));
  if (messages.hasError) return messages;
  if (run.snapshotsOn) messages.Merge(StoreSnapshotScalars(results, run.snapshot, 0.0));
  JVRecord.ClearPoints();
  double Vterm = 0.0, Jterm = 0.0;
  messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Append, Vterm, Jterm));
  if (messages.hasError) return messages;
  messages.Merge(RecordTransientState(run, results, 0.0));
  if (messages.hasError) return messages;
  Log(verbosity, 2, "finding start conditions for transient solver finished");
  Log(verbosity, 2, "starting transient solver ...");

  // Jgen at one sun; the generation then returns to the start state's, so that the first
  // time level's balances belong to the state they are taken from.
  Solver.GenerationScale = 1.0;
  Solver.GenerationChanged = true;
  messages.Merge(Solver.Solve(0, false, true));
  if (messages.hasError) return messages;
  Jgen = Solver.GetJgen();
  Solver.GenerationScale = TransientGenerationScaleStart;
  Solver.GenerationChanged = true;
  messages.Merge(Solver.Solve(0, false, true));
  if (messages.hasError) return messages;
  DetailedFDClass& model = Solver.DetailedSolver.DetailedModel;
  model.SteadyStateEHTransport = TransientSteadyStateOnset <= 0.0;
  messages.Merge(Solver.DetailedSolver.StartTransient());
  if (messages.hasError) return messages;
  messages.Merge(Solver.DetailedSolver.KeepSolution(run.keptSolution));
  if (messages.hasError) return messages;

  run.L = TransientSnapshotTimes.empty() ? run.endTime : TransientSnapshotTimes.front();
  run.snapshotPosition = TransientSnapshotTimes.empty() ? 0 : 1;
  run.K = TransientMaxInitialTimeStep;
  run.t = 0.0;
  run.terminal.X = TransientTerminalCurve.GetX();
  run.terminal.Y = TransientTerminalCurve.GetY();
  run.terminalApplies = IsContacted && run.terminal.HasSegments();
  run.generation.X = TransientGenerationScale.GetX();
  run.generation.Y = TransientGenerationScale.GetY();

  bool stop = !(run.endTime > 0.0);
  while (!stop) {
    messages.Merge(TransientStep(run, results, verbosity, stop));
    if (messages.hasError) return messages;
  }
  if (run.stoppedEarly) {
    // Back to the last accepted state, so that the final results describe it.
    OperatingPointRecord = run.keptRecord;
    Solver.GenerationScale = run.keptSuns;
    messages.Merge(Solver.DetailedSolver.RestoreSolution(run.keptSolution));
    if (messages.hasError) return messages;
    Solver.DetailedSolver.ComputeLossBreakdown();
    Solver.Totals = run.keptTotals;
    Solver.InternalVoltage = run.keptVoltage;
  }
  messages.Merge(WriteTransientResults(run, results));
  if (messages.hasError) return messages;
  Log(verbosity, 2, "transient solver finished");
  return messages;
}
