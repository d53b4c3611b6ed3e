// The spectral response of the engine: at a held internal voltage, the change of the
// terminal current under added monochromatic light gives per wavelength the external and
// internal quantum efficiency and the collection efficiency.
//   Jc  = -(Jterm - Jsc_bias)            collected current density, A/cm2
//   CE  = Jc / Jmono                      Jmono: generation of the monochromatic light
//   EQE = Jc / (Pmono Arear / Afront)     Pmono: its incident photon current density
//   IQE = EQE / Text                      Text: the external transmittance at the wavelength
// A semiconductor skin, lit from its outer face at its skin-solver point, has no terminal:
// its Jterm is the part of its generation the skin collects for the bulk, -colleff G.
#include <string>
#include <vector>

#include "driver/hvCoreClass.h"
#include "driver/hvCoreCurves.h"
#include "foundation/LoggerClass.h"

namespace {

// A ratio whose denominator carries nothing is 0: no light, nothing collected.
double Ratio(double numerator, double denominator) { return denominator > 0.0 ? numerator / denominator : 0.0; }

// The current a semiconductor skin delivers to the bulk it stands for, with the sign of a
// terminal current under light: the collected part colleff G of its generation G, colleff
// being what its light and dark solves leave of it, (G - (Rlight - Rdark)) / G.
MessageList SkinDeliveredCurrent(const EOSolverClass& solver, double& J) {
  if (solver.SkinRecords.empty() || solver.SkinRecords.front().skin == nullptr)
    return MessageListWithError("internal: the semiconductor skin has no skin record");
  const SkinModelRecord& record = solver.SkinRecords.front();
  J = -record.colleff * record.skin->detailedMesh.SumNodeValues();
  return {};
}

}  // namespace

MessageList hvCoreClass::QEPointCurrent(double& J) {
  MessageList messages = RecordOperatingPoint();
  if (messages.hasError) return messages;
  if (Solver.ModelType == DeviceTypeCode::SemiconductorSkin) return SkinDeliveredCurrent(Solver, J);
  J = OperatingPointRecord.points.back().Jterm;
  return messages;
}

void hvCoreClass::SetMonochromaticLight(bool on, double wavelength, double intensity, bool biased) {
  Solver.Monochromatic = on;
  Solver.MonochromaticBiased = on && biased;
  Solver.MonochromaticWavelength = on ? wavelength : 0.0;
  Solver.MonochromaticIntensity = on ? intensity : 0.0;
  Solver.MonochromaticJph = QEConstantJgen;
}

MessageList hvCoreClass::RunQECurve(ResultSet& results, int verbosity) {
  MessageList messages;
  const std::vector<double>& grid = QEWavelengths;
  if (grid.empty() && (!QEConstantJgen || !QEBiased))
    return MessageListWithError(
        "the list 'Solver.QECurve.WavelengthUser' is empty; give at least one wavelength");
  ResultSet scratch;
  const double Jm0 = grid.empty() ? 0.0 : QEConstantJgen ? QEJgenMonochromatic : QEJphSpectrum.Evaluate(grid.front());

  double JscBias = 0.0;
  if (QEBiased) {
    SetMonochromaticLight(false, 0.0, 0.0, false);
    messages.Merge(RunOperatingPoint(results, verbosity));
    if (messages.hasError) return messages;
    // The held voltage: after the short-circuit search, which extrapolates Jsc from its solved
    // points and appends no exact point, the last one it solved, the nearest to short circuit;
    // otherwise the operating point's own. The point is solved once more from its converged
    // state: a solve started cold stops at a residual relative to its first one, the
    // monochromatic solves start warm and stop far tighter, and a reference current off by
    // 2e-4 of 40 mA/cm2 would read as a CE off by 1 % for 1 mA/cm2 of monochromatic light.
    const bool atJsc = OperatingPoint.OperatingPointType == "Jsc";
    if (atJsc && JVRecord.points.empty())
      return MessageListWithError("internal: the short-circuit search of the QE-curve left no point");
    if (!atJsc && OperatingPointRecord.points.empty())
      return MessageListWithError("internal: the QE-curve has no operating point");
    Solver.InternalVoltage = atJsc ? JVRecord.points.back().Vintern : OperatingPointRecord.points.back().Vintern;
    messages.Merge(Solver.Solve(0, true, false));
    if (messages.hasError) return messages;
    messages.Merge(QEPointCurrent(JscBias));
    if (messages.hasError) return messages;
  } else {
    // The bias light stays dark: the monochromatic light alone sets the operating point.
    Solver.GenerationScale = 0.0;
    Solver.GenerationChanged = true;
    SetMonochromaticLight(true, grid.front(), Jm0, false);
    messages.Merge(RunOperatingPoint(scratch, verbosity));
    if (messages.hasError) return messages;
    Jgen = 0.0;
  }
  if (OperatingPointRecord.points.empty()) return MessageListWithError("internal: the QE-curve has no operating point");
  const double Vop = OperatingPointRecord.points.back().Vintern;
  Jsc = JscBias;

  messages.Merge(Solver.WriteSinglePointResults(results));
  if (messages.hasError) return messages;
  Solver.InternalVoltage = Vop;

  if (verbosity > 1) GlobalLogger.Print("starting QE-curve ...");
  const std::string group = "spectral response";
  SetCurveResult(results.Curves.Curve("QEwavelength"), grid, "nm", group, "wavelength for spectral response results");

  const bool subcells = Solver.Domain.subcellSkinsUsed;
  const double areaRatio = Solver.Domain.GetMonochromaticIlluminatedArea() / Solver.Domain.GetIlluminatedArea();
  std::vector<double> EQE, IQE, CE;
  for (const double L : grid) {
    const double Jm = QEConstantJgen ? QEJgenMonochromatic : QEJphSpectrum.Evaluate(L);
    SetMonochromaticLight(true, L, Jm, QEBiased);
    messages.Merge(Solver.Solve(verbosity - 2, true, true));
    if (messages.hasError) return messages;

    double Jmono = 0.0;
    if (Solver.Illuminated) {
      const OSolverClass& optics = Solver.Optics;
      Jmono = (optics.jgMainCell + optics.jgSubcellFront + optics.jgSubcellRear) * Solver.ReferenceAreaFactor();
      if (QEBiased) Jmono -= Solver.TotalJg;
    }
    double Jterm = 0.0;
    messages.Merge(QEPointCurrent(Jterm));
    if (messages.hasError) return messages;
    const double Jc = -(Jterm - JscBias);
    const double ce = Ratio(Jc, Jmono);
    const double eqe = Ratio(Jc, Solver.Optics.monoFluxApplied * areaRatio);
    const auto text = Solver.Optics.monoResults.scalars.find("Text");
    const double iqe = text != Solver.Optics.monoResults.scalars.end() ? Ratio(eqe, text->second) : 0.0;

    CheckCollectionEfficiency(ce, L, QEBiased, messages);
    if (messages.hasError) return messages;
    EQE.push_back(eqe);
    IQE.push_back(iqe);
    CE.push_back(ce);
    if (verbosity > 1) {
      std::string line = "QEwavelength = " + FormatNumber(L) + " nm, EQE = " + FormatNumber(100.0 * eqe) + " %";
      if (!subcells) line += ", IQE = " + FormatNumber(100.0 * iqe) + " %, CE = " + FormatNumber(100.0 * ce) + " %";
      GlobalLogger.Print(line);
    }
  }
  SetCurveResult(results.Curves.Curve("EQE"), EQE, " ", group, "external quantum efficiency");
  if (!subcells) {
    SetCurveResult(results.Curves.Curve("IQE"), IQE, " ", group, "internal quantum efficiency");
    SetCurveResult(results.Curves.Curve("CE"), CE, " ", group, "collection efficiency");
  }
  if (verbosity > 1) GlobalLogger.Print("QE-curve finished");
  return messages;
}
