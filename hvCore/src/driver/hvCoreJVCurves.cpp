// The engine's current-voltage curves: the dark curve, stepped in internal voltage until the
// dark current density reaches 100 mA/cm2 (or over user terminal voltages), and the light
// curve, over user terminal voltages with open circuit, short circuit and maximum power point
// estimated from the points, or automatic from the open-circuit, maximum-power and
// short-circuit searches. Both end with the terminal results and the two-diode fit.
// Voltages in V, current densities in A/cm2 (negative where the cell delivers power),
// powers in W/cm2; results in mA/cm2, mW/cm2 and %.
#include <algorithm>
#include <cmath>
#include <string>

#include "driver/hvCoreClass.h"
#include "driver/hvCoreCurves.h"
#include "electrical/ESolverClass.h"
#include "foundation/LoggerClass.h"
#include "results/ResultTable.h"

namespace {

// The unit is appended without a space, so the caller's text has to begin with one.
std::string StepLine(double Vterm, double Jterm, const char* unit) {
  return "Vterm = " + FormatNumber(Vterm) + " V, Jterm = " + FormatNumber(1000.0 * Jterm) + unit;
}

// A point the Newton drive only judged poor is no point of a curve.
MessageList PoorConvergenceAsError(const MessageList& solve, double V) {
  // rfind with start position 0 matches only at the beginning of the warning, which makes it a
  // prefix test; the rest of the warning may carry details and is quoted in the error.
  for (const std::string& warning : solve.warnings)
    if (warning.rfind(ElectricalTexts::kPoorConvergence, 0) == 0)
      return MessageListWithError("the electrical solver did not converge at the internal voltage '" +
                                  FormatNumber(V) + " V' of the curve (" + warning + "); no result is written");
  return {};
}

}  // namespace

// Solves one internal voltage and adds it to JVRecord. The convergence check sits between the two
// steps, so a poorly converged point never enters the record from which the fit and the terminal
// results are made.
MessageList hvCoreClass::SolveCurvePoint(double V, int verbosity, double& Vterm, double& Jterm) {
  MessageList messages = SolveElectricalPoint(V, verbosity);
  if (messages.hasError) return messages;
  messages.Merge(PoorConvergenceAsError(messages, V));
  if (messages.hasError) return messages;
  messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Add, Vterm, Jterm));
  return messages;
}

// Common start of the dark and the light curve. The empty list is refused before the first solve,
// and Jgen is read only after that solve has succeeded.
MessageList hvCoreClass::StartJVCurve(int verbosity) {
  if (UserVtermSteps && VtermSteps.empty())
    return MessageListWithError(EmptyVtermListText("Solver.JVCurve.VtermUser"));
  MessageList messages = Solver.Solve(verbosity, false, true);
  if (messages.hasError) return messages;
  Jgen = Solver.GetJgen();
  return messages;
}

// Each target is first searched with FindVterm, which leaves the solver at the point found;
// RecordSolvedPoint then reads that solver state, so the two calls cannot change places. The unit
// only affects the printed line.
MessageList hvCoreClass::StepUserVoltages(int verbosity, const char* unit) {
  MessageList messages;
  double Vterm = 0.0, Jterm = 0.0;
  for (const double target : VtermSteps) {
    messages.Merge(FindVterm(0, target));
    if (messages.hasError) return messages;
    messages.Merge(RecordSolvedPoint(JVRecord, RecordMode::Add, Vterm, Jterm));
    if (messages.hasError) return messages;
    if (verbosity > 1) GlobalLogger.Print(StepLine(Vterm, Jterm, unit));
  }
  return messages;
}

// Fills JVRecord either from the user's terminal voltages or by stepping the internal voltage
// upwards, then evaluates the record. The generation current is set to zero before any point is
// added.
MessageList hvCoreClass::RunDarkJVCurve(ResultSet& results, int verbosity) {
  MessageList messages = StartJVCurve(verbosity);
  if (messages.hasError) return messages;
  JVRecord.SetGenerationCurrent(0.0);
  if (verbosity > 1) GlobalLogger.Print("starting dark JV-curve ...");
  const double G = Solver.GetVocGuess();
  double Vterm = 0.0, Jterm = 0.0;
  if (UserVtermSteps) {
    messages.Merge(StepUserVoltages(verbosity, " mA/cm2"));
    if (messages.hasError) return messages;
  } else {
    // Without a bound a device that never conducts 100 mA/cm2 would step for ever; a cell
    // reaches it near 1.1 G.
    const double step = G / 5.0 / JVRecord.resolution, cap = 3.0 * G;
    for (int k = 0;; ++k) {
      // With G = 0.7 V and resolution 1 the points lie at 0.1, 0.24, 0.38 V and so on, and the
      // last one allowed under the cap of 2.1 V is 2.06 V (k = 14). Computing V from k avoids
      // summing up rounding errors.
      const double V = G / 7.0 + k * step;
      if (V > cap)
        return MessageListWithError(
            "dark JV-curve: the terminal current density did not reach 100 mA/cm2 up to an internal voltage of " +
            FormatNumber(cap) + " V; check the device or use user-defined Vterm steps");
      messages.Merge(SolveCurvePoint(V, verbosity - 2, Vterm, Jterm));
      if (messages.hasError) return messages;
      if (verbosity > 1) GlobalLogger.Print(StepLine(Vterm, Jterm, " mA/cm2"));
      // Tested after the point is recorded, so the curve includes the first point at or above the
      // limit of 0.1 A/cm2.
      if (1000.0 * Jterm >= 100.0) break;
    }
  }
  messages.Merge(JVRecord.WriteTerminalResults(results, false));
  if (messages.hasError) return messages;
  // The dark curve has no short-circuit current and no measured Voc, so the fit gets 0 and the
  // guess G in the places where the light curve passes Jsc and Voc.
  messages.Merge(JVRecord.FitJ02(results, 0.0, G));
  if (messages.hasError) return messages;
  if (verbosity > 1) GlobalLogger.Print("dark JV-curve finished");
  return messages;
}

MessageList hvCoreClass::RunLightJVCurve(ResultSet& results, int verbosity) {
  MessageList messages = StartJVCurve(verbosity);
  if (messages.hasError) return messages;
  JVRecord.SetGenerationCurrent(Jgen);
  // Jgen is known only after StartJVCurve; the check stands before either branch, so no search
  // runs without light.
  if (Jgen == 0.0) {
    messages.AddError("cannot solve light JV-curve for zero generation");
    return messages;
  }
  // Both branches hand Voc back through this variable and leave the short-circuit current in the
  // member Jsc; the fit at the end needs both.
  double Voc = 0.0;
  messages.Merge(UserVtermSteps ? LightCurveOverUserSteps(results, verbosity, Voc)
                                : AutomaticLightCurve(results, verbosity, Voc));
  if (messages.hasError) return messages;
  messages.Merge(JVRecord.WriteTerminalResults(results, false));
  if (messages.hasError) return messages;
  messages.Merge(JVRecord.FitJ02(results, Jsc, Voc));
  return messages;
}

MessageList hvCoreClass::LightCurveOverUserSteps(ResultSet& results, int verbosity, double& Voc) {
  MessageList messages;
  if (verbosity > 1) GlobalLogger.Print("starting light JV-curve ...");
  messages.Merge(StepUserVoltages(verbosity, " mA / cm2"));
  if (messages.hasError) return messages;
  // Voc is taken from the recorded points at zero current. An error here ends the curve, unlike
  // the estimates further down.
  messages.Merge(JVRecord.InternalVoltageForCurrent(0.0, Voc));
  if (messages.hasError) return messages;
  SetScalarResult(results.Scalars.Scalar("Voc"), Voc, "V", "Main", "open circiut voltage");
  if (verbosity > 0) GlobalLogger.Print("Voc = " + FormatNumber(Voc) + " V");

  // The estimates from the recorded points may fail; that leaves the curve and Voc.
  JVRecord.predictionSteps = 0;
  JVRecord.freshJscStart = false;
  // A list of its own keeps errors of the estimates out of the returned messages, where they would
  // stop the caller before the terminal results and the fit; a single warning replaces them at the
  // end.
  MessageList estimates;
  double V = Solver.GetVocGuess(), estimate = 0.0;
  bool limited = false;
  estimates.Merge(JVRecord.PredictShortCircuit(V, estimate, false, limited));
  Jsc = estimate;
  // Jsc divides in the fill factor, so it has to be positive before anything is derived from it.
  if (!estimates.hasError && Jsc > 0.0) {
    const double area = JVRecord.referenceArea;
    SetScalarResult(results.Scalars.Scalar("Jsc"), 1000.0 * Jsc, "mA/cm2", "Main", "short circuit current density");
    SetScalarResult(results.Scalars.Scalar("Isc"), area * Jsc, "A", "Secondary", "short circuit current");
    if (verbosity > 0) GlobalLogger.Print("Jsc = " + FormatNumber(1000.0 * Jsc) + " mA/cm2");
    double Vmpp = 0.0, Jmpp = 0.0;
    // V is used again, now as the starting voltage of the maximum power estimate.
    V = Voc;
    estimates.Merge(JVRecord.PredictMaxPowerTerminal(V, false, limited, Vmpp, Jmpp));
    if (!estimates.hasError) {
      // Jmpp is negative where the cell delivers power, hence the sign. Vmpp = 0.6 V and Jmpp =
      // -0.038 A/cm2 give P = 0.0228 W/cm2; with Voc = 0.7 V and Jsc = 0.04 A/cm2 the fill factor
      // is 81.4 %.
      const double P = -Vmpp * Jmpp;
      SetScalarResult(results.Scalars.Scalar("FF"), P / Voc / Jsc * 100.0, "%", "Main", "fill factor");
      // Without incident power there is no efficiency to divide out, and the power itself is
      // printed in its place.
      const double Pin = IncidentPower();
      if (Pin > 0.0) {
        SetScalarResult(results.Scalars.Scalar("eta"), P / Pin * 100.0, "%", "Main", "power conversion efficiency");
        if (verbosity > 0) GlobalLogger.Print("eta = " + FormatNumber(P / Pin * 100.0) + " %");
      } else if (verbosity > 0) {
        GlobalLogger.Print("Pmpp = " + FormatNumber(1000.0 * P) + " mW/cm2");
      }
      if (verbosity > 0) GlobalLogger.Print("FF = " + FormatNumber(results.Scalars.Find("FF")->value) + " %");
      ScalarTable& scalars = results.Scalars;
      SetScalarResult(scalars.Scalar("Vmpp"), Vmpp, "V", "Main", "maximum power point voltage");
      SetScalarResult(scalars.Scalar("Jmpp"), -1000.0 * Jmpp, "mA/cm2", "Main", "maximum power point current density");
      SetScalarResult(scalars.Scalar("Pmpp"), 1000.0 * P, "mW/cm2", "Main", "maximum power point power density");
      SetScalarResult(scalars.Scalar("Impp"), -Jmpp * area, "A", "Secondary", "maximum power point current");
      SetScalarResult(scalars.Scalar("Pwmpp"), P * area, "W", "Secondary", "maximum power point power");
    }
  }
  if (estimates.hasError) messages.AddWarning("could not reliably determine JV parameters for the user-defined Vterm steps");
  if (verbosity > 1) GlobalLogger.Print("light JV-curve finished");
  return messages;
}

MessageList hvCoreClass::AutomaticLightCurve(ResultSet& results, int verbosity, double& Voc) {
  MessageList messages;
  if (verbosity > 1) GlobalLogger.Print("starting automatic light JV-curve ...");
  messages.Merge(RunOCPoint(verbosity, results, Solver.GetVocGuess()));
  if (messages.hasError) return messages;
  // RunOCPoint leaves its Voc in the results, from where it is read back for the fill factor and
  // the caller's fit.
  messages.Merge(StoredScalar(results, "Voc", Voc));
  if (messages.hasError) return messages;

  // The results of the maximum power point stand apart from the running sequence.
  AdvanceResultIndex(3000);
  const double resolution = JVRecord.resolution;
  // The search runs with a whole resolution of at least 4: a setting of 2.7 becomes 4 here and 2
  // afterwards, while 6.5 becomes 6 in both places.
  JVRecord.resolution = std::trunc(std::max(4.0, resolution));
  messages.Merge(FindMPP(verbosity, results));
  // Set back before the error check, so that a failed search does not leave the raised resolution
  // behind.
  JVRecord.resolution = std::trunc(resolution);
  if (messages.hasError) return messages;
  double Vterm = 0.0, Jterm = 0.0;
  // Has to happen while the solver still stands at the maximum power point, before the
  // short-circuit search moves it. The loss resistance and the terminal results below both read
  // this record.
  messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::ResetOnly, Vterm, Jterm));
  if (messages.hasError) return messages;
  messages.Merge(Solver.WriteSinglePointResults(results));
  if (messages.hasError) return messages;
  WriteResistanceFromLosses(results);
  messages.Merge(OperatingPointRecord.WriteTerminalResults(results, false));
  if (messages.hasError) return messages;
  AdvanceResultIndex(-3000);

  JVRecord.predictionSteps = 0;
  JVRecord.freshJscStart = false;
  messages.Merge(RunJscPoint(verbosity, results));
  if (messages.hasError) return messages;

  // The exact short-circuit point: the internal point whose terminal voltage is 0, handed
  // over per domain area like a simulated current density.
  double Vi = 0.0, Ji = -Jsc;
  // At zero terminal voltage the internal voltage is the drop over Rseries, and the shunt and the
  // external diode draw current at that voltage. Jsc = 0.04 A/cm2 and Rseries = 0.5 Ohm cm2 give
  // Vi = 0.02 V; Rshunt = 1000 Ohm cm2 then adds 2e-5 A/cm2 to the magnitude of Ji.
  if (JVRecord.externalCircuitEnabled) {
    Vi = Jsc * JVRecord.Rseries;
    Ji = -Jsc - Vi / JVRecord.Rshunt - std::expm1(Vi / (JVRecord.diodeIdeality * JVRecord.Vt)) * JVRecord.diodeJ0;
  }
  const double Jsim = Ji * JVRecord.referenceArea / JVRecord.domainArea;
  // Appended directly and not through RecordSolvedPoint, because voltage and current are computed
  // here and are not the solver's present state.
  messages.Merge(JVRecord.AppendPoint(Vi, Jsim, Solver.Totals.DeltaNAverage, GetProbeVoltage(), ProbeValues));
  if (messages.hasError) return messages;

  double Pmpp = 0.0, JscStored = 0.0;
  messages.Merge(StoredScalars(results, {{"Pmpp", &Pmpp}, {"Jsc", &JscStored}}));
  if (messages.hasError) return messages;
  // Pmpp in mW/cm2 over V and mA/cm2 leaves a pure ratio: 22.8 / 0.7 / 40 is 81.4 %.
  const double FF = Pmpp / Voc / JscStored * 100.0;
  SetScalarResult(results.Scalars.Scalar("FF"), FF, "%", "Main", "fill factor");
  if (verbosity > 0) GlobalLogger.Print("FF = " + FormatNumber(FF) + " %");
  if (verbosity > 1) GlobalLogger.Print("automatic light JV-curve finished");
  return messages;
}
