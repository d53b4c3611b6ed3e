// The engine's terminal searches: a terminal current density (with the equation solver as
// fallback), a terminal voltage, short circuit, open circuit and the maximum power point.
// Every search drives the internal voltage of the electrical model; the external circuit
// enters only through the terminal values the JV record computes for each solved point.
// Current densities in A/cm2 with the terminal model's sign (generation makes Jterm
// negative), printed in mA/cm2; voltages in V; powers in W/cm2, printed in mW/cm2.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "driver/hvCoreClass.h"
#include "driver/hvCoreCurves.h"
#include "foundation/EquationSolverClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/SplineClass.h"
#include "results/ResultTable.h"

namespace {

void Log(int verbosity, int level, const std::string& text) {
  if (verbosity >= level) GlobalLogger.Print(text);
}

std::string MilliAmpere(double J) { return FormatNumber(J * 1000.0) + " mA/cm2"; }

std::string PointLine(int count, double Vterm, double Jterm) {
  return "iteration " + std::to_string(count) + ": Vterm = " + FormatNumber(Vterm) + " V, Jterm = " + MilliAmpere(Jterm);
}

// The smallest terminal current density and the largest delivered power -Vterm*Jterm of a
// record's points, NaN entries skipped.
double SmallestJterm(const CellJVClass& record) {
  double smallest = std::numeric_limits<double>::infinity();
  for (const CellJVPoint& point : record.points)
    if (!std::isnan(point.Jterm)) smallest = std::min(smallest, point.Jterm);
  return smallest;
}

// The terminal voltage of the open-circuit point: the JV record's last one, or the
// operating-point record's when a transient's fallback kept the JV record empty.
double OpenCircuitVoltage(const CellJVClass& curve, const CellJVClass& point) {
  if (!curve.points.empty()) return curve.points.back().Vterm;
  return point.points.empty() ? std::nan("") : point.points.back().Vterm;
}

// The farthest step towards a terminal current density T that lies beyond every stored
// point. The diode law of ideality 1 through the point nearest T,
//   J + Jgen = (Jn + Jgen) exp((V - Vn)/Vt),
// moves the internal voltage by Vt ln((T + Jgen)/(Jn + Jgen)). A cell of ideality 1 or more
// that collects at most Jgen needs at least that step, so it never overshoots. The record's
// own prediction fits J01 only within bounds around the estimate of the voltage guess: from a
// guess far from the target it returns the last point again, and the search stalls there.
double StepTowardsTargetCurrent(const CellJVClass& record, double target, double Jgen, double V) {
  if (record.points.empty()) return V;
  const bool allBelow = std::all_of(record.points.begin(), record.points.end(),
                                    [target](const CellJVPoint& point) { return point.Jterm < target; });
  const bool allAbove = std::all_of(record.points.begin(), record.points.end(),
                                    [target](const CellJVPoint& point) { return point.Jterm > target; });
  if (!allBelow && !allAbove) return V;
  const auto nearest = std::min_element(record.points.begin(), record.points.end(),
                                        [target](const CellJVPoint& a, const CellJVPoint& b) {
                                          return std::abs(a.Jterm - target) < std::abs(b.Jterm - target);
                                        });
  const double offset = std::max(Jgen, 0.0);
  const double from = nearest->Jterm + offset, to = target + offset;
  if (!(from > 0.0 && to > 0.0)) return V;
  const double reach = nearest->Vintern + record.Vt * std::log(to / from);
  if (!std::isfinite(reach)) return V;
  return allBelow ? std::max(V, reach) : std::min(V, reach);
}

// The secant step towards a terminal current density T in the logarithm of the diode's
// current, ln(J + Joff) over the internal voltage, through the two stored points nearest T in
// current. Near open circuit that logarithm is nearly a straight line, so the step lands
// within a fraction of a millivolt where the linear interpolation over J, bent by the
// exponential, missed by several. Joff is the short-circuit current density, the record's
// lowest current where that lies below T, else the generated current density given (0: none).
// False when no two points qualify or their chord does not rise.
bool LogSecantStepTowardsCurrent(const CellJVClass& record, double target, double& V, double generation = 0.0) {
  double lowest = std::numeric_limits<double>::infinity();
  for (const CellJVPoint& point : record.points) lowest = std::min(lowest, point.Jterm);
  const double offset = lowest < target ? -lowest : generation;
  if (!(target + offset > 0.0)) return false;
  const CellJVPoint *first = nullptr, *second = nullptr;
  for (const CellJVPoint& point : record.points) {
    if (!(point.Jterm + offset > 0.0)) continue;
    const double distance = std::abs(point.Jterm - target);
    if (first == nullptr || distance < std::abs(first->Jterm - target)) {
      second = first;
      first = &point;
    } else if (second == nullptr || distance < std::abs(second->Jterm - target)) {
      second = &point;
    }
  }
  if (second == nullptr || first->Vintern == second->Vintern) return false;
  const double y1 = std::log(first->Jterm + offset), y2 = std::log(second->Jterm + offset);
  const double slope = (y1 - y2) / (first->Vintern - second->Vintern);
  if (!(slope > 0.0) || !std::isfinite(slope)) return false;
  const double next = first->Vintern + (std::log(target + offset) - y1) / slope;
  if (!std::isfinite(next)) return false;
  V = next;
  return true;
}

// The open-circuit voltage the short-circuit search compares its points with. The record's
// interpolation at Jterm = 0 continues flat beyond its points: while none of them reaches
// open circuit it gives only the highest voltage stored, a lower bound, and the 1-D detailed
// cell's condition (last Vterm below 0.6 Voc) would drive the search far below 0.6 Voc. The
// two-diode model just fitted to the points, when it follows them, gives the voltage itself.
MessageList VocEstimateOf(CellJVClass& record, double& VocEstimate) {
  double fitted = 0.0;
  const bool useModel = record.model.R2 >= 0.98 &&
                        std::none_of(record.points.begin(), record.points.end(),
                                     [](const CellJVPoint& point) { return point.Jterm >= 0.0; }) &&
                        !record.points.empty() && !record.model.InternalVoltageAtCurrent(0.0, fitted).hasError &&
                        std::isfinite(fitted);
  MessageList messages = record.InternalVoltageForCurrent(0.0, VocEstimate);
  if (!messages.hasError && useModel) VocEstimate = std::max(VocEstimate, fitted);
  return messages;
}

double LargestPower(const CellJVClass& record) {
  double largest = -std::numeric_limits<double>::infinity();
  for (const CellJVPoint& point : record.points) {
    const double P = -point.Vterm * point.Jterm;
    if (!std::isnan(P)) largest = std::max(largest, P);
  }
  return largest;
}

// A record that holds points from a short-circuit search (below 0.7 VocGuess) and an
// open-circuit point (|Jterm| within 1e-3 Jgen): a model fitted to it spans the whole curve.
bool RecordSpansTheCurve(const CellJVClass& record, double Jgen) {
  const auto& points = record.points;
  return std::any_of(points.begin(), points.end(),
                     [&](const CellJVPoint& point) { return point.Vintern < 0.7 * record.VocGuess; }) &&
         std::any_of(points.begin(), points.end(),
                     [&](const CellJVPoint& point) { return std::abs(point.Jterm) <= 1e-3 * Jgen; });
}

// The curvature of the delivered power -V J of a two-diode model over the voltage at V, by
// central differences over h. False unless it bends downwards.
bool PowerCurvatureOf(TwoDiodeModel model, double V, double h, double& curvature) {
  double P[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < 3; ++k) {
    const double at = V + (k - 1) * h;
    double J = 0.0;
    if (model.CurrentAtVoltage(at, J).hasError) return false;
    P[k] = -at * J;
  }
  curvature = (P[0] - 2.0 * P[1] + P[2]) / (h * h);
  return curvature < 0.0 && std::isfinite(curvature);
}

}  // namespace

double JtermOfVinternCallback(double x, void* context, MessageList& messages) {
  auto* core = static_cast<hvCoreClass*>(context);
  double Jterm = 0.0, Vterm = 0.0;
  const MessageList solve = core->SolveAtVintern(x, Jterm, Vterm);
  messages.Merge(solve);
  return solve.hasError ? 0.0 : Jterm;
}

MessageList hvCoreClass::SolveElectricalPoint(double V, int32_t verbosity) {
  Solver.InternalVoltage = V;
  return Solver.Solve(verbosity, true, false);
}

MessageList hvCoreClass::PredictShortCircuitStep(double& V, double& estimate, bool& limited) {
  return JVRecord.PredictShortCircuit(V, estimate, true, limited);
}

MessageList hvCoreClass::SolveSearchPoint(int32_t verbosity, double V, double& Vterm, double& Jterm) {
  MessageList messages = SolveElectricalPoint(V, verbosity);
  if (messages.hasError) return messages;
  messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Add, Vterm, Jterm));
  return messages;
}

MessageList hvCoreClass::SolveAtVintern(double x, double& Jterm, double& Vterm) {
  MessageList messages = SolveElectricalPoint(x, FallbackSolveVerbosity);
  if (messages.hasError) return messages;
  // A detailed solve that had to rebuild its solver is repeated on the fresh one.
  bool& rebuild = Solver.DetailedSolver.DetailedModel.RebuildForced;
  if (Solver.ModelType == DeviceTypeCode::DetailedOneDimensional && rebuild) {
    rebuild = false;
    Solver.RebuildSolvers();
    messages.Merge(SolveElectricalPoint(x, FallbackSolveVerbosity));
    if (messages.hasError) return messages;
  }
  messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vterm, Jterm));
  if (messages.hasError) return messages;
  if (SolutionType != "transient") {
    double V = 0.0, J = 0.0;
    messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Add, V, J));
  }
  return messages;
}

MessageList hvCoreClass::FindJterm(int verbosity, double target, double V0) {
  MessageList messages;
  if (target < -Jgen) return MessageListWithError("Jterm cannot be smaller than the generated current density");
  if (target == 0.0 && Jgen == 0.0)
    return MessageListWithError("for zero generation, one can not solve for zero Jterm (= intrinsic conditions)");
  const double scale = std::max(std::abs(target), Jgen);
  double Jterm = 1e30, Vterm = 1.0, Vprev = -1.0, V = V0;
  int count = 0;
  FallbackUsed = false;
  // Points below the target from an earlier search give the short-circuit current density
  // the secant steps need; without them the steps keep to the record's interpolation, the
  // path that the curves and the figures derived from them were made with. A 1-D detailed
  // solve ends at the rounding floor, whatever the path to it: there the generated current
  // stands in for the short-circuit current, which near open circuit leaves the logarithm
  // nearly straight. The other models' solves differ with their paths by parts in 1e7 to 1e5
  // of the current, which figures formed from differences of currents (the series
  // resistances, the temperature coefficients) magnify.
  const bool shortCircuitKnown = std::any_of(JVRecord.points.begin(), JVRecord.points.end(),
                                             [target](const CellJVPoint& point) { return point.Jterm < target; });
  const bool detailed = Solver.ModelType == DeviceTypeCode::DetailedOneDimensional;
  for (;;) {
    // The change of Vterm is taken relative to Vterm itself, sign included.
    const bool mayStop = std::abs((Jterm - target) / scale) <= 1e-4 || std::abs(Vprev - Vterm) / Vterm <= 1e-6 ||
                         messages.hasError || count == 20;
    if (mayStop && count >= 3) break;
    Vprev = Vterm;
    ++count;
    MessageList step = SolveSearchPoint(verbosity - 2, V, Vterm, Jterm);
    if (!step.hasError && !((shortCircuitKnown || detailed) &&
                            LogSecantStepTowardsCurrent(JVRecord, target, V, detailed ? Jgen : 0.0))) {
      step.Merge(JVRecord.InternalVoltageForCurrent(target, V));
      if (!step.hasError) V = StepTowardsTargetCurrent(JVRecord, target, Jgen, V);
    }
    messages.Merge(step);
    if (step.hasError) {
      if (count == 1) return messages;
      FallbackUsed = true;
      continue;
    }
    Log(verbosity, 2, PointLine(count, Vterm, Jterm));
  }
  if (std::abs((Jterm - target) / scale) > 1e-4 || count == 20) FallbackUsed = true;
  if (!FallbackUsed) return messages;

  Log(verbosity, 2, "Jterm finding failed, trying different algorithm ...");
  JVRecord.ClearPoints();
  messages.Clear();
  const double G = Solver.GetVocGuess();
  EquationSolverClass equation;
  equation.MaxIterations = 15;
  equation.SplineSteps = true;
  equation.WholeHistory = true;
  equation.AbsoluteStep = false;
  equation.InitialStep = 0.04;
  equation.MaxStep = 0.07 * G;
  equation.StepGrowth = 1.5;
  equation.ToleranceY = Jgen != 0.0 ? 1e-4 * Jgen : 1e-4 * std::abs(target);
  equation.ToleranceX = 1e-4 * G;
  equation.Verbose = verbosity >= 2;
  FallbackSolveVerbosity = 0;
  double x = 0.98 * V0;
  messages.Merge(equation.Solve(JtermOfVinternCallback, x, target, 0.1 * G, 5.0 * G, this));
  if (messages.hasError) return messages;
  // The solver stays at its last evaluation, whose terminal current the operating-point
  // record holds. Running out of iterations short of the target is a failure: Voc and the
  // points of the curves are defined by reaching it.
  const double reached = OperatingPointRecord.points.empty() ? std::nan("") : OperatingPointRecord.points.back().Jterm;
  if (!(std::abs(reached - target) <= equation.ToleranceY))
    messages.AddError("Jterm finding failed (max. number of iterations reached)");
  return messages;
}

MessageList hvCoreClass::FindVterm(int verbosity, double target) {
  MessageList messages;
  Log(verbosity, 2, "starting Vterm finding ...");
  double V = target;
  if (JVRecord.InternalVoltageForVoltage(target, V).hasError) V = target;
  std::vector<double> internal, terminal;
  double Vterm = target, Jterm = 0.0;
  int i = 0;
  while (!(i > 0 && (std::abs(Vterm - target) <= 3e-4 || i == 20))) {
    ++i;
    messages.Merge(SolveElectricalPoint(V, verbosity - 2));
    if (messages.hasError) return messages;
    messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vterm, Jterm));
    if (messages.hasError) return messages;
    internal.push_back(V);
    terminal.push_back(Vterm);
    Log(verbosity, 2, PointLine(i, Vterm, Jterm));
    if (i == 1) {
      V += target - Vterm;
    } else {
      SplineClass spline;
      messages.Merge(spline.InterpolateSpline(terminal, internal, target, V));
      if (messages.hasError) return messages;
    }
  }
  // The last point is a true point of the curve; it is kept, and the miss is said.
  if (std::abs(Vterm - target) > 3e-4)
    messages.AddWarning("Vterm finding did not converge within 20 iterations: Vterm = " + FormatNumber(Vterm) +
                        " V reached for the target " + FormatNumber(target) + " V");
  Log(verbosity, 2, "Vterm finding finished");
  return messages;
}

MessageList hvCoreClass::FindJsc(int verbosity) {
  MessageList messages;
  if (Jgen == 0.0) return MessageListWithError("cannot solve Jsc conditions for zero generation");
  Jsc = 0.0;
  int N = static_cast<int>(JVRecord.resolution + 25.0);
  Log(verbosity, 2, "starting Jsc finding ...");
  const double G = Solver.GetVocGuess();
  const bool detailed = Solver.ModelType == DeviceTypeCode::DetailedOneDimensional;
  double V = G, estimate = 0.0;
  bool limited = false;
  messages.Merge(PredictShortCircuitStep(V, estimate, limited));
  if (messages.hasError) return messages;
  Jsc = estimate;
  double VocEstimate = 0.0;
  messages.Merge(JVRecord.InternalVoltageForCurrent(0.0, VocEstimate));
  if (messages.hasError) return messages;

  int i = 0;
  double S = -1.0, Vterm = 1.0, Jterm = 1e10, f = 2e10, L = 1e10, E = 1e10, h = 0.001, g = 0.0;
  auto iterate = [&]() {
    const bool notConverged = std::abs((Jsc - S) / Jsc) > 3e-4 || (E - L) / (-L) > 0.001 ||
                              std::abs(Jterm - V / JVRecord.Rshunt + Jsc) / Jsc > h ||
                              (detailed && Vterm > 0.6 * VocEstimate);
    if (notConverged && f > Jterm && i != N && Vterm > 0.0 && V > 0.0) return true;
    return JVRecord.PointCount() < 4 || i < 3;
  };
  while (iterate()) {
    ++i;
    S = Jsc;
    f = Jterm;
    // On a coarse curve (resolution 1) a 1-D detailed cell still above 0.6 Voc takes the
    // largest step, G/15 from the point before (from the record's last point at the first),
    // towards just below that depth, where its predictions would step by about 20 mV along
    // the flat part of the curve. Finer curves keep those points.
    if (detailed && JVRecord.resolution <= 1.0 && Vterm > 0.6 * VocEstimate && !JVRecord.points.empty()) {
      const double last = i == 1 ? JVRecord.points.back().Vintern : g;
      const double largest = last - G / 15.0;
      V = std::clamp(V, largest, std::max(largest, 0.6 * VocEstimate - G / 100.0));
    }
    if (i >= 3) {
      // Each step lowers the internal voltage by at least G/100 and at most G/15.
      if (V < g - G / 15.0) V = g - G / 15.0;
      if (!(V < g - G / 100.0)) V = g - G / 100.0;
    }
    g = V;
    if (limited) ++N;
    messages.Merge(SolveElectricalPoint(V, verbosity - 2));
    if (messages.hasError) return messages;
    E = L;
    L = Solver.Totals.TerminalCurrent;
    messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Add, Vterm, Jterm));
    if (messages.hasError) return messages;
    messages.Merge(PredictShortCircuitStep(V, estimate, limited));
    if (messages.hasError) return messages;
    Jsc = std::max(estimate, -SmallestJterm(JVRecord));
    Log(verbosity, 2, PointLine(i, Vterm, Jterm) + ", Jsc = " + MilliAmpere(Jsc));
    if (i == 4) h = 0.02;
    messages.Merge(VocEstimateOf(JVRecord, VocEstimate));
    if (messages.hasError) return messages;
  }
  if (i == N) {
    messages.AddError("Jsc finding failed (max. number of iterations reached)");
    return messages;
  }
  if (std::abs(Jterm - V / JVRecord.effectiveShunt + Jsc) / Jsc > h)
    messages.AddWarning("possible Jsc inaccuracy detected (may have also affected derived results, e.g. FF)");
  Log(verbosity, 1, "Jsc = " + MilliAmpere(Jsc));
  Log(verbosity, 2, "Jsc finding finished");
  return messages;
}

MessageList hvCoreClass::SolveShortCircuit(int verbosity, double& JscSolved) {
  // Vterm = Vint + Jterm Rseries vanishes at Vint = Jsc Rseries; the predicted Jsc misses the
  // solved one by parts in 1e5 to 1e4, that part of the series drop in Vterm.
  const double Vi = JVRecord.externalCircuitEnabled ? Jsc * JVRecord.Rseries : 0.0;
  double Jterm = 0.0, Vterm = 0.0;
  MessageList messages = SolveAtVintern(Vi, Jterm, Vterm);
  if (messages.hasError) return messages;
  double slope = 0.0, nearest = std::numeric_limits<double>::infinity();
  for (const CellJVPoint& point : JVRecord.points) {
    const double distance = std::abs(point.Vterm - Vterm);
    if (point.Vterm != Vterm && distance < nearest) {
      nearest = distance;
      slope = (point.Jterm - Jterm) / (point.Vterm - Vterm);
    }
  }
  JscSolved = -(Jterm - Vterm * slope);
  Log(verbosity, 2, "short circuit solved: Vterm = " + FormatNumber(Vterm) + " V, Jsc = " + MilliAmpere(JscSolved));
  return messages;
}

MessageList hvCoreClass::RunJscPoint(int verbosity, ResultSet& results) {
  MessageList messages = FindJsc(verbosity);
  if (messages.hasError) return messages;
  SetScalarResult(results.Scalars.Scalar("Jsc"), Jsc * 1000.0, "mA/cm2", "Main", "short circuit current density");
  SetScalarResult(results.Scalars.Scalar("Isc"), Jsc * JVRecord.referenceArea, "A", "Secondary",
                  "short circuit current");
  return messages;
}

MessageList hvCoreClass::FindVoc(int verbosity, double x) {
  MessageList messages;
  if (Jgen == 0.0) return MessageListWithError("cannot solve open circuit for zero generation");
  if (!IsContacted) {
    messages.Merge(SolveElectricalPoint(x, verbosity - 1));
    if (messages.hasError) return messages;
    // The solve leaves the implied open-circuit voltage as the internal voltage.
    double Vterm = 0.0, Jterm = 0.0;
    messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Append, Vterm, Jterm));
    if (messages.hasError) return messages;
    Log(verbosity, 1, "iVoc = " + FormatNumber(Solver.InternalVoltage) + " V");
    return messages;
  }
  Log(verbosity, 2, "starting open circuit finding ...");
  messages.Merge(FindJterm(verbosity, 0.0, x));
  if (messages.hasError && FallbackUsed) {
    messages.Clear();
    JVRecord.ClearPoints();
    messages.Merge(FindJterm(verbosity, 0.0, 0.95 * x));
  }
  if (messages.hasError) return messages;
  Log(verbosity, 1, "Voc = " + FormatNumber(OpenCircuitVoltage(JVRecord, OperatingPointRecord)) + " V");
  Log(verbosity, 2, "open circuit finding finished");
  return messages;
}

MessageList hvCoreClass::RunOCPoint(int verbosity, ResultSet& results, double x) {
  MessageList messages = FindVoc(verbosity, x);
  if (messages.hasError) return messages;
  if (IsContacted)
    SetScalarResult(results.Scalars.Scalar("Voc"), OpenCircuitVoltage(JVRecord, OperatingPointRecord), "V", "Main",
                    "open circuit voltage");
  else
    SetScalarResult(results.Scalars.Scalar("iVoc"), Solver.InternalVoltage, "V", "Main",
                    "implied open circuit voltage, i.e. the average quasi Fermi potential split");
  return messages;
}

MessageList hvCoreClass::FindMPP(int verbosity, ResultSet& results) {
  MessageList messages;
  if (Jgen == 0.0) return MessageListWithError("cannot solve MPP for zero generation");
  int count = 0, N = 35;
  double P = 0.0, Pprev = -1.0, Vterm = 0.0, Jterm = 0.0;
  Log(verbosity, 2, "starting MPP finding ...");
  const auto solveAt = [&](double V) {
    MessageList solved = SolveSearchPoint(verbosity - 2, V, Vterm, Jterm);
    if (solved.hasError) return solved;
    P = -Jterm * Vterm;
    ++count;
    Log(verbosity, 2,
        "iteration " + std::to_string(count) + ": Vterm = " + FormatNumber(Vterm) + " V, Power = " +
            FormatNumber(P * 1000.0) + " mW/cm2");
    return solved;
  };
  // With points from short circuit to open circuit the record's model places the maximum
  // within a few mV: the search solves there and VocGuess/400 above, and steps to where the
  // slope of the power between the two vanishes under the model's curvature. The parabola
  // below then refines from three points near the maximum, where the predictions would
  // spline through points tens of mV apart and creep up on it. A prediction that the step
  // limit of the curve's resolution cut short is left to the predictions.
  bool spans = RecordSpansTheCurve(JVRecord, Jgen);
  double Vmodel = 0.0;
  if (spans) {
    bool limited = false;
    messages.Merge(JVRecord.PredictMaxPowerPoint(Vmodel, true, limited));
    if (messages.hasError) return messages;
    spans = !limited;
  }
  if (spans) {
    double curvature = 0.0;
    const double G = JVRecord.VocGuess, d = G / 400.0;
    const bool bends = PowerCurvatureOf(JVRecord.model, Vmodel, G / 200.0, curvature);
    messages.Merge(solveAt(Vmodel));
    if (messages.hasError) return messages;
    const double P1 = P;
    messages.Merge(solveAt(Vmodel + d));
    if (messages.hasError) return messages;
    if (bends) {
      messages.Merge(solveAt(std::clamp(Vmodel + 0.5 * d - (P - P1) / d / curvature, Vmodel - G / 40.0,
                                       Vmodel + G / 40.0)));
      if (messages.hasError) return messages;
    }
  }
  // The predictions close in on the maximum until two powers lie within 2e-3; the parabola
  // below takes over from there (with 2e-4 the predictions took one solve more, and still
  // stopped up to 2 mV short of the maximum, the power low by 1e-4).
  while (!spans) {
    const bool converged = std::abs((P - Pprev) / P) <= 2e-3 && count >= N - 31 && Pprev <= P;
    if (count == N) return MessageListWithError("MPP finding failed (max. number of iterations reached)");
    if (converged) break;
    Pprev = P;
    double V = 0.0;
    bool limited = false;
    messages.Merge(JVRecord.PredictMaxPowerPoint(V, true, limited));
    if (messages.hasError) return messages;
    if (limited && N < 50) ++N;
    messages.Merge(solveAt(V));
    if (messages.hasError) return messages;
  }
  // Near the maximum the power is a parabola over the voltage: solved at the vertex through
  // the best point and its nearest neighbours, the search ends once the vertex lies within
  // 0.1 mV of the best point (the power there is low by about 3e-7) and that point was solved
  // last (at most four solves).
  for (int refinement = 0; refinement < 4; ++refinement) {
    double V = 0.0, bestV = 0.0;
    if (!PowerVertex(JVRecord, V, bestV)) break;
    if (std::abs(V - bestV) <= 1e-4) {
      if (bestV == JVRecord.points.back().Vintern) break;
      V = bestV;
    }
    messages.Merge(solveAt(V));
    if (messages.hasError) return messages;
  }
  if (LargestPower(JVRecord) - 0.001 * P > P)
    return MessageListWithError("MPP finding algorithm failed, you may want to try user-defined Vterm steps");

  const double Pin = Solver.Illuminated ? Solver.Optics.GetIlluminationPower() : 0.0;
  if (Pin > 0.0) {
    const double eta = -Vterm * Jterm / Pin * 100.0;
    SetScalarResult(results.Scalars.Scalar("eta"), eta, "%", "Main", "power conversion efficiency");
    Log(verbosity, 1, "eta = " + FormatNumber(eta) + " %");
  } else {
    Log(verbosity, 1, "Pmpp = " + FormatNumber(P * 1000.0) + " mW/cm2");
  }
  const double area = JVRecord.referenceArea;
  ScalarTable& scalars = results.Scalars;
  SetScalarResult(scalars.Scalar("Vmpp"), Vterm, "V", "Main", "maximum power point voltage");
  SetScalarResult(scalars.Scalar("Jmpp"), -Jterm * 1000.0, "mA/cm2", "Main", "maximum power point current density");
  SetScalarResult(scalars.Scalar("Pmpp"), P * 1000.0, "mW/cm2", "Main", "maximum power point power density");
  SetScalarResult(scalars.Scalar("Impp"), -Jterm * area, "A", "Secondary", "maximum power point current");
  SetScalarResult(scalars.Scalar("Pwmpp"), P * area, "W", "Secondary", "maximum power point power");
  Log(verbosity, 2, "MPP finding finished");
  return messages;
}
