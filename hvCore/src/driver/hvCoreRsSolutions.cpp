// Series resistance of an illuminated, contacted device by the methods of measured cells,
// applied to simulated curves (R in Ohm cm2, V in V, J in A/cm2, Jmpp < 0):
//   double light: 0.5 % more light lowers the terminal current by dJ = 0.005 Jsc at equal
//     recombination current; R = (Vt - Vt2) / dJ;
//   suns-Voc against light JV: R = (Voc((Jsc + Jmpp)/Jsc suns) - Vmpp) / (-Jmpp);
//   light against dark JV: R = ((Vd1 - Vmpp) - (Jsc + Jmpp)(Vd2 - Voi)/Jsc) / (-Jmpp),
//     Vd1 and Vd2 the dark voltages at Jsc + Jmpp and at Jsc;
//   from losses: R = P / J^2 + Rseries, P the resistive power loss in the domain.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "driver/hvCoreClass.h"
#include "driver/hvCoreCurves.h"
#include "foundation/LoggerClass.h"
#include "foundation/NumericHelpers.h"
#include "foundation/SplineClass.h"
#include "results/ResultTable.h"

namespace {

const char* kRsLossDescription =
    "series resistance at MPP calculated from resistive power losses within the solution domain, plus external "
    "series resistance (if enabled)";

}  // namespace

MessageList hvCoreClass::StartRsSolution(const std::string& name, int verbosity) {
  if (!IsContacted)
    return MessageListWithError("can not solve " + std::string(name == "Rs-curve" ? "a " : "") + name +
                                " for a non-contacted device");
  SetSuns(1.0);
  MessageList messages = Solver.Solve(verbosity - 1, false, true);
  if (messages.hasError) return messages;
  Jgen = Solver.GetJgen();
  JVRecord.SetGenerationCurrent(Jgen);
  if (Jgen == 0.0) messages.AddError("cannot solve " + name + " for zero generation");
  return messages;
}

// The short-circuit search predicts Jsc from points above short circuit, to parts in 1e4 that
// move with the start voltage. Every method here divides a voltage difference by a current
// set through Jsc, so an error of Jsc returns in the resistance multiplied by the curve's
// slope dV/dJ over R: some 30 times at the maximum power point of a cell with 0.4 Ohm cm2.
MessageList hvCoreClass::RunSolvedJscPoint(int verbosity, ResultSet& results) {
  MessageList messages = RunJscPoint(verbosity, results);
  if (messages.hasError) return messages;
  messages.Merge(SolveShortCircuit(verbosity, Jsc));
  if (messages.hasError) return messages;
  SetScalarResult(results.Scalars.Scalar("Jsc"), Jsc * 1000.0, "mA/cm2", "Main", "short circuit current density");
  SetScalarResult(results.Scalars.Scalar("Isc"), Jsc * JVRecord.referenceArea, "A", "Secondary",
                  "short circuit current");
  return messages;
}

// A search stops within 1e-4 of Jgen of its target, and the record's points around it lie
// millivolts apart. The double-light method divides by a voltage step of Rs times 0.5 % of Jsc,
// a few microvolts on a cell of 0.02 Ohm cm2, which a linear interpolation over such points
// misses by its whole size (the curvature of the diode over a millivolt). Secant solves bring
// the current to within 1e-8 of the search's scale. The nearest point then goes to the target
// along the slope to a point at least 1e-6 of the scale away (between points nanovolts apart
// the slope would be the solves' rounding); where the search left no such point, a solve 10 uV
// away gives it.
MessageList hvCoreClass::SolveVoltageAtCurrent(double target, double V0, double CellJVPoint::*voltage, double& V) {
  MessageList messages = FindJterm(0, target, V0);
  if (messages.hasError) return messages;
  constexpr double probeStep = 1e-5;  // V
  const double scale = std::max(std::abs(target), Jgen), tolerance = 1e-8 * scale, apart = 1e-6 * scale;
  const CellJVPoint* nearest = nullptr;
  const CellJVPoint* partner = nullptr;
  const auto solve = [&](double Vi) {
    double Vterm = 0.0, Jterm = 0.0;
    messages.Merge(SolveSearchPoint(-2, Vi, Vterm, Jterm));
    return !messages.hasError;
  };
  for (int step = 0; step < 6; ++step) {
    NearestPointsToCurrent(JVRecord, target, 0.0, nearest, partner);
    if (nearest == nullptr) return MessageListWithError("internal: no solved point for the target current");
    if (std::abs(nearest->Jterm - target) <= tolerance) break;
    const double Vi = partner == nullptr ? nearest->Vintern + probeStep
                                         : nearest->Vintern + (target - nearest->Jterm) *
                                                                  (partner->Vintern - nearest->Vintern) /
                                                                  (partner->Jterm - nearest->Jterm);
    if (!std::isfinite(Vi) || Vi == nearest->Vintern) break;
    if (!solve(Vi)) return messages;
  }
  NearestPointsToCurrent(JVRecord, target, apart, nearest, partner);
  if (partner == nullptr && !solve(nearest->Vintern + probeStep)) return messages;
  V = VoltageAtCurrent(JVRecord, target, voltage, apart);
  return messages;
}

double hvCoreClass::LastTermVoltage() const { return JVRecord.points.empty() ? 0.0 : JVRecord.points.back().Vterm; }

double hvCoreClass::ResistanceFromLosses() const {
  const double J = Solver.Totals.TerminalCurrent;
  const double internal = J != 0.0 ? Solver.Totals.TotalResistiveLoss / (J * J) : 0.0;
  return internal + JVRecord.Rseries;
}

MessageList hvCoreClass::FindOpenCircuitAndMPP(ResultSet& results, int verbosity, double& Voi, double& Vmi,
                                               double& RsLossMPP) {
  MessageList messages = RunOCPoint(verbosity, results, Solver.GetVocGuess());
  if (messages.hasError) return messages;
  Voi = Solver.InternalVoltage;
  messages.Merge(FindMPP(verbosity, results));
  if (messages.hasError) return messages;
  Vmi = Solver.InternalVoltage;
  RsLossMPP = ResistanceFromLosses();
  return messages;
}

MessageList hvCoreClass::RunRsCurve(ResultSet& results, int verbosity) {
  MessageList messages;
  if (IsContacted && UserVtermSteps && VtermSteps.empty())
    return MessageListWithError(EmptyVtermListText("Solver.RsCurve.VtermUser"));
  messages.Merge(StartRsSolution("Rs-curve", verbosity));
  if (messages.hasError) return messages;
  if (verbosity > 1) GlobalLogger.Print("starting Rs-curve ...");
  double Voi = 0.0, Vmi = 0.0, RsLossMPP = 0.0;
  messages.Merge(FindOpenCircuitAndMPP(results, verbosity, Voi, Vmi, RsLossMPP));
  if (messages.hasError) return messages;
  JVRecord.predictionSteps = 0;
  JVRecord.freshJscStart = false;
  messages.Merge(RunSolvedJscPoint(verbosity, results));
  if (messages.hasError) return messages;

  std::vector<double> Vi;
  if (UserVtermSteps) {
    std::vector<double> terminal, internal;
    for (const CellJVPoint& point : JVRecord.points) {
      terminal.push_back(point.Vterm);
      internal.push_back(point.Vintern);
    }
    SplineClass spline;
    messages.Merge(spline.SplineValues(terminal, internal, VtermSteps, Vi));
    if (messages.hasError) return messages;
  } else {
    Vi = MakeGrid(0.95 * Vmi, 1.03 * Voi, RsCurveResolution, "lin");
  }

  JVRecord.ClearPoints();
  const double J1 = Jgen;
  Jgen = 1.005 * J1;
  JVRecord.SetGenerationCurrent(Jgen);
  std::vector<double> Vterm, JD, RsDLM, RsLoss;
  for (const double V : Vi) {
    SetSuns(1.0);
    messages.Merge(SolveElectricalPoint(V, verbosity - 2));
    if (messages.hasError) return messages;
    double Vt = 0.0, Jt = 0.0;
    messages.Merge(RecordSolvedPoint(OperatingPointRecord, RecordMode::Reset, Vt, Jt));
    if (messages.hasError) return messages;
    RsLoss.push_back(ResistanceFromLosses());
    Vterm.push_back(Vt);
    JD.push_back(1000.0 * (Jt + Jsc));
    SetSuns(1.005);
    const double target = Jt - 0.005 * Jsc;
    double Vt2 = 0.0;
    messages.Merge(SolveVoltageAtCurrent(target, V, &CellJVPoint::Vterm, Vt2));
    if (messages.hasError) return messages;
    const double R = (Vt - Vt2) / (0.005 * Jsc);
    RsDLM.push_back(R);
    if (verbosity > 1) GlobalLogger.Print("Vterm = " + FormatNumber(Vt) + " V, RsDLM = " + FormatNumber(R) + " Ohmcm2");
  }
  double RsDLMmpp = 0.0;
  SplineClass spline;
  messages.Merge(spline.InterpolateSpline(Vi, RsDLM, Vmi, RsDLMmpp));
  if (messages.hasError) return messages;

  SetScalarResult(results.Scalars.Scalar("RsDLM"), RsDLMmpp, "Ohmcm2", "Main",
                  "series resistance at MPP determined via the double-light-method");
  // A model that books no resistive loss (the detailed one books all transport along the
  // quasi-Fermi levels), without an external circuit, has no figure from losses, as in the
  // light curves: 0 Ohm cm2 would claim that its base has no resistance.
  if (RsLossMPP > 0.0)
    SetScalarResult(results.Scalars.Scalar("RsLoss"), RsLossMPP, "Ohmcm2", "Main", kRsLossDescription);
  CurveTable& curves = results.Curves;
  SetCurveResult(curves.Curve("Vterm"), Vterm, "V", "JV", "terminal voltage");
  SetCurveResult(curves.Curve("JD"), JD, "mA/cm2", "JV", "recombination current density (= Jsc + Jterm)");
  SetCurveResult(curves.Curve("Vintern"), Vi, "V", "JV",
                 "internal voltage, i.e. simulation domain voltage before external circuit elements");
  SetCurveResult(curves.Curve("RsDLM"), RsDLM, "Ohmcm2", "JV", "series resistance determined via the double-light-method");
  if (std::any_of(RsLoss.begin(), RsLoss.end(), [](double R) { return R > 0.0; }))
    SetCurveResult(curves.Curve("RsLoss"), RsLoss, "Ohmcm2", "JV",
                   "series resistance calculated from resistive power losses within the solution domain, plus "
                   "external series resistance (if enabled)");
  if (verbosity > 0) {
    GlobalLogger.Print("RsDLM @ MPP = " + FormatNumber(RsDLMmpp) + " Ohmcm2");
    if (RsLossMPP > 0.0) GlobalLogger.Print("RsLoss @ MPP = " + FormatNumber(RsLossMPP) + " Ohmcm2");
  }
  if (verbosity > 1) GlobalLogger.Print("Rs-curve finished");
  return messages;
}

MessageList hvCoreClass::RunRsMPP(ResultSet& results, int verbosity) {
  MessageList messages = StartRsSolution("Rs-MPP", verbosity);
  if (messages.hasError) return messages;
  auto log = [&](const std::string& text) {
    if (verbosity > 1) GlobalLogger.Print(text);
  };
  log("simulating Rs via double-light-method ...");
  double Voi = 0.0, Vmi = 0.0, RsLossMPP = 0.0;
  messages.Merge(FindOpenCircuitAndMPP(results, 0, Voi, Vmi, RsLossMPP));
  if (messages.hasError) return messages;
  const double Vmpp = LastTermVoltage(), Jmpp = JVRecord.points.back().Jterm;
  JVRecord.predictionSteps = 0;
  JVRecord.freshJscStart = false;
  messages.Merge(RunSolvedJscPoint(0, results));
  if (messages.hasError) return messages;
  const double J1 = Jgen;
  ScalarTable& scalars = results.Scalars;

  SetSuns(1.005);
  JVRecord.ClearPoints();
  Jgen = 1.005 * J1;
  JVRecord.SetGenerationCurrent(Jgen);
  double V2 = 0.0;
  messages.Merge(SolveVoltageAtCurrent(Jmpp - 0.005 * Jsc, Vmi, &CellJVPoint::Vterm, V2));
  if (messages.hasError) return messages;
  const double RsDLM = (Vmpp - V2) / (0.005 * Jsc);
  SetScalarResult(scalars.Scalar("RsDLM"), RsDLM, "Ohmcm2", "Main",
                  "series resistance at MPP determined via the double-light-method");
  log("RsDLM = " + FormatNumber(RsDLM) + " Ohmcm2");
  log("simulating Rs via suns-Voc light-JV difference ...");

  SetSuns((Jsc + Jmpp) / Jsc);
  JVRecord.ClearPoints();
  Jgen = (Jsc + Jmpp) * J1 / Jsc;
  JVRecord.SetGenerationCurrent(Jgen);
  double Vsv = 0.0;
  messages.Merge(SolveVoltageAtCurrent(0.0, Vmi, &CellJVPoint::Vintern, Vsv));
  if (messages.hasError) return messages;
  const double RsSunsVoc = (Vsv - Vmpp) / (-Jmpp);
  SetScalarResult(scalars.Scalar("RsSunsVocLightJV"), RsSunsVoc, "Ohmcm2", "Main",
                  "series resistance at MPP determined via the suns-Voc vs. light-JV difference");
  log("RsSunsVocLightJV = " + FormatNumber(RsSunsVoc) + " Ohmcm2");
  log("simulating Rs via dark-JV light-JV difference ...");

  SetSuns(0.0);
  JVRecord.ClearPoints();
  Jgen = 0.0;
  JVRecord.SetGenerationCurrent(0.0);
  double Vd1 = 0.0, Vd2 = 0.0;
  messages.Merge(SolveVoltageAtCurrent(Jsc + Jmpp, Vmi, &CellJVPoint::Vterm, Vd1));
  if (messages.hasError) return messages;
  messages.Merge(SolveVoltageAtCurrent(Jsc, Voi, &CellJVPoint::Vterm, Vd2));
  if (messages.hasError) return messages;
  const double RsDark = ((Vd1 - Vmpp) - (Jsc + Jmpp) * (Vd2 - Voi) / Jsc) / (-Jmpp);
  SetScalarResult(scalars.Scalar("RsLightJVDarkJV"), RsDark, "Ohmcm2", "Main",
                  "series resistance at MPP determined via the light vs. dark JV difference");
  log("RsLightJVDarkJV = " + FormatNumber(RsDark) + " Ohmcm2");
  // Without resistive losses and external circuit there is no figure from losses (above).
  if (RsLossMPP > 0.0) {
    SetScalarResult(scalars.Scalar("RsLoss"), RsLossMPP, "Ohmcm2", "Main", kRsLossDescription);
    log("RsLoss = " + FormatNumber(RsLossMPP) + " Ohmcm2");
  }
  return messages;
}
