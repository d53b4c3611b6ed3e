// The suns-Voc curve and the pseudo maximum power point. Each illumination level S gives a
// point of a pseudo current-voltage curve free of series resistance: voltage Voc(S), current
// density (S - 1) Jgen, Jgen the one-sun generation current density (A/cm2). Its maximum
// power point gives the pseudo fill factor pFF = Ppseudo / (Jgen pVoc), pVoc the one-sun Voc,
// and the pseudo efficiency peta = Ppseudo / Pin. The effective lifetime of a level is the
// average excess carrier density over the average recombination rate of its open-circuit
// solution.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "driver/hvCoreClass.h"
#include "foundation/LoggerClass.h"
#include "foundation/SplineClass.h"
#include "results/ResultTable.h"

namespace {

// The values reordered by the permutation.
std::vector<double> Permuted(const std::vector<double>& values, const std::vector<size_t>& order) {
  std::vector<double> sorted;
  sorted.reserve(order.size());
  for (const size_t k : order) sorted.push_back(values[k]);
  return sorted;
}

}  // namespace

CellJVClass hvCoreClass::MakePseudoRecord() const {
  CellJVClass pseudo = JVRecord;
  pseudo.domainArea = pseudo.referenceArea = 1.0;
  pseudo.Rseries = 0.0;
  pseudo.diodeJ0 = 0.0;
  pseudo.Rshunt = 1e10;
  pseudo.model.J02 = 0.0;
  pseudo.model.Rseries = 0.0;
  pseudo.model.Rshunt = 1e10;
  pseudo.pseudoJV = true;
  pseudo.contacted = IsContacted;
  pseudo.group = "pseudo-JV";
  return pseudo;
}

void hvCoreClass::SetSuns(double S) {
  Solver.GenerationScale = S;
  Solver.GenerationChanged = true;
}

double hvCoreClass::IncidentPower() const {
  return Solver.Illuminated ? Solver.Optics.GetIlluminationPower() : 0.0;
}

MessageList hvCoreClass::RunSunsVocCurve(ResultSet& results, int verbosity) {
  MessageList messages = Solver.Solve(verbosity, false, true);
  if (messages.hasError) return messages;
  const double J1 = Solver.GetJgen();
  Jgen = J1;
  JVRecord.SetGenerationCurrent(J1);
  CellJVClass pseudo = MakePseudoRecord();
  if (J1 == 0.0) {
    messages.AddError("cannot solve sunsVoc-curve for zero generation");
    return messages;
  }
  if (verbosity > 1) GlobalLogger.Print("starting sunsVoc-curve ...");
  std::vector<double> generation, lifetime, conductance, logSuns, levelVoc;
  for (const double S : SunsValues) {
    SetSuns(S);
    Jgen = S * J1;
    double Vg = 0.0;
    messages.Merge(pseudo.InternalVoltageForCurrent((S - 1.0) * J1, Vg));
    if (messages.hasError) return messages;
    JVRecord.ClearPoints();
    JVRecord.VocGuess = Vg;
    JVRecord.SetGenerationCurrent(S * J1);
    messages.Merge(FindVoc(verbosity - 2, Vg));
    if (messages.hasError) return messages;
    const double Voc = JVRecord.points.back().Vterm;
    const LossBreakdownRecord& totals = Solver.Totals;
    messages.Merge(pseudo.AppendPoint(Voc, (S - 1.0) * J1, totals.DeltaNAverage, GetProbeVoltage(), ProbeValues));
    if (messages.hasError) return messages;
    // A level given twice enters the one-sun interpolation once.
    if (S > 0.0 && std::find(logSuns.begin(), logSuns.end(), std::log(S)) == logSuns.end()) {
      logSuns.push_back(std::log(S));
      levelVoc.push_back(Voc);
    }
    generation.push_back(1000.0 * S * J1);
    lifetime.push_back(totals.RecombinationRateAverage > 0.0
                           ? 1000.0 * totals.DeltaNAverage / totals.RecombinationRateAverage
                           : 0.0);
    conductance.push_back(totals.ExcessSheetConductance);
    if (verbosity > 1) GlobalLogger.Print("suns = " + FormatNumber(S) + ", Voc = " + FormatNumber(Voc) + " V");
  }

  std::vector<size_t> order(SunsValues.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return SunsValues[a] < SunsValues[b]; });
  SunsValues = Permuted(SunsValues, order);
  const std::string group = "pseudo-JV";
  SetCurveResult(results.Curves.Curve("suns"), SunsValues, " ", group, "factor scaling illumination");
  SetCurveResult(results.Curves.Curve("Jgen"), Permuted(generation, order), "mA/cm2", group,
                 "generation current density");
  SetCurveResult(results.Curves.Curve("taueff"), Permuted(lifetime, order), "ms", group, "effective lifetime");
  SetCurveResult(results.Curves.Curve("deltaSsheet"), Permuted(conductance, order), "S", group,
                 "excess sheet conductance");

  messages.Merge(pseudo.WriteTerminalResults(results, false));
  if (messages.hasError) return messages;
  double V = 0.0, J = 0.0, Jshunted = 0.0;
  bool limited = false;
  messages.Merge(pseudo.PredictPseudoMaxPowerPoint(V, false, limited, J, Jshunted));
  if (messages.hasError) return messages;
  // The one-sun Voc read off the levels. Voc rises with the logarithm of the illumination
  // level, so it is interpolated over ln(suns): a straight line over the current density,
  // which is linear in the level, cuts the chord of that logarithm and reads Voc low by about
  // a millivolt between levels a factor 2 apart, a tenth of a percent in pFF.
  double pVoc = 0.0;
  SplineClass levels;
  messages.Merge(logSuns.size() >= 2 ? levels.InterpolateSpline(logSuns, levelVoc, 0.0, pVoc)
                                     : pseudo.InternalVoltageForCurrent(0.0, pVoc));
  if (messages.hasError) return messages;
  messages.Merge(WritePseudoFigures(results, verbosity, -V * J, J1, pVoc, V, J, "pseudo maximum power"));
  if (messages.hasError) return messages;
  if (verbosity > 1) GlobalLogger.Print("sunsVoc-curve finished");
  return messages;
}

MessageList hvCoreClass::WritePseudoFigures(ResultSet& results, int verbosity, double P, double J1, double pVoc,
                                            double V, double J, const std::string& what) {
  if (!(J1 > 0.0) || !(pVoc > 0.0) || !std::isfinite(P))
    return MessageListWithError("internal: the pseudo JV-curve gives no pseudo fill factor (pVoc '" +
                                FormatNumber(pVoc) + "' V, Jgen '" + FormatNumber(1000.0 * J1) + "' mA/cm2)");
  ScalarTable& scalars = results.Scalars;
  const double pFF = P / J1 / pVoc * 100.0;
  SetScalarResult(scalars.Scalar("pFF"), pFF, "%", "Main", "pseudo fill factor");
  if (verbosity > 0) GlobalLogger.Print("pFF = " + FormatNumber(pFF) + " %");
  const double Pin = IncidentPower();
  if (Pin > 0.0) {
    const double peta = P / Pin * 100.0;
    SetScalarResult(scalars.Scalar("peta"), peta, "%", "Main", "pseudo power conversion efficiency");
    if (verbosity > 0) GlobalLogger.Print("peta = " + FormatNumber(peta) + " %");
  }
  SetScalarResult(scalars.Scalar("pVmpp"), V, "V", "Secondary", what + " voltage");
  SetScalarResult(scalars.Scalar("pJmpp"), -1000.0 * J, "mA/cm2", "Secondary", what + " current density");
  return {};
}

MessageList hvCoreClass::FindPseudoMPP(ResultSet& results, int verbosity) {
  MessageList messages;
  CellJVClass pseudo = MakePseudoRecord();
  messages.Merge(RunOCPoint(verbosity, results, Solver.GetVocGuess()));
  if (messages.hasError) return messages;
  const double Voc1 = Solver.InternalVoltage;
  messages.Merge(pseudo.AppendPoint(Voc1, 0.0, Solver.Totals.DeltaNAverage, GetProbeVoltage(), ProbeValues));
  if (messages.hasError) return messages;

  const int cap = 2 * static_cast<int>(JVRecord.resolution + 15.0);
  int Nmax = static_cast<int>(JVRecord.resolution + 15.0);
  if (verbosity > 1) GlobalLogger.Print("starting pMPP finding (assuming pJsc = Jgen) ...");
  pseudo.resolution = 4.0;
  double Pold = -1.0, P = 0.0, V = 0.0, J = 0.0;
  for (int i = 0;; ++i) {
    // Limited steps do not count against the limit, up to twice the unlimited count.
    if (i >= Nmax) return MessageListWithError("pMPP finding failed (max. number of iterations reached)");
    // A power that only moves in its last digits has not fallen.
    if (i >= 4 && Pold <= P * (1.0 + 1e-9) && std::abs((P - Pold) / P) <= 0.0002) break;
    double Vnext = 0.0, Jpredicted = 0.0, Jc = 0.0;
    bool limited = false;
    messages.Merge(pseudo.PredictPseudoMaxPowerPoint(Vnext, true, limited, Jpredicted, Jc));
    if (messages.hasError) return messages;
    if (limited) Nmax = std::min(Nmax + 1, cap);
    const double B = Jc / Jgen + 1.0;
    SetSuns(B);
    JVRecord.ClearPoints();
    JVRecord.VocGuess = Vnext;
    JVRecord.SetGenerationCurrent(B * Jgen);
    messages.Merge(FindVoc(0, Vnext));
    if (messages.hasError) return messages;
    messages.Merge(pseudo.AddPoint(JVRecord.points.back().Vterm, Jc, Solver.Totals.DeltaNAverage, V, J,
                                   GetProbeVoltage(), ProbeValues));
    if (messages.hasError) return messages;
    Pold = P;
    P = -V * J;
    if (verbosity > 1)
      GlobalLogger.Print("iteration " + std::to_string(i + 1) + ": suns = " + FormatNumber(B) + ", Voc = " +
                         FormatNumber(V) + " V, pPower = " + FormatNumber(1000.0 * P) + " mW/cm2");
  }
  messages.Merge(WritePseudoFigures(results, verbosity, P, Jgen, Voc1, V, J, "pseudo maximum power point"));
  if (messages.hasError) return messages;
  if (verbosity > 1) GlobalLogger.Print("pMPP finding finished");
  return messages;
}
